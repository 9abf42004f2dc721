/*
 * Checks the byte-string helpers of the text namespace: replacing, joining, splitting, wildcard
 * matching, ANSI/OEM conversion and a growing buffer. The larger tests walk a table of inputs with
 * expected results, so a new edge case is one more row. Splitting writes into a StringList and
 * therefore also depends on that list's sorting and duplicate rules. The conversion tests change
 * the ANSI page, a setting outside the test object, which their fixture puts back to 0 afterwards.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Platform.h"
#include "Strings.h"
#include "StringList.h"

using namespace tavrin;
using namespace tavrin::files;
using namespace tavrin::text;

namespace {

TEST(ReplaceTest, ReplacesWithoutOverlapOrRescan) {
  struct Case {
    const char *source, *pattern, *replacement;
    bool ignoreCase;
    const char *expected;
  };
  // The search resumes behind a match: "aaaa" gives "aa" at offsets 0 and 2, not at 1, so two
  // replacements yield "aa". An empty pattern matches nothing and leaves the source as it was.
  const Case cases[] = {
      {"C:/a/b", "/", "\\", false, "C:\\a\\b"},
      {"a ___X___ b ___X___", "___X___", "abc", false, "a abc b abc"},
      {"aaaa", "aa", "a", false, "aa"},
      {"aaa", "a", "aa", false, "aaaaaa"}, // the inserted text is not searched again
      {"abcabc", "bc", "", false, "aa"},
      {"abc", "", "x", false, "abc"},
      {"", "a", "b", false, ""},
      {"ab", "abc", "x", false, "ab"},
      {"xAbx", "ab", "--", false, "xAbx"},
      {"xAbx", "ab", "--", true, "x--x"},
      {"aXa", "x", "y", true, "aya"},
      {"tail $T", "$T", "end", false, "tail end"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(text::Replace(c.source, c.pattern, c.replacement, c.ignoreCase), c.expected)
        << c.source << " / " << c.pattern;
}

TEST(ReplaceTest, IgnoreCaseFoldsCyrillicThroughThe1251Table) {
  // 'Ёлка' and 'ёЛКА' in code page 1251.
  const std::string upper = "\xA8\xEB\xEA\xE0", lower = "\xB8\xCB\xCA\xC0";
  EXPECT_EQ(text::Replace("[" + upper + "]", lower, "tree", true), "[tree]");
  EXPECT_EQ(text::Replace("[" + upper + "]", lower, "tree", false), "[" + upper + "]");
  EXPECT_EQ(text::Replace("\xFF", "\xDF", "!", true), "!"); // я / Я, single-character path
  EXPECT_EQ(text::UpCase1251('z'), 'Z');
  EXPECT_EQ(text::UpCase1251('\xE0'), '\xC0');
  EXPECT_EQ(text::UpCase1251('\xB3'), '\xB2');               // і / І
  // 0xE9 - 0x40 is byte 0xA9. Both sides are compared as int, so the check holds whether char is
  // signed or not.
  EXPECT_EQ(text::UpCase1251('\xE9' - 0x40), '\xE9' - 0x40); // other bytes map to themselves
  EXPECT_EQ(text::UpCase1251('5'), '5');
}

TEST(ConcatDelimitedTest, PutsExactlyOneDelimiterBetween) {
  struct Case {
    const char *first, *second, *expected;
  };
  // An empty second part gets no delimiter, but an empty first part still does, so two empty
  // strings yield a lone delimiter.
  const Case cases[] = {
      {"C:\\dir", "f.txt", "C:\\dir\\f.txt"},
      {"C:\\dir\\", "\\f.txt", "C:\\dir\\f.txt"},
      {"C:\\dir\\", "f.txt", "C:\\dir\\f.txt"},
      {"C:\\dir", "\\f.txt", "C:\\dir\\f.txt"},
      {"a", "", "a"},
      {"", "x", "\\x"},
      {"", "\\x", "\\x"},
      {"", "", "\\"},
      {"dir/", "f", "dir/\\f"}, // only the given delimiter counts
  };
  for (const Case &c : cases) EXPECT_EQ(text::ConcatDelimited(c.first, c.second, '\\'), c.expected);
}

TEST(StrSplitToListTest, FillsASortedListWithoutDuplicates) {
  text::StringList masks;
  masks.SetSorted(true);
  // Trimming has to come before the list compares: "*.TXT" then meets "*.txt" as a duplicate and
  // is ignored, and the spelling added first stays.
  text::SplitToList(" *.txt , *.doc,*.TXT", {','}, masks, true, false, false);
  EXPECT_EQ(masks.Items(), (std::vector<std::string>{"*.doc", "*.txt"}));
}

TEST(StrSplitToListTest, EmptyPiecesOnlyWhenAsked) {
  struct Case {
    const char *text;
    bool trim, includeEmpty;
    std::vector<std::string> expected;
  };
  // With empty pieces wanted, a trailing delimiter opens one more piece, so "a,,b," gives four. An
  // empty text still gives none. Trimming takes control characters such as \x01 as well as blanks.
  const Case cases[] = {
      {"a,,b,", false, false, {"a", "b"}},
      {"a,,b,", false, true, {"a", "", "b", ""}},
      {",a", false, true, {"", "a"}},
      {"a;b,c", false, false, {"a", "b", "c"}},
      {" a , b ", false, false, {" a ", " b "}},
      {"\t a \x01,b", true, false, {"a", "b"}},
      {"", false, true, {}},
  };
  for (const Case &c : cases) {
    text::StringList list;
    text::SplitToList(c.text, {',', ';'}, list, c.trim, true, c.includeEmpty);
    EXPECT_EQ(list.Items(), c.expected) << c.text;
  }
  text::StringList whole;
  // Without delimiters nothing can be cut, so the whole text arrives as a single piece.
  text::SplitToList("a,b", text::CharSet(), whole, false, true, false);
  EXPECT_EQ(whole.Items(), (std::vector<std::string>{"a,b"}));
}

TEST(MatchesWildcardTest, MatchesTheWholeText) {
  struct Case {
    const char *text, *pattern;
    bool expected;
  };
  // A star must be able to run past an early match: in "abcbc" against "*bc" the first "bc" leaves
  // text over, and the second ends it. An empty text matches the empty pattern but not "*".
  const Case cases[] = {
      {"", "", true},
      {"a", "", false},
      {"", "*", false},
      {"readme.", "*.", true},
      {"readme.txt", "*.", false},
      {"readme.txt", "*.txt", true},
      {"readme.txt", "*.tx", false},
      {"a.txt", "?.txt", true},
      {"ab.txt", "?.txt", false},
      {"abc", "a*", true},
      {"abc", "*", true},
      {"abc", "a?c", true},
      {"abc", "abcd", false},
      {"abc", "ab", false},
      {"a.b.c", "*.c", true},
      {"abcbc", "*bc", true},
      {"abXcd", "ab*cd", true},
      {"data1.xml", "data?.*", true},
      {"ABC", "abc", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(text::MatchesWildcard(c.text, c.pattern, '?', '*'), c.expected) << c.text << " ~ " << c.pattern;
}

class OemTest : public testing::Test {
protected:
  // Runs after a failed assertion too, so the page a test chose does not carry over into later
  // ones.
  void TearDown() override { os::SetAnsiCodePage(0); }
};

TEST_F(OemTest, ConvertsByteForByteBetweenThePairedPages) {
  os::SetAnsiCodePage(1251);
  // 'Привет!' in 1251 and in 866; '№' is B9 in 1251 and FC in 866.
  const std::string ansi = "\xCF\xF0\xE8\xE2\xE5\xF2!";
  const std::string oem = "\x8F\xE0\xA8\xA2\xA5\xE2!";
  EXPECT_EQ(text::CharToOem(ansi), oem);
  EXPECT_EQ(text::OemToChar(oem), ansi);
  EXPECT_EQ(text::CharToOem("\xB9"), "\xFC");
  // The euro sign (1251 88) is missing from 866: the result keeps its length.
  const std::string unmappable = text::CharToOem("a\x88z");
  EXPECT_EQ(unmappable, "a?z");
  EXPECT_EQ(text::CharToOem(""), "");
}

TEST_F(OemTest, IsTheIdentityWhenBothPagesAreUtf8) {
  os::SetAnsiCodePage(os::CP_UTF8);
  const std::string text = "\xD0\x9F\xD1\x80\xD0\xB8 x";
  EXPECT_EQ(text::CharToOem(text), text);
  EXPECT_EQ(text::OemToChar(text), text);
}

TEST(StringBufferTest, GrowsAppendsAndGuardsItsIndex) {
  text::StringBuffer b(0);
  EXPECT_EQ(b.Capacity(), 2);
  // A count of 2 takes "de", while a count of 0 takes the text up to its zero byte, "xyz". The
  // length is 3 + 2 + 3 + 1 = 9.
  b.Append("abc").Append("defgh", 2).Append("xyz\0ignored", 0).Append('!');
  EXPECT_EQ(b.AsString(), "abcdexyz!");
  // 'abc': max(3, 2 * 2 + 2) = 6; 'xyz' at length 5: max(8, 2 * 6 + 2) = 14.
  EXPECT_EQ(b.Capacity(), 14);
  // Indexes start at 1, so 9 is the last valid one here.
  EXPECT_EQ(b.getChar(1), 'a');
  EXPECT_EQ(b.getChar(9), '!');
  try {
    b.getChar(10);
    FAIL() << "no error for an index beyond the length";
  } catch (const text::StringBufferError &e) {
    EXPECT_STREQ(e.Message(), "TRuvStringBuffer.getChar(): Invalid index (10)");
    EXPECT_EQ(e.WideMessage(), u"TRuvStringBuffer.getChar(): Invalid index (10)");
  }
  EXPECT_THROW(text::StringBuffer().getChar(7), text::StringError);
  EXPECT_EQ(text::StringBuffer::Concat("ab", "cd"), "abcd");
}

TEST(StrMiscTest, LastCharInAndSameStr) {
  EXPECT_TRUE(text::LastCharIn("C:\\", {'\\', '/', ':'}));
  EXPECT_TRUE(text::LastCharIn("C:", {'\\', '/', ':'}));
  EXPECT_FALSE(text::LastCharIn("C:\\a", {'\\', '/', ':'}));
  // An empty text has no last character; its terminating zero must not be taken for one.
  EXPECT_FALSE(text::LastCharIn("", {'\0'}));
  EXPECT_TRUE(text::SameStr("abc", "abc"));
  EXPECT_FALSE(text::SameStr("abc", "ABC"));
  // The comparison covers the full length and does not stop at the embedded zero byte.
  EXPECT_FALSE(text::SameStr(std::string("a\0b", 3), "a"));
}

} // namespace
