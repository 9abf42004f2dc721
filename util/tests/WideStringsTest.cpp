/*
 * Checks the UTF-16 text helpers of tavrin::text against fixed tables: cutting a text into items,
 * searching, joining, trimming, comparing without case, and growing a buffer. Split, Tokenize and
 * SplitToList cut texts, and Join and JoinList put items together again. Positions from Tokenize
 * and PosFrom count from 1, with 0 for nothing found, while the indexes of the joins count from 0.
 * The blanks dropped at the ends differ too: Trim removes a no-break space, SplitToList keeps it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "WideStrings.h"
#include "StringList.h"

using namespace tavrin;
using namespace tavrin::files;
using namespace tavrin::text;

using Items = std::vector<std::u16string>;

namespace {

// The rows below fill these fields by position. Swapping the two flags here would still compile
// and would silently change what each row tests.
struct SplitCase {
  const char16_t *text;
  const char16_t *delimiter;
  // True looks for the delimiter as one sequence, false cuts at each of its characters: "a+-b"
  // with "-+" stays whole in the first case and gives "a" and "b" in the second.
  bool whole;
  bool trim;
  Items expected;
};

class SplitTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, GivesTheTokensInOrder) {
  const SplitCase &c = GetParam();
  EXPECT_EQ(text::Split(c.text, c.delimiter, c.whole, c.trim), c.expected);
}

// A whole delimiter is matched from the left: in "a---b" the first two dashes are the cut, so the
// third stays with the next item, "-b".
INSTANTIATE_TEST_SUITE_P(
    DelimiterModes, SplitTest,
    testing::Values(
        // One character: runs of delimiters, leading and trailing ones give no empty items.
        SplitCase{u"a||b", u"|", true, false, {u"a", u"b"}}, SplitCase{u"|a|", u"|", true, false, {u"a"}},
        SplitCase{u"", u"|", true, false, {}}, SplitCase{u"|||", u"|", false, false, {}},
        SplitCase{u"Cmd|arg one|x", u"|", false, false, {u"Cmd", u"arg one", u"x"}},
        // Trimming happens after cutting: a blank field stays as an empty item.
        SplitCase{u" a | |b ", u"|", true, true, {u"a", u"", u"b"}},
        SplitCase{u" a | |b ", u"|", true, false, {u" a ", u" ", u"b "}},
        // Whole delimiter of several characters.
        SplitCase{u"a--b----c--", u"--", true, false, {u"a", u"b", u"c"}},
        SplitCase{u"--a", u"--", true, false, {u"a"}}, SplitCase{u"a-b", u"--", true, false, {u"a-b"}},
        SplitCase{u"a---b", u"--", true, false, {u"a", u"-b"}},
        // Each character on its own.
        SplitCase{u"a-+b", u"-+", false, false, {u"a", u"b"}}, SplitCase{u"a-+b", u"-+", true, false, {u"a", u"b"}},
        SplitCase{u"a+-b", u"-+", true, false, {u"a+-b"}}, SplitCase{u"a+-b", u"-+", false, false, {u"a", u"b"}},
        SplitCase{u"+a-b+-c", u"-+", false, false, {u"a", u"b", u"c"}},
        // Empty delimiter: the whole text.
        SplitCase{u"abc", u"", true, false, {u"abc"}}, SplitCase{u"abc", u"", false, false, {u"abc"}}));

// In "a--bb----c--" the tokens start at characters 1, 4 and 10. Both vectors hold four elements
// for three tokens, so a loop over them runs from 1 to count inclusive.
TEST(TokenizeTest, ReportsOneBasedStartsAndLengthsWithAnUnusedSlotZero) {
  text::TokenSpans t;
  ASSERT_EQ(text::Tokenize(u"a--bb----c--", u"--", t, true), 3);
  EXPECT_EQ(t.count, 3);
  EXPECT_EQ(t.starts, (std::vector<int32_t>{0, 1, 4, 10}));
  EXPECT_EQ(t.lengths, (std::vector<int32_t>{0, 1, 2, 1}));

  // The same object is used again on purpose: the three earlier tokens must be gone, with only
  // slot zero left.
  ASSERT_EQ(text::Tokenize(u"", u"|", t, true), 0);
  EXPECT_EQ(t.starts.size(), 1u);
  EXPECT_EQ(t.lengths.size(), 1u);

  // An empty delimiter makes the whole text one token, even when single characters are asked for.
  ASSERT_EQ(text::Tokenize(u"xyz", u"", t, false), 1);
  EXPECT_EQ(t.starts[1], 1);
  EXPECT_EQ(t.lengths[1], 3);
}

// The result counts from the beginning of the text, not from the start position: looking for "|"
// in "a|b|c" from 3 passes over the one at 2 and gives 4. An empty search text is never found.
TEST(PosFromTest, FindsFromStartPosition) {
  struct Case {
    const char16_t *sub;
    const char16_t *text;
    int32_t start;
    int32_t expected;
  };
  const Case cases[] = {
      {u"|", u"a|b|c", 1, 2}, {u"|", u"a|b|c", 3, 4}, {u"|", u"a|b|c", 5, 0}, {u"|", u"abc", 1, 0},
      {u"bc", u"abc", 3, 0}, // 3 - 2 + 1 < 3: no search
      {u"bc", u"abc", 2, 2},  {u"", u"abc", 1, 0},    {u"abc", u"ab", 1, 0},  {u"c", u"abc", 3, 3},
  };
  for (const Case &c : cases) EXPECT_EQ(text::PosFrom(c.sub, c.text, c.start), c.expected) << "start " << c.start;
}

TEST(PosFromTest, TreatsNulAsTheEndOfEitherText) {
  // The length is given because the constructor would otherwise stop at the NUL and leave "ab",
  // and the case would test nothing.
  const std::u16string text(u"ab\0cd", 5);
  EXPECT_EQ(text::PosFrom(u"cd", text, 1), 0);
  // The search text counts only up to its NUL, so this looks for "b" and finds it at 2.
  EXPECT_EQ(text::PosFrom(std::u16string(u"b\0x", 3), u"abc", 1), 2);
}

// Both indexes are inclusive. A negative end counts back from the last index: with four items, -1
// gives 3 - 1 = 2 and so "b;c" from 1, -3 gives 0, and -4 falls before the first item and gives an
// empty text. An end that is too large stops at the last item.
TEST(JoinTest, ClampsTheEndIndex) {
  const std::vector<std::u16string> abcd = {u"a", u"b", u"c", u"d"};
  struct Case {
    int32_t start, end;
    const char16_t *expected;
  };
  const Case cases[] = {
      {1, 2147483647, u"b;c;d"}, {1, -1, u"b;c"}, {4, 2147483647, u""}, {0, 3, u"a;b;c;d"},
      {0, 4, u"a;b;c;d"},        {2, 1, u""},     {0, -3, u"a"},        {0, -4, u""},
  };
  for (const Case &c : cases) EXPECT_EQ(text::Join(abcd, u";", c.start, c.end), c.expected) << c.start << ".." << c.end;
  EXPECT_EQ(text::Join({}, u";", 0, 2147483647), u"");
  EXPECT_EQ(text::Join({}, u";", 0, -1), u"");
  EXPECT_EQ(text::Join({u"x", u"y"}, u"", 0, 2147483647), u"xy");
}

TEST(JoinTest, JoinListUsesTheSameClamping) {
  text::WideStringList list;
  for (const char16_t *s : {u"C:", u"a", u"c.txt"}) list.Add(s);
  EXPECT_EQ(text::JoinList(list, u'\\', 0, 2147483647), u"C:\\a\\c.txt");
  // The last index is 2, so -1 ends at 1 and drops the file name.
  EXPECT_EQ(text::JoinList(list, u'\\', 0, -1), u"C:\\a");
  EXPECT_EQ(text::JoinList(text::WideStringList(), u'\\', 0, 2147483647), u"");
}

TEST(TrimTest, StripsUnicodeBlanksControlsAndFormatCharactersAtTheEndsOnly) {
  struct Case {
    std::u16string text;
    std::u16string expected;
  };
  const Case cases[] = {
      {u"  abc  ", u"abc"},
      {u"\t\r\nabc\v\f", u"abc"},
      {u"\u00A0\u2003\u3000abc\u202F\u205F", u"abc"}, // Zs of several widths
      {u"\u200Babc\uFEFF\u200E", u"abc"},             // format characters (Cf)
      {u"\u0085\u001Fabc\u007F", u"abc"},             // controls (Cc)
      {u"\u2028abc\u001C", u"abc"},                   // line and segment separators
      {u"a \u00A0\tb", u"a \u00A0\tb"},               // inside untouched
      {u" \t\u00A0\u200B ", u""},
      {u"", u""},
      {u"\u0410\u0431\u0432", u"\u0410\u0431\u0432"}, // letters stay
  };
  for (const Case &c : cases) EXPECT_EQ(text::Trim(c.text), c.expected);
}

// Only the sign of CompareText is checked, so its size may change freely. SameText has to agree
// with a result of 0.
TEST(CompareTextTest, IgnoresCaseInCyrillicAndLatin) {
  struct Case {
    const char16_t *a, *b;
  };
  const Case same[] = {
      {u"GetIniValue", u"getinivalue"},
      {u"savedata", u"SaveData"},
      {u"\u041F\u0420\u0418\u0412\u0415\u0422", u"\u043F\u0440\u0438\u0432\u0435\u0442"}, // ПРИВЕТ / привет
      {u"\u0401\u043B\u043A\u0430 Tree", u"\u0451\u041B\u041A\u0410 tREE"},               // Ёлка / ёЛКА
      {u"", u""},
  };
  for (const Case &c : same) {
    EXPECT_EQ(text::CompareText(c.a, c.b), 0);
    EXPECT_TRUE(text::SameText(c.a, c.b));
  }
  const Case less[] = {
      {u"apple", u"Banana"},                    // not ordinal: 'B' < 'a' by code
      {u"\u0430\u0431\u0432", u"\u0411\u0412"}, // абв < БВ
      {u"\u0415\u0436", u"\u0451\u0436"},       // Еж < ёж (ё sorts after е)
      {u"Load", u"LoadData"},
      {u"e", u"\u00E9"}, // accents are not ignored
  };
  // Swapping the arguments must flip the sign, otherwise a sort based on this comparison would
  // have no consistent order.
  for (const Case &c : less) {
    EXPECT_LT(text::CompareText(c.a, c.b), 0);
    EXPECT_GT(text::CompareText(c.b, c.a), 0);
    EXPECT_FALSE(text::SameText(c.a, c.b));
  }
}

TEST(WideSplitToListTest, SplitsAtEitherDelimiterAndSkipsDuplicatesIgnoringCase) {
  text::WideStringList list;
  // The two leading backslashes and the closing slash give no empty items. The "." is an item like
  // the others, not resolved as a folder.
  text::SplitToList(u"\\\\server\\share/./x/", {u'\\', u'/'}, list, false, true);
  EXPECT_EQ(list.Items(), (Items{u"server", u"share", u".", u"x"}));

  text::WideStringList unique;
  unique.Add(u"Keep");
  // Items are added behind those already in the list, and duplicates are checked against these as
  // well: "keep" is dropped because of "Keep", and the later "b" because of "B".
  text::SplitToList(u" a ;B; keep ;b;\u00A0c", {u';'}, unique, true, false);
  // Trim drops codes below 33 only: the no-break space stays.
  EXPECT_EQ(unique.Items(), (Items{u"Keep", u"a", u"B", u"\u00A0c"}));

  text::WideStringList whole;
  text::SplitToList(u"a/b", {}, whole, false, true);
  // An empty text adds nothing and leaves the item of the call before in place.
  text::SplitToList(u"", {}, whole, false, true);
  EXPECT_EQ(whole.Items(), (Items{u"a/b"}));
}

TEST(WideBufferTest, GrowsToTheLargerOfNeedAndDoubling) {
  // A requested capacity of zero still gives room for 2, which is also what the growth rule 2 * n
  // + 2 yields for 0.
  text::WideStringBuffer zero(0);
  EXPECT_EQ(zero.Capacity(), 2);
  EXPECT_EQ(zero.Length(), 0);

  text::WideStringBuffer b;
  EXPECT_EQ(b.Capacity(), 16);
  b.Append(u"0123456789").Append(u"0123456"); // 17 > 16: 2 * 16 + 2
  EXPECT_EQ(b.Capacity(), 34);
  // 17 characters held and 100 new ones need 117, while doubling gives only 70, so the need
  // decides.
  b.Append(std::u16string(100, u'x')); // 117 > 2 * 34 + 2
  EXPECT_EQ(b.Capacity(), 117);
  EXPECT_EQ(b.Length(), 117);
  // The first 17 characters must have survived both times the buffer grew.
  EXPECT_EQ(b.AsString().substr(0, 17), u"01234567890123456");

  EXPECT_EQ(text::WideStringBuffer::Concat(u"ab", u"\u0436"), u"ab\u0436");
  EXPECT_EQ(text::WideStringBuffer::Concat(u"", u""), u"");
  EXPECT_EQ(text::CharsToString({u'a', u'\u0436', u'/'}), u"a\u0436/");
}

} // namespace
