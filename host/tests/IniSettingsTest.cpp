/*
 * Checks how settings are read, from parsing one number up to looking up values in a file. Two
 * readers are covered: IniSettings, which loads a text once and answers from it, and
 * GetPrivateProfileString, which takes the file's path with every call. They share rules on letter
 * case and on which of several equal names wins, and the last test runs both over the same text to
 * hold them together. The tests of the second reader use the host fixture for its folder and UTF-8
 * code page, without starting a host.
 */
#include <gtest/gtest.h>

#include <optional>

#include "HostFixture.h"
#include "IniSettings.h"

using namespace tavrin;
using namespace tavrin::host;

namespace tavrin::hosttest {
namespace {

// Leading spaces are allowed, trailing ones are not. Hexadecimal digits may fill 32 bits and are
// then taken as a signed number, so "$FFFFFFFF" gives -1, while "$100000000" needs a 33rd bit and
// fails. Decimal text must fit the signed range, so "2147483648" fails although its bits would
// fit.
TEST(TryParseInteger, AcceptsDecimalAndBothHexPrefixesOnly) {
  struct Case {
    const char *text;
    std::optional<int> value;
  } cases[] = {
      {"800", 800},
      {"-12", -12},
      {"+7", 7},
      {"  42", 42},
      {"$320", 800},
      {"0x320", 800},
      {"0X1f", 31},
      {"$FFFFFFFF", -1},
      {"-$10", -16},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt},
      {"$100000000", std::nullopt},
      {"", std::nullopt},
      {"$", std::nullopt},
      {"0x", std::nullopt},
      {"-", std::nullopt},
      {"12 ", std::nullopt},
      {"1.5", std::nullopt},
      {"true", std::nullopt},
      {"false", std::nullopt},
      {"x10", std::nullopt},
      {"0b1", std::nullopt},
      {"1e3", std::nullopt},
  };
  for (const Case &c : cases) {
    // An arbitrary start value; what the variable holds after a failed parse is not checked.
    int value = 12345;
    const bool ok = TryParseInteger(c.text, value);
    EXPECT_EQ(ok, c.value.has_value()) << "'" << c.text << "'";
    // Both conditions are needed: if a text that should fail is accepted, the optional is empty
    // and must not be read.
    if (ok && c.value) {
      EXPECT_EQ(value, *c.value) << "'" << c.text << "'";
    }
  }
}

TEST(IniSettings, ReadsSectionsKeysAndValuesByTheLineRules) {
  IniSettings ini;
  // The byte order mark stands in a literal of its own because a hex escape takes in all hex
  // digits that follow, and the "Be" of "Before" would join it. The text mixes the three line
  // endings, a lone "\r" after Height among them.
  ini.LoadFromText("\xEF\xBB\xBF"
                   "Before=ignored\r\n"
                   "  [ params ]  \r\n"
                   "; Width=1\r\n"
                   "\r\n"
                   "  WIDTH =  0x320  \n"
                   "Height=$258\r"
                   "Caption = a = b \r\n"
                   "Sizeable=false\n"
                   "Maximize=0\n"
                   "Width=999\n"
                   "NoEquals\n"
                   "[Other]\n"
                   "Width=1\n"
                   "[Params]\n"
                   "Extra=2\n");
  EXPECT_EQ(ini.ReadInteger("Params", "Width", 680), 800); // first key wins, any letter case
  EXPECT_EQ(ini.ReadInteger("PARAMS", "height", 412), 600);
  // The line is split at its first equals sign, and the spaces around key and value are dropped.
  EXPECT_EQ(ini.ReadString("Params", "Caption", "-"), "a = b");
  EXPECT_TRUE(ini.ReadBool("Params", "Sizeable", true)); // "false" is no integer: default
  EXPECT_FALSE(ini.ReadBool("Params", "Sizeable", false));
  EXPECT_FALSE(ini.ReadBool("Params", "Maximize", true));
  // A line without an equals sign still counts as a key, with an empty value, so the default is
  // not used.
  EXPECT_EQ(ini.ReadString("Params", "NoEquals", "-"), "");
  EXPECT_EQ(ini.ReadString("Params", "Before", "-"), "-");
  EXPECT_EQ(ini.ReadString("Params", "Extra", "-"), "-"); // a second [Params] is not consulted
  EXPECT_EQ(ini.ReadInteger("Other", "Width", 0), 1);
  EXPECT_EQ(ini.ReadInteger("Params", "Missing", 412), 412);
  EXPECT_EQ(ini.ReadInteger("Params", "Caption", 5), 5);
}

// A settings file that cannot be read reads as no keys: a missing one, and a
// pseudo file without end, which is read no further than the settings'
// limit (in a child with a time limit, so that an endless read fails).
TEST(IniSettings, MissingOrEndlessFileReadsAsNoKeys) {
  EXPECT_CHILD_PASSES(childtest::Options{}, [] {
    std::string failures;
    for (const char *path : {"/nonexistent/folder/x.ini", "/proc/self/pagemap"}) {
      IniSettings ini;
      // Loaded first so that the failed load has something to clear: keys from the earlier text
      // must not survive it.
      ini.LoadFromText("[Params]\nWidth=1\n");
      ini.LoadFromFile(path);
      if (ini.ValueExists("Params", "Width") || !ini.ReadBool("Params", "Maximize", true))
        failures += std::string(path) + " gave keys; ";
      if (GetPrivateProfileString("Params", "Width", "none", path) != u"none")
        failures += std::string(path) + " gave a value; ";
    }
    return failures;
  });
}

class PrivateProfile : public HostTest {};

// One matching pair of quotes, single or double, is removed and the spaces inside it stay; a lone
// or mixed pair is left as it is. The first of two equal keys or sections wins, and trailing
// spaces of the default are cut.
TEST_F(PrivateProfile, FindsValuesLikeTheSystemCall) {
  WriteIni("[Params]\r\n"
           "Movie=card.swf\r\n"
           "  Quoted = \"  spaced  \"  \r\n"
           "Single='x'\r\n"
           "Half=\"x\r\n"
           "Mixed=\"x'\r\n"
           "Dup=first\r\n"
           "dup=second\r\n"
           "[Другое]\r\n"
           "Ключ=значение\r\n"
           "[params]\r\n"
           "Later=ignored\r\n");
  const std::string ini = IniName().string();
  struct Case {
    const char *section, *key, *def, *expected;
  } cases[] = {
      {"Params", "Movie", "", "card.swf"}, {"PARAMS", "movie", "", "card.swf"}, {"Params", "Quoted", "", "  spaced  "},
      {"Params", "Single", "", "x"},       {"Params", "Half", "", "\"x"},       {"Params", "Mixed", "", "\"x'"},
      {"Params", "Dup", "", "first"},      {"другое", "КЛЮЧ", "", "значение"},  {"Params", "Later", "none", "none"},
      {"X", "Y", "none  ", "none"},        {"Params", "Missing", "", ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(console::ConsoleHost::ToUtf8(GetPrivateProfileString(c.section, c.key, c.def, ini)), c.expected)
        << c.section << "/" << c.key;
  EXPECT_EQ(console::ConsoleHost::ToUtf8(GetPrivateProfileString("Params", "Movie", "dflt", ini + ".missing")), "dflt");
}

TEST_F(PrivateProfile, CutsLongValuesAt2047Characters) {
  std::string cyrillic;
  // Each letter takes two bytes in UTF-8, so this value shows that the limit counts characters:
  // cutting at 2047 bytes would leave about half as many.
  for (int i = 0; i < 3000; ++i) cyrillic += "ж";
  WriteIni("[S]\nLong=" + std::string(3000, 'a') + "\nCyr=" + cyrillic + "\n");
  EXPECT_EQ(GetPrivateProfileString("S", "Long", "", IniName().string()).size(), 2047u);
  EXPECT_EQ(GetPrivateProfileString("S", "Cyr", "", IniName().string()), std::u16string(2047, u'ж'));
  EXPECT_EQ(GetPrivateProfileString("S", "Long", "", IniName().string(), 10), u"aaaaaaaaaa");
  // The default is held to the same limit as a value read from the file.
  EXPECT_EQ(GetPrivateProfileString("S", "None", std::string(3000, 'd'), IniName().string()).size(), 2047u);
}

// Sections and keys match only when equal but for letter case: names the
// locale's collation takes for the same one (ctest runs this once more under
// a Danish locale, whose collation takes "aa" for "å") come first here and
// must not answer for the plain names after them.
TEST_F(PrivateProfile, OnlyNamesEqualButForLetterCaseMatch) {
  // The first match wins, so the lookalikes stand before the plain names: a loose comparison would
  // answer "soft hyphen" for "MOVIE" instead of "card.swf". The literals are broken after some
  // escapes to keep the next letter, a hex digit, out of them.
  const std::string text = "[\xEF\xBC\xB0"
                           "arams]\n" // fullwidth P
                           "Movie=fullwidth\n"
                           "[Params]\n"
                           "Mo\xC2\xADvie=soft hyphen\n"
                           "Width\xE2\x80\x8B=zero-width space\n"
                           "\xEF\xAC\x81le=ligature\n"
                           "Aa=aa\n"
                           "Stra\xC3\x9F"
                           "e=sharp s\n"
                           "Movie=card.swf\n"
                           "Width=800\n"
                           "file=plain\n"
                           "\xC3\xA5=a-ring\n"
                           "STRASSE=ss\n"
                           "\xD0\x81\xD0\xB6=yo\n";
  WriteIni(text);
  IniSettings ini;
  ini.LoadFromText(text);
  // Letter case still has to work beyond ASCII, as with the Cyrillic and the fullwidth names, but
  // one letter must not match two: "strasse" finds "STRASSE" and not the key with the sharp s.
  struct Case {
    const char *section, *key, *expected;
  } cases[] = {
      {"params", "MOVIE", "card.swf"},
      {"PARAMS", "width", "800"},
      {"Params", "FILE", "plain"},
      {"Params", "\xC3\x85", "a-ring"}, // Å
      {"Params", "strasse", "ss"},
      {"Params", "\xD1\x91\xD0\x96", "yo"}, // ёЖ
      {"\xEF\xBD\x90"
       "ARAMS",
       "movie", "fullwidth"}, // the other section by its own name, small fullwidth p
      {"Params", "\xEF\xAC\x81LE", "ligature"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ini.ReadString(c.section, c.key, "-"), c.expected) << c.section << "/" << c.key;
    EXPECT_EQ(console::ConsoleHost::ToUtf8(GetPrivateProfileString(c.section, c.key, "-", IniName().string())),
              c.expected)
        << c.section << "/" << c.key;
  }
}

} // namespace
} // namespace tavrin::hosttest
