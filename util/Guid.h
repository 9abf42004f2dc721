// GUID texts: a new identifier from the system's generator and the text
// forms of an identifier.
#pragma once

#include "Platform.h"
#include "Errors.h"

namespace tavrin::text {

// A new GUID from the system's generator, as GuidToString gives it with
// the same options.
std::string CreateGuidString(bool Plain = false, bool Reversed = false);

// Plain off: the registry form, 38 characters, braces around five groups
// of 8, 4, 4, 4 and 12 upper-case hexadecimal digits joined by hyphens;
// Reversed has no effect then.
// Plain on: the 32 digits alone, the groups in their usual order, or with
// Reversed in reverse group order (the 12-digit group first, the 8-digit
// group last), each group's digits unchanged.
std::string GuidToString(const os::Guid &Guid, bool Plain = false, bool Reversed = false);

} // namespace tavrin::text
