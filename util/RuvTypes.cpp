/*
 * Decodes an exception's current message, including one replaced through SetAnsiMessage, to
 * UTF-16.
 */
#include "RuvTypes.h"

#include "Platform.h"

WideString Exception::WideMessage() const {
  return os::MultiByteToWide(os::GetACP(), what());
}
