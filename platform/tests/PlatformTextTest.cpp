#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>

#include "Platform.h"
#include "TestSystem.h"

using namespace tavrin;

namespace {

class CodePageTest : public testing::Test {
protected:
  void TearDown() override { os::SetAnsiCodePage(0); }
};

TEST_F(CodePageTest, RoundTripsAndUnmappableCharacters) {
  struct Case {
    int page;
    std::u16string wide;
    std::string bytes;
  };
  const Case cases[] = {
      {1251, u"\u041F\u0440\u0438\u0432\u0435\u0442, world \u2116", "\xCF\xF0\xE8\xE2\xE5\xF2, world \xB9"},
      {866, u"\u041F\u0440\u0438\u0432\u0435\u0442 \u2116", "\x8F\xE0\xA8\xA2\xA5\xE2 \xFC"},
      {os::CP_UTF8, u"\u041F\u0440\u0438 \u4E2D \U0001F600", "\xD0\x9F\xD1\x80\xD0\xB8 \xE4\xB8\xAD \xF0\x9F\x98\x80"},
      {1252, u"caf\u00E9 \u20AC", "caf\xE9 \x80"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(os::WideToMultiByte(c.page, c.wide), c.bytes) << c.page;
    EXPECT_EQ(os::MultiByteToWide(c.page, c.bytes), c.wide) << c.page;
  }
  struct Lossy {
    int page;
    std::u16string wide;
    std::string bytes;
  };
  const Lossy lossy[] = {
      {1251, u"a\u4E2Db\u00E9", "a?b?"}, // no best-fit 'e' for e-acute
      {866, u"\u20AC\u0436", "?\xA6"},
      {1251, u"\U0001F600", "?"}, // a surrogate pair is one character
      {os::CP_UTF8, std::u16string(u"x") + char16_t(0xD800) + u"y", "x?y"},
  };
  for (const Lossy &c : lossy) EXPECT_EQ(os::WideToMultiByte(c.page, c.wide), c.bytes) << c.page;
  // Broken UTF-8 becomes '?'.
  EXPECT_EQ(os::MultiByteToWide(os::CP_UTF8, "a\xFF\xD0z"), u"a??z");
  EXPECT_EQ(os::MultiByteToWide(1251, ""), u"");
  EXPECT_EQ(os::WideToMultiByte(866, u""), "");
}

// Decoding piece by piece gives the whole text's decoding wherever the
// pieces are cut: in the middle of multi-byte sequences, of broken ones and
// of the double-byte characters of an East Asian page.
TEST_F(CodePageTest, PiecewiseDecodingMatchesTheWholeText) {
  std::mt19937 random(20240607);
  const std::string samples[] = {
      "\xD0\x9F\xD1\x80\xD0\xB8 \xE4\xB8\xAD \xF0\x9F\x98\x80 \xED\xA0\x80 \xFF\xC0\xAF",
      "\x82\xA0\x82\xA2 \x93\xFA\x96\x7B \x81", // Shift-JIS, a lead byte at the end
  };
  ASSERT_EQ(os::MultiByteToWide(932, "\x82\xA0"), u"\u3042"); // a real double-byte page
  for (const int page : {os::CP_UTF8, 1251, 932, 936}) {
    for (int round = 0; round < 200; ++round) {
      std::string text;
      if (round < 2) {
        text = samples[round];
      } else {
        const size_t length = random() % 300;
        for (size_t i = 0; i < length; ++i)
          text.push_back(static_cast<char>(random() % 4 == 0 ? 'a' + random() % 26 : 0x80 + random() % 128));
      }
      os::MultiByteDecoder decoder(page);
      std::u16string pieces;
      for (size_t at = 0; at < text.size() || at == 0;) {
        const size_t n = std::min<size_t>(text.size() - at, random() % 5);
        const bool last = at + n == text.size();
        ASSERT_TRUE(decoder.Decode(std::string_view(text).substr(at, n), last, pieces));
        at += n;
        if (last) break;
      }
      ASSERT_EQ(pieces, os::MultiByteToWide(page, text)) << "page " << page << ", round " << round;
    }
  }
}

TEST_F(CodePageTest, OemPageIsPairedWithTheAnsiPage) {
  struct Case {
    int ansi, oem;
  };
  const Case cases[] = {
      {1251, 866}, {1252, 850}, {1250, 852}, {1253, 737}, {1254, 857}, {1257, 775}, {os::CP_UTF8, os::CP_UTF8}};
  for (const Case &c : cases) {
    os::SetAnsiCodePage(c.ansi);
    EXPECT_EQ(os::GetACP(), c.ansi);
    EXPECT_EQ(os::GetOEMCP(), c.oem) << c.ansi;
  }
  os::SetAnsiCodePage(0);
  EXPECT_GT(os::GetACP(), 0); // the locale's page
}

TEST(CompareTextTest, IgnoresCaseNotAccentsAcrossScripts) {
  struct Case {
    std::u16string a, b;
    int sign;
  };
  const Case cases[] = {
      {u"\u0424\u0430\u0419\u043B", u"\u0444\u0410\u0439\u041B", 0}, // ФаЙл / фАйЛ
      {u"ReadMe", u"README", 0},
      {u"\u0430", u"\u0411", -1}, // а < Б although 'а' has the larger code
      {u"Zebra", u"apple", 1},
      {u"r\u00E9sum\u00E9", u"RESUME", 1},
      {u"a", u"ab", -1},
  };
  for (const Case &c : cases) {
    const int r = os::CompareText(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
  }
}

TEST(CaseMappingTest, UpperAndLowerCase) {
  EXPECT_EQ(os::UpperCase(u"abc \u0436\u0451"), u"ABC \u0416\u0401");
  EXPECT_EQ(os::LowerCase(u"ABC \u0416\u0401"), u"abc \u0436\u0451");
  EXPECT_EQ(os::UpperCase(u""), u"");
  // Grows where the mapping is Unicode's full one; Windows keeps one letter.
  EXPECT_EQ(os::UpperCase(u"stra\u00DFe"), testsys::kWindows ? u"STRA\u00DFE" : u"STRASSE");
}

TEST(FoldCaseTest, EachCodePointToItsSimpleFolding) {
  struct Case {
    std::u16string text, folded;
  };
  const Case cases[] = {
      {u"Card.TXT", u"card.txt"},
      {u"\u0401\u0416 \u03A3\u03C2", u"\u0451\u0436 \u03C3\u03C3"},
      {u"STRA\u00DFE \u1E9E", u"stra\u00DFe \u00DF"},                   // no "ss": one code point stays one
      {u"\u0130I\u0131", u"\u0130i\u0131"},                             // no Turkish rule, whatever the locale
      {u"\uFB01 \uFF23 \u00B2 \u00AD", u"\uFB01 \uFF43 \u00B2 \u00AD"}, // nothing decomposed or dropped
      {u"\U00010400x", u"\U00010428x"},                                 // a surrogate pair
      // Unpaired surrogates stay.
      {std::u16string(u"A") + char16_t(0xD801) + u"B" + char16_t(0xDC00),
       std::u16string(u"a") + char16_t(0xD801) + u"b" + char16_t(0xDC00)},
      {u"", u""},
  };
  for (const Case &c : cases) EXPECT_EQ(os::FoldCase(c.text), c.folded);
  EXPECT_EQ(os::FoldCase(U'\u0410'), U'\u0430');
  EXPECT_EQ(os::FoldCase(char32_t{0x110041}), char32_t{0x110041}); // no code point
}

TEST(GuidTest, RandomVersionFourIdentifiers) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const os::Guid g = os::CreateGuid();
    EXPECT_EQ(g.Data3 >> 12, 4);
    EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
    seen.insert(std::string(reinterpret_cast<const char *>(&g), sizeof g));
  }
  EXPECT_EQ(seen.size(), 64u);
}

} // namespace
