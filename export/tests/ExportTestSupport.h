// Shared pieces of the export tests: a scratch folder that is also the
// current folder while a test runs, file helpers, and scripted dialogs.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include "ExportDialogs.h"
#include "RubricatorPicker.h"
#include "Platform.h"
#include "TestSystem.h"

namespace tavrin {

namespace exporttest {

namespace fs = std::filesystem;

inline constexpr const char *kBase64Digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The files a packed script (exporter::PackedScript) hands to the page:
// entry -> bytes, each inflated and checked against the size it gives.
// Lines that are not such a call fail the test.
inline std::map<std::string, std::string> UnpackScript(const std::string &script) {
  // The name, the size and the data of a line; a parse by hand, as
  // std::regex recurses per character of the long data.
  static const std::regex head(R"re(^tavrinPacked\(("(?:[^"\\]|\\.)*"), (\d+), ")re");
  std::map<std::string, std::string> files;
  std::istringstream lines(script);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.starts_with("//")) continue;
    // The data has no quotes: it starts after the last quote but one.
    const size_t quote = line.size() < 4 ? std::string::npos : line.rfind('"', line.size() - 4);
    std::smatch m;
    const std::string start = quote == std::string::npos ? line : line.substr(0, quote + 1);
    const std::string_view data =
        std::string_view(line).substr(start.size(), line.size() - std::min(line.size(), start.size() + 3));
    if (!std::regex_match(start.begin(), start.end(), m, head) || !line.ends_with("\");") ||
        data.find_first_not_of(std::string(kBase64Digits) + "=") != std::string_view::npos) {
      ADD_FAILURE() << "not a packed file: " << line.substr(0, 80);
      continue;
    }
    std::string deflated;
    uint32_t value = 0;
    int bits = 0;
    for (char c : data) {
      if (c == '=') break;
      value = value << 6 | static_cast<uint32_t>(std::string_view(kBase64Digits).find(c));
      if ((bits += 6) >= 8) deflated += static_cast<char>(value >> (bits -= 8));
    }
    const size_t size = std::stoul(m[2].str());
    std::string bytes(size + 1, '\0');
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = reinterpret_cast<Bytef *>(deflated.data());
    z.avail_in = static_cast<uInt>(deflated.size());
    z.next_out = reinterpret_cast<Bytef *>(bytes.data());
    z.avail_out = static_cast<uInt>(bytes.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END) << m[1];
    EXPECT_EQ(z.total_out, size) << m[1];
    inflateEnd(&z);
    bytes.resize(z.total_out);
    files[nlohmann::json::parse(m[1].str()).get<std::string>()] = bytes;
  }
  return files;
}

inline std::string ReadFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteFile(const fs::path &path, const std::string &bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline fs::path SourceDir() {
  const char *dir = std::getenv("TAVRIN_SOURCE_DIR");
  return dir ? fs::path(dir) : fs::path(__FILE__).parent_path().parent_path().parent_path();
}

inline fs::path SupportDir() { return SourceDir() / "export" / "support"; }

// The folder of the public schemas: TAVRIN_SHARED_DIR/schemas, else
// ../shared/schemas beside the source tree; empty when neither exists.
inline fs::path SchemasDir() {
  std::vector<fs::path> candidates;
  if (const char *shared = std::getenv("TAVRIN_SHARED_DIR")) candidates.push_back(fs::path(shared) / "schemas");
  candidates.push_back(SourceDir().parent_path() / "shared" / "schemas");
  for (const fs::path &dir : candidates)
    if (fs::exists(dir / "lom" / "lom.xsd")) return dir;
  return {};
}

// A fresh folder that is the current folder for the test's lifetime.
class ScratchFolder : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string folder = testsys::MakeTempFolder("tavrin-export-");
    ASSERT_FALSE(folder.empty());
    Root = folder;
    // The tests speak UTF-8 whatever the machine's locale.
    os::SetAnsiCodePage(os::CP_UTF8);
    Saved = fs::current_path();
    Work = Root / "work";
    App = Root / "app";
    fs::create_directories(Work);
    fs::create_directories(App);
    fs::current_path(Work);
  }
  void TearDown() override {
    os::SetAnsiCodePage(0);
    fs::current_path(Saved);
    std::error_code ignored;
    fs::remove_all(Root, ignored);
  }
  // The program folder given to the export, with a trailing '/'.
  std::string AppFolder() const { return App.string() + "/"; }

  fs::path Root, Work, App, Saved;
};

// Dialogs that answer from a script: the selection dialog picks the node
// with the next scripted id (an id no node has, or the empty script,
// cancels), confirmations answer from a list, messages are recorded.
class ScriptedDialogs : public exporter::ExportDialogs {
public:
  std::vector<std::string> Picks;
  std::vector<bool> Answers;
  std::vector<std::string> Messages;
  int Shown = 0;
  int Confirmations = 0;
  // Runs against the dialog instead of the scripted pick when set.
  std::function<int(exporter::RubricatorPicker &)> OnShow;

  int ShowRubricatorPicker(exporter::RubricatorPicker &form) override {
    ++Shown;
    if (OnShow) return OnShow(form);
    if (Picks.empty()) return kCancelled;
    std::string wanted = Picks.front();
    Picks.erase(Picks.begin());
    for (exporter::RubricatorNode *node = form.Tree().GetFirst(); node; node = form.Tree().GetNext(node)) {
      if (node->Data.Guid == wanted) {
        form.Tree().SetFocusedNode(node);
        return form.CloseModal(kAccepted, *this) ? kAccepted : kCancelled;
      }
    }
    return kCancelled;
  }
  bool Confirm(const std::string &) override {
    ++Confirmations;
    if (Answers.empty()) return false;
    bool answer = Answers.front();
    Answers.erase(Answers.begin());
    return answer;
  }
  void ShowMessage(const std::string &text) override { Messages.push_back(text); }
};

// A small rubricator: root R with A (children A1, A2) and B.
inline const char *SmallRubricator() {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<lom>
  <general>
    <identifier><entry>RUBR-ID</entry></identifier>
    <title><string language="ru">Рубрикатор</string></title>
  </general>
  <classification>
    <purpose><value>discipline</value></purpose>
    <taxonPath>
      <taxon><id>R</id><entry><string>Корень</string></entry>
        <taxon><id>A</id><entry><string>Раздел А</string></entry>
          <taxon><id>A1</id><entry><string>Тема А1</string></entry></taxon>
          <taxon><id>A2</id><entry><string>Тема А2</string></entry></taxon>
        </taxon>
        <taxon><id>B</id><entry><string>Раздел Б</string></entry></taxon>
      </taxon>
    </taxonPath>
  </classification>
</lom>
)";
}

} // namespace exporttest

} // namespace tavrin
