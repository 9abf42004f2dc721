/*
 * Checks the path rules of TRuvFileUtil on plain strings, without creating a file. Backslash and
 * slash both separate folders, and a colon after a drive letter counts as an end that needs no
 * further delimiter. Several functions exist for 8-bit and wide text. The tables run both forms
 * where they agree, and single checks pin down where they differ.
 */
#include <gtest/gtest.h>

#include "RuvFileUtil.h"

using F = TRuvFileUtil;

namespace {

// A drive letter with a colon or a leading delimiter makes a path absolute, so "C:file" counts as
// absolute too. "ab:" is relative because its colon is not the second character. The two functions
// must always give opposite answers.
TEST(PathFormTest, RelativeAndAbsolute) {
  struct Case {
    const char *path;
    bool relative;
  };
  const Case cases[] = {
      {"", true},          {"dir\\file", true}, {".\\x", true},  {"x", true},      {"C:file", false},
      {"\\dir", false},    {"/dir", false},     {"C:\\x", false}, {"a:", false},   {"ab:", true},
      {"\\\\srv\\s", false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(F::IsRelativePath(AnsiString(c.path)), c.relative) << c.path;
    EXPECT_EQ(F::IsAbsolutePath(c.path), !c.relative) << c.path;
    // Widening character by character is enough here because the paths in the table are plain
    // ASCII.
    const WideString wide(c.path, c.path + std::char_traits<char>::length(c.path));
    EXPECT_EQ(F::IsRelativePath(wide), c.relative) << c.path;
  }
}

// Including adds a delimiter only where the path does not end in one, and excluding removes the
// whole run at the end: "C:\a/\/" becomes "C:\a". A lone delimiter is removed as well, which turns
// a root into an empty path.
TEST(PathFormTest, TrailingDelimiters) {
  struct Case {
    const char *path, *included, *excluded;
    bool endsWith;
  };
  const Case cases[] = {
      {"C:\\a", "C:\\a\\", "C:\\a", false},
      {"C:\\a\\", "C:\\a\\", "C:\\a", true},
      {"C:\\a/\\/", "C:\\a/\\/", "C:\\a", true},
      {"C:", "C:", "C:", true},  // ':' is kept and counts as a delimiter end
      {"a/", "a/", "a", true},
      {"\\", "\\", "", true},
      {"", "\\", "", false},  // the 8-bit form appends to an empty path
  };
  for (const Case &c : cases) {
    EXPECT_EQ(F::IncludeTrailingDelimiter(AnsiString(c.path)), c.included) << c.path;
    EXPECT_EQ(F::ExcludeTrailingDelimiter(AnsiString(c.path)), c.excluded) << c.path;
    EXPECT_EQ(F::EndsWithDelimiter(c.path), c.endsWith) << c.path;
  }
  EXPECT_EQ(F::IncludeTrailingDelimiter(AnsiString("a"), '/'), "a/");
  EXPECT_EQ(F::IncludeTrailingDelimiter(WideString(u"")), u"");  // the wide form leaves it empty
  EXPECT_EQ(F::IncludeTrailingDelimiter(WideString(u"\u043F")), u"\u043F\\");
  EXPECT_EQ(F::IncludeTrailingDelimiter(WideString(u"x:")), u"x:");
  EXPECT_EQ(F::ExcludeTrailingDelimiter(WideString(u"a\\\\//")), u"a");
}

// The folder part ends with the last delimiter and keeps it; the extension starts at the last dot
// of the name, so the dot in "a.b\c" does not count. In each row the folder and the full name
// together give the path again, and so do the name and the dotted extension for the full name.
TEST(PathPartsTest, ExtractPathNameAndExtension) {
  struct Case {
    const char *path, *dir, *nameWithExt, *name, *ext, *extWithDot;
  };
  const Case cases[] = {
      {"C:\\App\\host.exe", "C:\\App\\", "host.exe", "host", "exe", ".exe"},
      {"host.exe", "", "host.exe", "host", "exe", ".exe"},
      {"a/b\\c.tar.gz", "a/b\\", "c.tar.gz", "c.tar", "gz", ".gz"},
      {"a.b\\c", "a.b\\", "c", "c", "", ""},
      {"dir/", "dir/", "", "", "", ""},
      {"noext.", "", "noext.", "noext", "", "."},
      {"", "", "", "", "", ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(F::ExtractPath(c.path), c.dir) << c.path;
    EXPECT_EQ(F::ExtractFileName(c.path, true), c.nameWithExt) << c.path;
    EXPECT_EQ(F::ExtractFileName(c.path, false), c.name) << c.path;
    EXPECT_EQ(F::ExtractFileExt(c.path, false), c.ext) << c.path;
    EXPECT_EQ(F::ExtractFileExt(c.path, true), c.extWithDot) << c.path;
  }
}

// A second path that is not relative replaces the base. An empty one returns the base without
// adding a delimiter, and "C:" with "x" gives "C:x" because the colon already ends the base.
TEST(CombinePathTest, JoinsRelativeToBaseOnly) {
  struct Case {
    const char *base, *relative, *expected;
  };
  const Case cases[] = {
      {"C:\\app", "data\\f.txt", "C:\\app\\data\\f.txt"},
      {"C:\\app\\", "x", "C:\\app\\x"},
      {"/opt/app/", "x", "/opt/app/x"},
      {"C:", "x", "C:x"},
      {"C:\\app", "D:\\x", "D:\\x"},
      {"C:\\app", "\\x", "\\x"},
      {"C:\\app", "/x", "/x"},
      {"", "x", "x"},
      {"C:\\a", "", "C:\\a"},
      {"a", "..\\b", "a\\..\\b"},  // dot segments are kept
  };
  for (const Case &c : cases) {
    EXPECT_EQ(F::CombinePath(AnsiString(c.base), AnsiString(c.relative)), c.expected) << c.base << " + " << c.relative;
    const auto widen = [](const char *s) { return WideString(s, s + std::char_traits<char>::length(s)); };
    EXPECT_EQ(F::CombinePath(widen(c.base), widen(c.relative)), widen(c.expected));
  }
}

// A colon is no delimiter here, although EndsWithDelimiter accepts it at the end of a path. The
// full-width slash is not taken for an ordinary one.
TEST(PathFormTest, IsPathDelimiter) {
  EXPECT_TRUE(IsPathDelimiter(u'\\'));
  EXPECT_TRUE(IsPathDelimiter(u'/'));
  EXPECT_FALSE(IsPathDelimiter(u':'));
  EXPECT_FALSE(IsPathDelimiter(u'\uFF0F'));
}

}  // namespace
