/*
 * Builds an exception's wide text from its virtual what(), read as ANSI.
 */
#include "Errors.h"

#include "Platform.h"

namespace tavrin {

std::u16string Exception::WideMessage() const { return os::MultiByteToWide(os::GetACP(), what()); }

} // namespace tavrin
