// Helpers of the archive tests: a scratch folder, file bytes, little-endian
// fields, shell commands, and the check of an archive by independent readers.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZipArchive.h"

namespace tavrin {

namespace ziptest {

// A fresh folder under the system's temporary folder, removed with all its
// content when the object goes.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &Path() const { return path_; }
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

std::string ReadFile(const std::string &path);
void WriteFile(const std::string &path, const std::string &bytes);
// Sets a file's modification time (seconds since 1970, UTC).
void SetFileTime(const std::string &path, int64_t seconds);
// Seconds since 1970 (UTC) of a local date and time.
int64_t LocalTime(int year, int month, int day, int hour, int minute, int second);

uint16_t U16(const std::string &bytes, size_t offset);
uint32_t U32(const std::string &bytes, size_t offset);

// Reproducible test data: text-like or incompressible.
std::string TextData(size_t size, unsigned seed = 1);
std::string RandomData(size_t size, unsigned seed = 1);

struct CommandResult {
  int Status = -1;
  std::string Output; // standard output and standard error together
};
// Runs a shell command with a UTF-8 locale.
CommandResult RunCommand(const std::string &command);
std::string ShellQuote(const std::string &s);

// Expected content of an archive: stored name -> bytes; names ending in
// '/' are folders.
using Contents = std::map<std::string, std::string>;

// Tests Archive with Info-ZIP unzip, 7-Zip, libarchive's bsdtar and
// Python's zipfile, unpacks it with each and compares every file byte for
// byte with Expected (and that nothing else was unpacked). Failures are
// reported to the running test.
void CheckWithReaders(const std::string &archive, const Contents &expected);

// An open archive on a newly created file.
void CreateAndOpen(zip::Archive &archive, const std::string &path);

// Entry added from memory.
zip::Entry *AddText(zip::Archive &archive, const std::string &name, const std::string &data);

} // namespace ziptest

} // namespace tavrin
