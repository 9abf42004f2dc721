// The table of command cases that both hosts pass (host/cases/commands.json):
// here the desktop host serves every case through the console host, and the
// console program serves it as a user runs it; the table's list of commands
// is the list this host serves.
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

// The table words the system's errors as this program's own layer words
// them on POSIX systems and in the browser; Windows words them itself, in
// the user's language.
std::string SystemWords(std::string text) {
  if (!testsys::kWindows) return text;
  const std::pair<uint32_t, std::string> words[] = {{3, "The system cannot find the path specified"},
                                                    {5, "Permission denied"}};
  for (const auto &[code, english] : words) {
    std::string system = os::SysErrorMessage(code);
    while (!system.empty() && (system.back() == '.' || system.back() == ' ')) system.pop_back();
    for (size_t at; (at = text.find(english)) != std::string::npos;) text.replace(at, english.size(), system);
  }
  return text;
}

json SystemWords(const json &value) {
  if (value.is_string()) return SystemWords(value.get<std::string>());
  if (value.is_array() || value.is_object()) {
    json out = value;
    for (auto &[key, item] : out.items()) item = SystemWords(item);
    return out;
  }
  return value;
}

class CommandTable : public HostTest, public ::testing::WithParamInterface<std::string> {
protected:
  // Writes the case's settings, folders and files, texts in the ANSI code
  // page the host reads them in; the answer of GetAppDirectory.
  std::string Prepare(const json &c) {
    const std::string app = os::ToNative(Folder() + "/");
    if (c.contains("settingsHex"))
      WriteFile(IniName(), FromHex(c["settingsHex"]));
    else
      WriteIni(
          testsys::AnsiText(Expand(c.value("settings", std::string("[Params]\nMovie=card.swf\nMaximize=0\n")), app)));
    for (const json &folder : c.value("folders", json::array()))
      fs::create_directories(Dir.Path / Utf8Path(folder.get<std::string>()));
    for (const json &file : c.value("files", json::array())) {
      const std::string bytes =
          file.contains("hex") ? FromHex(file["hex"]) : testsys::AnsiText(Expand(file["text"].get<std::string>(), app));
      WriteFile(Dir.Path / Utf8Path(file["name"].get<std::string>()), bytes);
    }
    return app;
  }
  static json Expected(const json &events, const std::string &app) { return SystemWords(Expand(events, app)); }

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
  const std::string app = Prepare(c);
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
    EXPECT_EQ(json(Send({line})), Expected(s["events"], app)) << c["name"] << " step " << step << ": " << line.dump();
  }
}

// The program itself, as a user runs it: the case's lines on its standard
// input, its events on its standard output, the start-up's first. After a
// step whose events depend on the machine only the events before it are
// compared.
TEST_P(CommandTable, ConsoleProgramGivesTheEvents) {
  const json &c = CaseNamed(GetParam());
  // The program reads texts in the system's ANSI code page; so does the host
  // whose start-up it is compared with.
  os::SetAnsiCodePage(0);
  std::vector<std::string> texts{c.value("settings", std::string())};
  for (const json &file : c.value("files", json::array()))
    if (file.contains("text")) texts.push_back(file["text"]);
  for (const std::string &text : texts)
    if (testsys::AnsiText(text) != text &&
        os::MultiByteToWide(os::GetACP(), testsys::AnsiText(text)) != os::MultiByteToWide(os::CP_UTF8, text))
      GTEST_SKIP() << "the case's files hold characters that the system's code page lacks";
  const std::string app = Prepare(c);
  json expected = Start();
  bool whole = true;
  std::string input;
  for (const json &s : c["steps"]) {
    input += Expand(s["line"], app).dump() + "\n";
    if (s["events"].is_null()) whole = false;
    if (!whole) continue;
    for (const json &event : Expected(s["events"], app)) expected.push_back(event);
  }
  const fs::path program = Dir.Path / testsys::ExecutableName("tavrin-console");
  fs::copy_file(TAVRIN_CONSOLE_EXE, program);
  WriteFile(Dir.Path / "input.jsonl", input);
  const fs::path output = Dir.Path / "stdout.txt", errors = Dir.Path / "stderr.txt";
  ASSERT_EQ(testsys::RunProgram(U8(program), {}, U8(Dir.Path / "input.jsonl"), U8(output), U8(errors), 60), 0)
      << ReadFile(errors);
  json events = ParseEvents(ReadFile(output));
  if (!whole && events.size() > expected.size()) events.erase(events.begin() + expected.size(), events.end());
  EXPECT_EQ(events, expected) << c["name"];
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
