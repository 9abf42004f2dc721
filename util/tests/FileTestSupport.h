// Shared fixture pieces of the file-layer tests: a scratch folder removed
// afterwards, and small helpers to make and read files byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Errors.h"
#include "TestSystem.h"

namespace tavrin {

namespace filetest {

namespace fs = std::filesystem;

// Takes int values so that bytes above 0x7F can be listed without casts. A 0 is kept as an
// ordinary byte of the string.
inline std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// Takes UTF-16 units, not code points: a character beyond U+FFFF must be given as its two
// surrogates.
inline std::u16string Utf16(std::initializer_list<int> units) {
  std::u16string s;
  for (int u : units) s.push_back(static_cast<char16_t>(u));
  return s;
}

// Hex dump for readable failures: "EF BB BF 61".
inline std::string Hex(const std::string &bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a plain char may be negative for bytes from 0x80 on, and the shift
  // would then give a negative index.
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

inline std::u16string Wide(const std::string &utf8) {
  std::u16string out;
  // Test names are ASCII or well-formed UTF-8 written in the sources.
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    uint32_t cp;
    int n;
    if (c < 0x80) {
      cp = c;
      n = 1;
    } else if (c < 0xE0) {
      cp = c & 0x1F;
      n = 2;
    } else if (c < 0xF0) {
      cp = c & 0x0F;
      n = 3;
    } else {
      cp = c & 0x07;
      n = 4;
    }
    // Each following byte adds six bits. For C3 A9 the lead byte leaves 3, and (3 << 6) | 0x29
    // gives 0xE9.
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += n;
    if (cp >= 0x10000) {
      // Splits a code point beyond U+FFFF into a surrogate pair. U+10400 less 0x10000 is 0x400,
      // which gives D801 and then DC00.
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// Gives each test a new folder of its own. A derived fixture that overrides SetUp or TearDown must
// call the one here, or Root is never set or the folder stays behind.
class ScratchFolder : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string folder = testsys::MakeTempFolder("tavrin-files-");
    ASSERT_FALSE(folder.empty());
    Root = folder;
  }
  void TearDown() override {
    std::error_code ec;
    // Restores the owner's rights before deleting, since read-only entries can block removal. A
    // folder gets its rights before the iterator enters it. Links are skipped because the change
    // would reach their targets, possibly outside the scratch folder.
    for (auto it = fs::recursive_directory_iterator(Root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(Root, ec);
  }

  std::string Path(const std::string &relative) const { return (Root / relative).string(); }

  // Creates missing parent folders and replaces an existing file. The stream is a temporary, so
  // the file is closed before the method returns.
  void Write(const std::string &relative, const std::string &content) const {
    const fs::path p = Root / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  // A missing file reads as an empty string, so a test that must tell the two apart also needs
  // Exists().
  std::string Read(const std::string &relative) const {
    std::ifstream in(Root / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Looks at the entry itself and does not follow links, so a link to nothing still counts as
  // existing.
  bool Exists(const std::string &relative) const { return fs::exists(fs::symlink_status(Root / relative)); }
  void MakeReadOnly(const std::string &relative) const {
    std::error_code ec;
    fs::permissions(Path(relative), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read, ec);
  }
  // The permission bits, as chmod takes them.
  unsigned Mode(const std::string &relative) const {
    std::error_code ec;
    return static_cast<unsigned>(fs::status(Path(relative), ec).permissions()) & 07777;
  }
  // Names in a folder, sorted, for comparing whole trees.
  std::vector<std::string> Tree(const std::string &relative = "") const {
    std::vector<std::string> names;
    const fs::path base = Root / relative;
    for (auto &e : fs::recursive_directory_iterator(base))
      names.push_back(e.path().lexically_relative(base).generic_string() + (e.is_directory() ? "/" : ""));
    // The order of directory iteration is unspecified, so only the sorted list can be compared.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path Root;
};

} // namespace filetest

} // namespace tavrin
