// The table of command cases that both hosts pass (host/cases/commands.json):
// here the desktop host serves every case through the console host, and
// the table's list of commands is the list this host serves.
#include <gtest/gtest.h>

#include <cctype>
#include <regex>

#include "CardHost.h"
#include "HostFixture.h"

using namespace tavrin;

namespace tavrin::hosttest {
namespace {

json LoadTable() {
  std::ifstream in(TAVRIN_COMMAND_TABLE);
  return json::parse(in);
}

const json &Table() {
  static const json table = LoadTable();
  return table;
}

std::vector<std::string> CaseNames() {
  std::vector<std::string> names;
  for (const json &c : Table()["cases"]) names.push_back(c["name"]);
  return names;
}

const json &CaseNamed(const std::string &name) {
  for (const json &c : Table()["cases"])
    if (c["name"] == name) return c;
  throw std::runtime_error("no case " + name);
}

std::string FromHex(const std::string &hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// The table's shorthands in a text: {xN} is N letters x, {app} the answer of
// GetAppDirectory.
std::string Expand(const std::string &text, const std::string &app) {
  static const std::regex repeat(R"(\{x(\d+)\})");
  std::string out;
  auto begin = text.cbegin();
  for (std::sregex_iterator it(text.begin(), text.end(), repeat), end; it != end; ++it) {
    out.append(begin, text.cbegin() + it->position());
    out.append(std::stoul((*it)[1]), 'x');
    begin = text.cbegin() + it->position() + it->length();
  }
  out.append(begin, text.cend());
  for (size_t at; (at = out.find("{app}")) != std::string::npos;) out.replace(at, 5, app);
  return out;
}

json Expand(const json &value, const std::string &app) {
  if (value.is_string()) return Expand(value.get<std::string>(), app);
  if (value.is_array() || value.is_object()) {
    json out = value;
    for (auto &[key, item] : out.items()) item = Expand(item, app);
    return out;
  }
  return value;
}

class CommandTable : public HostTest, public ::testing::WithParamInterface<std::string> {
protected:
  void SetUp() override {
    HostTest::SetUp();
    previous_ = fs::current_path();
    fs::current_path(Dir.Path);
  }
  void TearDown() override {
    fs::current_path(previous_);
    HostTest::TearDown();
  }

private:
  fs::path previous_;
};

TEST_P(CommandTable, DesktopHostGivesTheEvents) {
  const json &c = CaseNamed(GetParam());
  const std::string app = os::ToNative(Folder() + "/");
  if (c.contains("settingsHex"))
    WriteFile(IniName(), FromHex(c["settingsHex"]));
  else
    WriteIni(Expand(c.value("settings", std::string("[Params]\nMovie=card.swf\nMaximize=0\n")), app));
  for (const json &folder : c.value("folders", json::array()))
    fs::create_directories(Dir.Path / Utf8Path(folder.get<std::string>()));
  for (const json &file : c.value("files", json::array())) {
    const std::string bytes =
        file.contains("hex") ? FromHex(file["hex"]) : Expand(file["text"].get<std::string>(), app);
    WriteFile(Dir.Path / Utf8Path(file["name"].get<std::string>()), bytes);
  }
  Start();
  int step = 0;
  for (const json &s : c["steps"]) {
    ++step;
    const json line = Expand(s["line"], app);
    // Events that depend on the machine (null) are served, not compared.
    if (s["events"].is_null()) {
      Send({line});
      continue;
    }
    EXPECT_EQ(json(Send({line})), Expand(s["events"], app)) << c["name"] << " step " << step << ": " << line.dump();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandTable, ::testing::ValuesIn(CaseNames()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                           std::string name;
                           for (char ch : info.param)
                             if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                           return name;
                         });

// A command served here that the table lacks, or one the table names that
// is not served here, fails: a new command is added to both hosts or to
// neither.
TEST(CommandTableList, NamesTheCommandsThisHostServes) {
  std::set<std::string> served;
  for (const std::u16string &name : host::CardHost::CommandNames())
    served.insert(os::WideToMultiByte(os::CP_UTF8, name));
  std::set<std::string> listed;
  for (const json &name : Table()["commands"]) listed.insert(name.get<std::string>());
  EXPECT_EQ(served, listed);
}

} // namespace
} // namespace tavrin::hosttest
