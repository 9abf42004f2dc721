// The rule for names: which pairs are one name and which stay apart, through
// every form of the shared helper.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "Platform.h"
#include "Names.h"
#include "WideStrings.h"

using namespace tavrin;
using namespace tavrin::files;
using namespace tavrin::text;

namespace {

struct NamePair {
  const char *Why;
  std::u16string A, B;
  bool Same;
};

// Decided by simple case folding alone: the first rows are names the
// locale's collation takes for one (the Danish row under a Danish locale),
// the next ones names full folding or a Turkish locale would merge.
const NamePair kPairs[] = {
    {"soft hyphen", u"Card.txt", u"Ca\u00ADrd.txt", false},
    {"zero-width space", u"Card.txt", u"Ca\u200Brd.txt", false},
    {"zero-width non-joiner", u"Card.txt", u"Ca\u200Crd.txt", false},
    {"zero-width joiner", u"Card.txt", u"Ca\u200Drd.txt", false},
    {"word joiner", u"Card.txt", u"Ca\u2060rd.txt", false},
    {"byte-order mark inside", u"Card.txt", u"Ca\uFEFFrd.txt", false},
    {"fullwidth letter", u"Card.txt", u"\uFF23ard.txt", false},
    {"superscript two", u"x2.txt", u"x\u00B2.txt", false},
    {"ligature", u"file.txt", u"\uFB01le.txt", false},
    {"Danish aa and a-ring", u"Aa.txt", u"\u00E5.txt", false},
    {"composed and decomposed e-acute", u"caf\u00E9", u"cafe\u0301", false},
    {"sharp s and ss", u"Stra\u00DFe", u"STRASSE", false},
    {"dotless i", u"file", u"f\u0131le", false},
    {"dotted capital I", u"file", u"F\u0130LE", false},
    {"one name longer", u"Card", u"Cards", false},
    {"Latin letter case", u"Card.txt", u"card.TXT", true},
    {"Cyrillic letter case", u"\u0401\u0436", u"\u0451\u0436", true},
    {"capital and small sigma", u"\u03A3", u"\u03C3", true},
    {"final and small sigma", u"\u03C2", u"\u03C3", true},
    {"capital and small sharp s", u"\u1E9E", u"\u00DF", true},
    {"long s", u"\u017Fun", u"SUN", true},
    {"Kelvin sign", u"\u212A", u"k", true},
    {"beyond the basic plane", u"\U00010400.txt", u"\U00010428.TXT", true},
    {"empty", u"", u"", true},
};

int Sign(int value) { return (value > 0) - (value < 0); }

class SameNameTest : public testing::Test {
protected:
  void SetUp() override { os::SetAnsiCodePage(os::CP_UTF8); }
  void TearDown() override { os::SetAnsiCodePage(0); }
};

TEST_F(SameNameTest, EqualAfterSimpleCaseFoldingAndNothingElse) {
  for (const NamePair &p : kPairs) {
    SCOPED_TRACE(p.Why);
    const std::string a = os::WideToMultiByte(os::CP_UTF8, p.A), b = os::WideToMultiByte(os::CP_UTF8, p.B);
    EXPECT_EQ(text::SameName(p.A, p.B), p.Same);
    EXPECT_EQ(text::SameName(p.B, p.A), p.Same);
    EXPECT_EQ(text::SameNameUtf8(a, b), p.Same);
    EXPECT_EQ(text::SameAnsiName(a, b), p.Same);
    EXPECT_EQ(text::SameText(p.A, p.B), p.Same);
    // The sort order ties exactly the same names, and either way round.
    EXPECT_EQ(text::CompareNames(p.A, p.B) == 0, p.Same);
    EXPECT_EQ(Sign(text::CompareNames(p.A, p.B)), -Sign(text::CompareNames(p.B, p.A)));
  }
}

TEST_F(SameNameTest, EightBitNamesThatAreNoUtf8AndLegacyPages) {
  // A byte that starts no well-formed sequence matches only itself.
  EXPECT_TRUE(text::SameNameUtf8("Data\xFF.TXT", "data\xFF.txt"));
  EXPECT_FALSE(text::SameNameUtf8("\xFF", "\xFE"));
  EXPECT_FALSE(text::SameNameUtf8("\xC3", "\xC3\xA9"));
  EXPECT_FALSE(text::SameNameUtf8("\xC3!", "\xC3?"));
  EXPECT_TRUE(text::SameNameUtf8("\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89")); // Été / éTÉ
  // Under a legacy ANSI page the bytes are read in that page.
  os::SetAnsiCodePage(1251);
  EXPECT_TRUE(text::SameAnsiName("\xC6\xF3\xEA", "\xE6\xD3\xCA"));         // Жук / жУК
  EXPECT_TRUE(text::SameAnsiName("\xA8\xEB\xEA\xE0", "\xB8\xCB\xCA\xC0")); // Ёлка / ёЛКА
  EXPECT_FALSE(text::SameAnsiName("Ca\xADrd", "Card"));                    // the page's soft hyphen
}

// ctest runs the name tests once more with LC_ALL=da_DK.UTF-8; that run
// shows the rule only when the locale's collation does take "aa" for "å".
TEST_F(SameNameTest, DanishRunHasACollationThatMergesNames) {
  const char *locale = std::getenv("LC_ALL");
  if (!locale || std::string_view(locale).substr(0, 3) != "da_") GTEST_SKIP() << "not the Danish run";
  EXPECT_EQ(os::CompareText(u"Aa.txt", u"\u00E5.txt"), 0);
}

} // namespace
