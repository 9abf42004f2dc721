/*
 * Checks the error classes, RuvAssert, which raises them, and the formatter that builds their
 * messages. An error keeps its wide text and an 8-bit form made from it in the current ANSI code
 * page, so some tests set that page before they create an error.
 */
#include <gtest/gtest.h>

#include "Platform.h"
#include "RuvExcUtil.h"
#include "RuvStrUtil.h"

namespace {

class ErrorTest : public testing::Test {
protected:
  // A code page set by one test would otherwise reach the next. The framework calls this after a
  // failed assertion too.
  void TearDown() override { os::SetAnsiCodePage(0); }
};

TEST_F(ErrorTest, RuvAssertRaisesOnlyOnAFalseCondition) {
  EXPECT_NO_THROW(RuvAssert(true, "never shown"));
  EXPECT_NO_THROW(RuvAssert(true, "never shown", RuvErrorClass<ERuvInvalidParams>()));
  try {
    RuvAssert(false, "target stream is unassigned");
    FAIL() << "no error raised";
  } catch (const ERuvError &e) {
    // The handler catches the base by reference, so the class that was really raised can still be
    // told by name and by cast.
    EXPECT_STREQ(e.ClassName(), "ERuvAssertionFailed");
    EXPECT_NE(dynamic_cast<const ERuvAssertionFailed *>(&e), nullptr);
    EXPECT_STREQ(e.Message(), "target stream is unassigned");
    EXPECT_EQ(e.WideMessage(), u"target stream is unassigned");
  }
  EXPECT_THROW(RuvAssert(false, ""), ERuvAssertionFailed);
}

TEST_F(ErrorTest, RuvAssertRaisesTheGivenClass) {
  struct Case {
    ERuvErrorClass cls;
    const char *name;
  };
  const Case cases[] = {
      {RuvErrorClass<ERuvInvalidParams>(), "ERuvInvalidParams"},
      {RuvErrorClass<ERuvStringBuffer>(), "ERuvStringBuffer"},
      {RuvErrorClass<ERuvError>(), "ERuvError"},
      {nullptr, "ERuvAssertionFailed"},
  };
  for (const Case &c : cases) {
    try {
      RuvAssert(false, "x", c.cls);
      // Unlike FAIL, this does not leave the function, so the remaining cases still run.
      ADD_FAILURE() << "no error for " << c.name;
    } catch (const Exception &e) {
      EXPECT_STREQ(e.ClassName(), c.name);
    }
  }
}

// ERuvInvalidParams is also an ERuvAssertionFailed, but ERuvStringBuffer is checked only as an
// ERuvError. Handlers rely on this order of bases.
TEST_F(ErrorTest, HandlersOfABaseCatchTheFamily) {
  EXPECT_THROW(throw ERuvInvalidParams(u"p"), ERuvAssertionFailed);
  EXPECT_THROW(throw ERuvInvalidParams(u"p"), ERuvError);
  EXPECT_THROW(throw ERuvStringBuffer(u"p"), ERuvError);
  EXPECT_THROW(throw ERuvStringBuffer(u"p"), Exception);
}

TEST_F(ErrorTest, KeepsTheWideTextAndItsAnsiForm) {
  const WideString text = u"\u041E\u0448\u0438\u0431\u043A\u0430 \u4E2D";  // 'Ошибка 中'
  os::SetAnsiCodePage(1251);
  ERuvError e(text);
  EXPECT_EQ(e.WideMessage(), text);
  // The last character does not exist in code page 1251 and becomes a question mark, while the
  // wide text keeps it.
  EXPECT_STREQ(e.Message(), "\xCE\xF8\xE8\xE1\xEA\xE0 ?");
  EXPECT_STREQ(e.what(), e.Message());

  os::SetAnsiCodePage(os::CP_UTF8);
  // A new message replaces both forms, now in UTF-8: the first letter takes the two bytes D0 B6.
  e.SetMessage(u"\u0436 changed");
  EXPECT_EQ(e.WideMessage(), u"\u0436 changed");
  EXPECT_STREQ(e.Message(), "\xD0\xB6 changed");

  // An 8-bit message handed to RuvAssert is read in the ANSI code page.
  os::SetAnsiCodePage(1251);
  try {
    RuvAssert(false, "\xE6");
  } catch (const ERuvError &err) {
    EXPECT_EQ(err.WideMessage(), u"\u0436");
  }
}

TEST_F(ErrorTest, FormatsTheLibraryMessages) {
  // Only the address of this variable matters, as an argument for %p.
  const int marker = 0;
  struct Case {
    ERuvError error;
    WideString expected;
  };
  // Narrow texts, wide texts and numbers may be mixed as arguments. The last row covers the
  // modifiers: hexadecimal comes out in capitals, %4d pads on the left, %-3s pads on the right and
  // %.2s cuts to two characters.
  const Case cases[] = {
      {ERuvInvalidParams(u"%s.%s(): invalid attempts requested (%d)", {"TRuvWinFileStream", "Create", 0}),
       u"TRuvWinFileStream.Create(): invalid attempts requested (0)"},
      {ERuvError(u"%s.%s(): Invalid index (%d)", {"TRuvStringBuffer", "getChar", -7}),
       u"TRuvStringBuffer.getChar(): Invalid index (-7)"},
      {ERuvError(u"%s.%s(): unknown FCurrentItem.SearchState value %d", {u"TInternalFileIterator", "Next", 3}),
       u"TInternalFileIterator.Next(): unknown FCurrentItem.SearchState value 3"},
      {ERuvError(u"[%x|%4d|%-3s|%.2s|%%]", {255, 7, "a", u"\u0436xyz"}), u"[FF|   7|a  |\u0436x|%]"},
  };
  for (const Case &c : cases) EXPECT_EQ(c.error.WideMessage(), c.expected);

  const WideString p = WideFormat(u"%p", {static_cast<const void *>(&marker)});
  // Two digits for each byte, padded with zeros and without a prefix: 16 characters where pointers
  // take 8 bytes.
  EXPECT_EQ(p.size(), sizeof(void *) * 2);
  EXPECT_EQ(Format("%s(\"...\", %s)", {"SaveToStream", "True"}), "SaveToStream(\"...\", True)");
}

// Arguments are not converted: a number for %s is refused just as a text for %d is. An unknown
// letter or a percent sign at the very end fails as well.
TEST_F(ErrorTest, FormatRefusesMissingOrMismatchedArguments) {
  EXPECT_THROW(Format("%d", {}), EConvertError);
  EXPECT_THROW(Format("%d", {"text"}), EConvertError);
  EXPECT_THROW(Format("%s", {7}), EConvertError);
  EXPECT_THROW(Format("%q", {7}), EConvertError);
  EXPECT_THROW(Format("100%", {}), EConvertError);
}

}  // namespace
