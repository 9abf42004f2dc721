/*
 * Checks how errors are raised, caught and worded. Require is driven with true and false
 * conditions and with throwers for different classes, and the caught objects are asked for their
 * class name and text. Messages exist in a wide and an ANSI form, so the tests that compare the
 * two first choose a code page. The last tests cover the formatter that fills in the messages.
 */
#include <gtest/gtest.h>

#include "Platform.h"
#include "AppError.h"
#include "Strings.h"

using namespace tavrin;
using namespace tavrin::files;
using namespace tavrin::text;

namespace {

class ErrorTest : public testing::Test {
protected:
  // Tests here switch the ANSI code page; setting it back to 0 after each one keeps a choice of
  // 1251 or UTF-8 from leaking into the next.
  void TearDown() override { os::SetAnsiCodePage(0); }
};

TEST_F(ErrorTest, RequireRaisesOnlyOnAFalseCondition) {
  EXPECT_NO_THROW(Require(true, "never shown"));
  EXPECT_NO_THROW(Require(true, "never shown", ThrowerFor<InvalidArguments>()));
  try {
    Require(false, "target stream is unassigned");
    FAIL() << "no error raised";
  } catch (const AppError &e) {
    EXPECT_STREQ(e.ClassName(), "AssertionFailed");
    // ClassName() is only a string, so the real type is checked separately.
    EXPECT_NE(dynamic_cast<const AssertionFailed *>(&e), nullptr);
    EXPECT_STREQ(e.Message(), "target stream is unassigned");
    EXPECT_EQ(e.WideMessage(), u"target stream is unassigned");
  }
  EXPECT_THROW(Require(false, ""), AssertionFailed);
}

TEST_F(ErrorTest, RequireRaisesTheGivenClass) {
  struct Case {
    ErrorThrower cls;
    const char *name;
  };
  // The last row passes a null thrower, for which Require falls back to AssertionFailed.
  const Case cases[] = {
      {ThrowerFor<InvalidArguments>(), "InvalidArguments"},
      {ThrowerFor<text::StringBufferError>(), "StringBufferError"},
      {ThrowerFor<AppError>(), "AppError"},
      {nullptr, "AssertionFailed"},
  };
  for (const Case &c : cases) {
    try {
      Require(false, "x", c.cls);
      ADD_FAILURE() << "no error for " << c.name;
    } catch (const Exception &e) {
      EXPECT_STREQ(e.ClassName(), c.name);
    }
  }
}

TEST_F(ErrorTest, HandlersOfABaseCatchTheFamily) {
  // EXPECT_THROW also accepts classes derived from the one named, which is what these lines rely
  // on.
  EXPECT_THROW(throw InvalidArguments(u"p"), AssertionFailed);
  EXPECT_THROW(throw InvalidArguments(u"p"), AppError);
  EXPECT_THROW(throw text::StringBufferError(u"p"), AppError);
  EXPECT_THROW(throw text::StringBufferError(u"p"), Exception);
}

TEST_F(ErrorTest, KeepsTheWideTextAndItsAnsiForm) {
  const std::u16string text = u"\u041E\u0448\u0438\u0431\u043A\u0430 \u4E2D"; // 'Ошибка 中'
  os::SetAnsiCodePage(1251);
  AppError e(text);
  EXPECT_EQ(e.WideMessage(), text);
  // U+4E2D has no code in 1251 and becomes '?', while the wide text keeps it.
  EXPECT_STREQ(e.Message(), "\xCE\xF8\xE8\xE1\xEA\xE0 ?");
  EXPECT_STREQ(e.what(), e.Message());

  os::SetAnsiCodePage(os::CP_UTF8);
  // SetMessage must renew both forms: U+0436 is the two bytes D0 B6 in UTF-8.
  e.SetMessage(u"\u0436 changed");
  EXPECT_EQ(e.WideMessage(), u"\u0436 changed");
  EXPECT_STREQ(e.Message(), "\xD0\xB6 changed");

  // An 8-bit message handed to Require is read in the ANSI code page.
  os::SetAnsiCodePage(1251);
  try {
    Require(false, "\xE6");
  } catch (const AppError &err) {
    EXPECT_EQ(err.WideMessage(), u"\u0436");
  }
}

TEST_F(ErrorTest, FormatsTheLibraryMessages) {
  const int marker = 0;
  struct Case {
    AppError error;
    std::u16string expected;
  };
  // The last row covers the modifiers: %x writes 255 as upper-case FF, %4d pads on the left, %-3s
  // on the right, and %.2s keeps two characters.
  const Case cases[] = {
      {InvalidArguments(u"%s.%s(): invalid attempts requested (%d)", {"TRuvWinFileStream", "Create", 0}),
       u"TRuvWinFileStream.Create(): invalid attempts requested (0)"},
      {AppError(u"%s.%s(): Invalid index (%d)", {"TRuvStringBuffer", "getChar", -7}),
       u"TRuvStringBuffer.getChar(): Invalid index (-7)"},
      {AppError(u"%s.%s(): unknown FCurrentItem.SearchState value %d", {u"TInternalFileIterator", "Next", 3}),
       u"TInternalFileIterator.Next(): unknown FCurrentItem.SearchState value 3"},
      {AppError(u"[%x|%4d|%-3s|%.2s|%%]", {255, 7, "a", u"\u0436xyz"}), u"[FF|   7|a  |\u0436x|%]"},
  };
  for (const Case &c : cases) EXPECT_EQ(c.error.WideMessage(), c.expected);

  const std::u16string p = WideFormat(u"%p", {static_cast<const void *>(&marker)});
  EXPECT_EQ(p.size(), sizeof(void *) * 2);
  EXPECT_EQ(Format("%s(\"...\", %s)", {"SaveToStream", "True"}), "SaveToStream(\"...\", True)");
}

TEST_F(ErrorTest, FormatRefusesMissingOrMismatchedArguments) {
  // In order: no argument, text for a number, a number for text, an unknown letter, and a lone
  // percent sign at the end.
  EXPECT_THROW(Format("%d", {}), ConvertError);
  EXPECT_THROW(Format("%d", {"text"}), ConvertError);
  EXPECT_THROW(Format("%s", {7}), ConvertError);
  EXPECT_THROW(Format("%q", {7}), ConvertError);
  EXPECT_THROW(Format("100%", {}), ConvertError);
}

} // namespace
