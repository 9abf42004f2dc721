// Helpers shared by the POSIX sources of the operating-system layer.
#pragma once

#include <string>
#include <string_view>

namespace os::detail {

// UTF-8 text case-folded to UTF-16 by os::FoldCase (ill-formed bytes kept
// as U+FFFD).
std::u16string FoldCase(std::string_view utf8);
// The same folding as UTF-8 bytes: a sort key compared with memcmp.
std::string FoldCaseKey(std::string_view utf8);
// Two names equal when case is ignored (os::FoldCase).
bool SameNameIgnoreCase(std::string_view a, std::string_view b);
// Windows name-mask rules, case-insensitive: '*' any run, '?' one
// character; '*' and '*.*' match every name; a mask ending in '.*' also
// matches the name without an extension, one ending in '.' a name that has
// no '.'.
bool MatchesNameMask(std::string_view name, std::string_view mask);
// Sets the last error from errno; returns false for chaining.
bool FailErrno(int err);
bool Fail(uint32_t code);

}  // namespace os::detail
