/*
 * Both constructors pass through SetMessage, which fills the wide and the ANSI text together;
 * Require raises such errors when a condition fails.
 */
#include "AppError.h"

#include "Platform.h"

namespace tavrin {

AppError::AppError(const std::u16string &message) : Exception(std::string()) { SetMessage(message); }

AppError::AppError(const std::u16string &format, std::initializer_list<FormatArg> args) : Exception(std::string()) {
  SetMessage(WideFormat(format, args));
}

void AppError::SetMessage(const std::u16string &message) {
  wideMessage_ = message;
  SetAnsiMessage(os::WideToMultiByte(os::GetACP(), message));
}

void Require(bool Condition, const std::string &Message, ErrorThrower ErrorClass) {
  if (Condition) return;
  const std::u16string text = os::MultiByteToWide(os::GetACP(), Message);
  // ThrowError never returns, so with a ThrowerFor value the line below is not reached.
  if (ErrorClass) ErrorClass(text);
  throw AssertionFailed(text);
}

} // namespace tavrin
