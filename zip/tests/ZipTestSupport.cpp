/*
 * Makes the inputs of the archive tests and judges the archives they write. The test data comes
 * from seeded generators, so a test gets its expected bytes by calling TextData or RandomData
 * again with the same arguments. CheckWithReaders runs external unpackers through RunCommand,
 * gives each a fresh TempDir to unpack into and has CompareUnpacked read the result back.
 * Mismatches become failures of the running test and are not returned, so a caller carries on
 * after them.
 */
#include "ZipTestSupport.h"

#include "TestSystem.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

using namespace tavrin;
using namespace tavrin::zip;

namespace fs = std::filesystem;

namespace tavrin::ziptest {

TempDir::TempDir() {
  const std::string folder = testsys::MakeTempFolder("tavrin-zip-");
  if (folder.empty()) throw std::runtime_error("mkdtemp failed");
  path_ = folder;
}

// Rights are restored first because remove_all cannot empty a folder its owner may not list or
// write. The iterator yields a folder before it descends into it, so a subfolder is opened up in
// time.
TempDir::~TempDir() {
  std::error_code ec;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  for (auto &e : fs::recursive_directory_iterator(path_, ec))
    fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

// A file that cannot be opened gives an empty string, the same as an empty file; CompareUnpacked
// therefore asks for a regular file first.
std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void SetFileTime(const std::string &path, int64_t seconds) {
  std::error_code ec;
  fs::last_write_time(path, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds))),
                      ec);
}

int64_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

uint16_t U16(const std::string &b, size_t o) {
  // Going through uint8_t keeps a negative char from filling the high bits with ones; at() throws
  // when the field lies past the end.
  return static_cast<uint16_t>(static_cast<uint8_t>(b.at(o)) | (static_cast<uint8_t>(b.at(o + 1)) << 8));
}

uint32_t U32(const std::string &b, size_t o) { return U16(b, o) | (static_cast<uint32_t>(U16(b, o + 2)) << 16); }

std::string TextData(size_t size, unsigned seed) {
  static const char *words[] = {"card ",     "learning ", "resource ", "<item id=\"", "\">",
                                "</item>\n", "0123 ",     "metadata ", "Tavrin ",     "package "};
  // The generator's sequence is fixed by the C++ standard, so a seed gives the same text with any
  // library; the last word is cut to reach the exact size.
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size) s += words[rng() % 10];
  s.resize(size);
  return s;
}

std::string RandomData(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (auto &c : s) c = static_cast<char>(rng());
  return s;
}

std::string ShellQuote(const std::string &s) {
  std::string q = "'";
  // An apostrophe cannot stand inside single quotes: it's becomes 'it'\''s', which closes the
  // quotes, adds an escaped apostrophe and opens them again.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

CommandResult RunCommand(const std::string &command) {
  CommandResult r;
  // Prefix and redirection cover one simple command; in a pipeline the locale would reach just the
  // first program.
  const std::string full = "LC_ALL=C.UTF-8 " + command + " 2>&1";
  r.Status = testsys::RunCommand(full, r.Output);
  return r;
}

namespace {

void CompareUnpacked(const std::string &reader, const std::string &dir, const Contents &expected) {
  size_t files = 0;
  for (const auto &[name, bytes] : expected) {
    const std::string path = dir + "/" + name;
    if (!name.empty() && name.back() == '/') {
      EXPECT_TRUE(fs::is_directory(path)) << reader << ": folder " << name << " not unpacked";
      continue;
    }
    ++files;
    ASSERT_TRUE(fs::is_regular_file(path)) << reader << ": " << name << " not unpacked";
    const std::string got = ReadFile(path);
    EXPECT_TRUE(got == bytes) << reader << ": " << name << " differs (" << got.size() << " bytes, expected "
                              << bytes.size() << ")";
  }
  // Regular files alone are counted: an unexpected file fails the check, an unexpected folder does
  // not.
  size_t found = 0;
  for (auto &e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) ++found;
  EXPECT_EQ(found, files) << reader << ": unpacked a different number of files";
}

} // namespace

void CheckWithReaders(const std::string &archive, const Contents &expected) {
  // The independent readers are this machine's programs: a Windows build
  // under Wine cannot start them, and checks its archives with the
  // component's own reader in the tests themselves.
  if (testsys::kWindows) return;
  const std::string a = ShellQuote(archive);
  struct Reader {
    const char *Name;
    std::string Test, Extract; // %D stands for the target folder
  };
  const Reader readers[] = {
      {"unzip", "unzip -tq " + a, "unzip -q -o " + a + " -d %D"},
      {"7z", "7z t " + a, "7z x -y -o%D " + a},
      {"bsdtar", "bsdtar -tf " + a, "bsdtar -xf " + a + " -C %D"},
      // One interpreter start for both steps: testzip() checks every CRC.
      {"python zipfile", "",
       "python3 -c 'import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); bad=z.testzip(); "
       "z.extractall(sys.argv[2]); sys.exit(\"bad entry \"+bad if bad else 0)' " +
           a + " %D"},
  };
  for (const auto &r : readers) {
    if (!r.Test.empty()) {
      const CommandResult test = RunCommand(r.Test);
      // unzip answers 1 ("zipfile is empty") for an archive without entries.
      const int okStatus = expected.empty() && std::string(r.Name) == "unzip" ? 1 : 0;
      EXPECT_EQ(test.Status, okStatus) << r.Name << " rejects " << archive << ":\n" << test.Output;
    }
    // A new folder per reader keeps files unpacked by the one before from passing as this one's.
    TempDir out;
    std::string extract = r.Extract;
    extract.replace(extract.find("%D"), 2, ShellQuote(out.Path()));
    const CommandResult unpacked = RunCommand(extract);
    const int okStatus = expected.empty() && std::string(r.Name) == "unzip" ? 1 : 0;
    EXPECT_EQ(unpacked.Status, okStatus) << r.Name << " cannot unpack " << archive << ":\n" << unpacked.Output;
    CompareUnpacked(r.Name, out.Path(), expected);
  }
}

void CreateAndOpen(Archive &archive, const std::string &path) {
  archive.CreateArchive(path);
  // CreateArchive leaves the archive closed, so it must be opened before entries can be added.
  archive.OpenArchive(path);
  ASSERT_TRUE(archive.IsZipFile());
}

Entry *AddText(Archive &archive, const std::string &name, const std::string &data) {
  files::MemoryStream s;
  if (!data.empty()) s.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  // Writing leaves the position at the end of the data; the entry is to be read from the start.
  s.SetPosition(0);
  return archive.AddStreamEntry(name, s);
}

} // namespace tavrin::ziptest
