// Rules of names that are the same on every system (NameRules.cpp), over
// the case folding each system's layer gives.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Platform.h"

namespace tavrin::os::detail {

// UTF-8 text case-folded to UTF-16 by os::FoldCase (ill-formed bytes kept
// as U+FFFD); each system's own.
std::u16string FoldCase(std::string_view utf8);
// The same folding as UTF-8 bytes: a sort key compared with memcmp.
std::string FoldCaseKey(std::string_view utf8);

// Windows name-mask rules, case-insensitive: '*' any run, '?' one
// character; '*' and '*.*' match every name; a mask ending in '.*' also
// matches the name without an extension, one ending in '.' a name that has
// no '.'. (The long names' rules: Windows' own matching also matches short
// 8.3 names, which differ between file systems.)
bool MatchesNameMask(std::string_view name, std::string_view mask);
// A folder's listing as Windows gives it: '.' and '..' first, then the
// names in an order that ignores case, byte order breaking ties.
void SortListing(std::vector<FindData> &entries);

} // namespace tavrin::os::detail
