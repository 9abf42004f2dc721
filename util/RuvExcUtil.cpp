/*
 * Keeps an error's wide text and its ANSI copy in step by routing both constructors through
 * SetMessage, and turns failed conditions into such errors.
 */
#include "RuvExcUtil.h"

#include "Platform.h"

ERuvError::ERuvError(const WideString &message) : Exception(AnsiString()) { SetMessage(message); }

ERuvError::ERuvError(const WideString &format, std::initializer_list<TFormatArg> args)
    : Exception(AnsiString()) {
  SetMessage(WideFormat(format, args));
}

void ERuvError::SetMessage(const WideString &message) {
  FWideMessage = message;
  SetAnsiMessage(os::WideToMultiByte(os::GetACP(), message));
}

void RuvAssert(bool Condition, const AnsiString &Message, ERuvErrorClass ErrorClass) {
  if (Condition) return;
  const WideString text = os::MultiByteToWide(os::GetACP(), Message);
  // A routine from RuvErrorClass throws here; the line below covers one that returns.
  if (ErrorClass) ErrorClass(text);
  throw ERuvAssertionFailed(text);
}
