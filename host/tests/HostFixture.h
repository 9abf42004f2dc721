// A console host in a temporary folder that plays the executable's folder:
// the settings file lies there as tavrin-console.ini. Commands go in as JSON
// lines, events come back parsed.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ConsoleHost.h"
#include "Platform.h"
#include "TestSystem.h"
#include "ZipArchive.h"

namespace tavrin {

namespace hosttest {

namespace fs = std::filesystem;
using nlohmann::json;

class TempDir {
public:
  TempDir() {
    const std::string folder = testsys::MakeTempFolder("tavrin-host-");
    if (folder.empty()) throw std::runtime_error("mkdtemp failed");
    Path = folder;
  }
  ~TempDir() {
    std::error_code ec;
    // Read-only entries must not stop the clean-up.
    for (auto it = fs::recursive_directory_iterator(Path, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(Path, ec);
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  fs::path Path;
};

// A UTF-8 name as a path on every system (on Windows a narrow string would
// be read in the ANSI code page).
inline fs::path Utf8Path(const std::string &name) { return fs::path(std::u8string(name.begin(), name.end())); }

// A path in UTF-8, as the operating-system layer and the test system take it.
inline std::string U8(const fs::path &path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A package's entry names in their order, each followed by a line break,
// and one entry's bytes ("" when there is no such entry).
inline std::string EntryNames(const fs::path &package) {
  zip::Archive archive;
  archive.OpenArchive(U8(package), true);
  std::string names;
  for (int i = 0; i < archive.Entries().Count(); ++i) names += archive.Entries()[i].Name() + "\n";
  return names;
}
inline std::string EntryBytes(const fs::path &package, const std::string &name) {
  zip::Archive archive;
  archive.OpenArchive(U8(package), true);
  const int index = archive.Entries().IndexOfName(name);
  return index < 0 ? std::string() : archive.ReadEntryData(index, 1 << 26);
}

// Text for the inside of a JSON string: quotes, backslashes and controls
// escaped.
inline std::string JsonEscaped(const std::string &text) {
  const std::string quoted = nlohmann::json(text).dump();
  return quoted.substr(1, quoted.size() - 2);
}

// Text (UTF-8) in the code page a program started by the tests reads its
// settings and texts in: the system's ANSI code page.
inline std::string ProgramText(const std::string &utf8) {
  const int testsPage = os::GetACP();
  os::SetAnsiCodePage(0);
  const int page = os::GetACP();
  os::SetAnsiCodePage(testsPage);
  return os::WideToMultiByte(page, os::MultiByteToWide(os::CP_UTF8, utf8));
}

inline void WriteFile(const fs::path &path, const std::string &bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<json> ParseEvents(const std::string &text) {
  std::vector<json> events;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) events.push_back(json::parse(line));
  return events;
}

inline json Event(const char *name) { return json{{"event", name}}; }
inline json SetVariable(const std::string &name, const std::string &value) {
  return json{{"event", "SetVariable"}, {"name", name}, {"value", value}};
}
inline json Message(const std::string &text) { return json{{"event", "Message"}, {"text", text}}; }
inline json BadArgument(const std::string &command, const std::string &args) {
  return Message("Неверный формат аргумента при вызове FSCommand(\"" + command + "\", \"" + args + "\")");
}
inline json Command(const std::string &command, const std::string &args) {
  return json{{"fscommand", command}, {"args", args}};
}

class HostTest : public ::testing::Test {
protected:
  TempDir Dir;

  // The tests speak UTF-8 whatever the machine's locale.
  void SetUp() override { os::SetAnsiCodePage(os::CP_UTF8); }
  void TearDown() override { os::SetAnsiCodePage(0); }

  fs::path ExeName() const { return Dir.Path / "tavrin-console"; }
  fs::path IniName() const { return Dir.Path / "tavrin-console.ini"; }
  std::string Folder() const { return Dir.Path.string(); }

  void WriteIni(const std::string &text) { WriteFile(IniName(), text); }

  // Creates the host and runs its start-up; returns the start-up's events.
  std::vector<json> Start() {
    out_.str("");
    host_ = std::make_unique<console::ConsoleHost>(out_, ExeName().string());
    host_->Card().Start();
    return TakeEvents();
  }

  // Serves the lines (started first, with whatever settings file there is,
  // when not started yet) and returns their events.
  std::vector<json> Send(const std::vector<json> &lines) {
    if (!host_) Start();
    for (const json &line : lines) host_->ServeLine(line.dump());
    return TakeEvents();
  }
  std::vector<json> Call(const std::string &command, const std::string &args) { return Send({Command(command, args)}); }

  console::ConsoleHost &Host() { return *host_; }

private:
  std::vector<json> TakeEvents() {
    std::vector<json> events = ParseEvents(out_.str());
    out_.str("");
    return events;
  }
  std::ostringstream out_;
  std::unique_ptr<console::ConsoleHost> host_;
};

} // namespace hosttest

} // namespace tavrin
