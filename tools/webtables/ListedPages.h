// The page numbers besides the Windows ones that the CodePage setting may
// name, as far as the build's converters can list them.
#pragma once

#include <vector>

namespace webtables {

std::vector<int> ListedPages();

} // namespace webtables
