/*
 * Checks the rules for path text: what is absolute, where delimiters are added or removed, how a
 * path splits and how two are joined. The tests create no files, and the paths in their tables
 * need not exist. Several tables run through both the 8-bit and the wide functions, with separate
 * checks where the two differ, as they do for an empty path.
 */
#include <gtest/gtest.h>

#include "FileOps.h"

using namespace tavrin;
using namespace tavrin::files;
using namespace tavrin::text;

namespace {

// A leading delimiter or a colon in second place makes a path absolute, so "C:file" counts as
// absolute although it names no root. In "ab:" the colon comes third, so the path is relative, as
// is an empty one.
TEST(PathFormTest, RelativeAndAbsolute) {
  struct Case {
    const char *path;
    bool relative;
  };
  const Case cases[] = {
      {"", true},      {"dir\\file", true}, {".\\x", true}, {"x", true},   {"C:file", false},     {"\\dir", false},
      {"/dir", false}, {"C:\\x", false},    {"a:", false},  {"ab:", true}, {"\\\\srv\\s", false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(files::IsRelativePath(std::string(c.path)), c.relative) << c.path;
    EXPECT_EQ(files::IsAbsolutePath(c.path), !c.relative) << c.path;
    // Widens char by char, which is right only because every row is plain ASCII.
    const std::u16string wide(c.path, c.path + std::char_traits<char>::length(c.path));
    EXPECT_EQ(files::IsRelativePath(wide), c.relative) << c.path;
  }
}

// Including adds a delimiter only where none ends the path and leaves a longer run as it is;
// excluding removes the whole run. So "C:\\a/\\/" stays unchanged by the first and becomes "C:\\a"
// by the second, and a lone "\\" becomes empty.
TEST(PathFormTest, TrailingDelimiters) {
  struct Case {
    const char *path, *included, *excluded;
    bool endsWith;
  };
  const Case cases[] = {
      {"C:\\a", "C:\\a\\", "C:\\a", false},
      {"C:\\a\\", "C:\\a\\", "C:\\a", true},
      {"C:\\a/\\/", "C:\\a/\\/", "C:\\a", true},
      {"C:", "C:", "C:", true}, // ':' is kept and counts as a delimiter end
      {"a/", "a/", "a", true},
      {"\\", "\\", "", true},
      {"", "\\", "", false}, // the 8-bit form appends to an empty path
  };
  for (const Case &c : cases) {
    EXPECT_EQ(files::IncludeTrailingDelimiter(std::string(c.path)), c.included) << c.path;
    EXPECT_EQ(files::ExcludeTrailingDelimiter(std::string(c.path)), c.excluded) << c.path;
    EXPECT_EQ(files::EndsWithDelimiter(c.path), c.endsWith) << c.path;
  }
  // The second argument chooses the delimiter to append; the calls without it append a backslash.
  EXPECT_EQ(files::IncludeTrailingDelimiter(std::string("a"), '/'), "a/");
  EXPECT_EQ(files::IncludeTrailingDelimiter(std::u16string(u"")), u""); // the wide form leaves it empty
  EXPECT_EQ(files::IncludeTrailingDelimiter(std::u16string(u"\u043F")), u"\u043F\\");
  EXPECT_EQ(files::IncludeTrailingDelimiter(std::u16string(u"x:")), u"x:");
  EXPECT_EQ(files::ExcludeTrailingDelimiter(std::u16string(u"a\\\\//")), u"a");
}

// Folder and full name together give back the path in each row. The extension starts at the last
// dot of the name part: "c.tar.gz" splits into "c.tar" and "gz", while the dot in the folder "a.b"
// does not count. A final dot, as in "noext.", leaves an empty extension that is "." when asked
// for with its dot.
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
    EXPECT_EQ(files::ExtractPath(c.path), c.dir) << c.path;
    EXPECT_EQ(files::ExtractFileName(c.path, true), c.nameWithExt) << c.path;
    EXPECT_EQ(files::ExtractFileName(c.path, false), c.name) << c.path;
    EXPECT_EQ(files::ExtractFileExt(c.path, false), c.ext) << c.path;
    EXPECT_EQ(files::ExtractFileExt(c.path, true), c.extWithDot) << c.path;
  }
}

// An absolute second path replaces the base entirely. Otherwise a delimiter goes between the two
// only if the base is not empty and does not end in one or in a colon, so "C:" and "x" give "C:x".
// An empty second path returns the base with nothing added.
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
      {"a", "..\\b", "a\\..\\b"}, // dot segments are kept
  };
  for (const Case &c : cases) {
    EXPECT_EQ(files::CombinePath(std::string(c.base), std::string(c.relative)), c.expected)
        << c.base << " + " << c.relative;
    const auto widen = [](const char *s) { return std::u16string(s, s + std::char_traits<char>::length(s)); };
    EXPECT_EQ(files::CombinePath(widen(c.base), widen(c.relative)), widen(c.expected));
  }
}

// A colon is no delimiter by itself, though EndsWithDelimiter accepts it at the end of "C:". The
// fullwidth slash U+FF0F looks like '/' but is an ordinary character.
TEST(PathFormTest, IsPathDelimiter) {
  EXPECT_TRUE(files::IsPathDelimiter(u'\\'));
  EXPECT_TRUE(files::IsPathDelimiter(u'/'));
  EXPECT_FALSE(files::IsPathDelimiter(u':'));
  EXPECT_FALSE(files::IsPathDelimiter(u'\uFF0F'));
}

} // namespace
