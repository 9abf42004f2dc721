// Builds without a converter library that lists its pages: every number a
// page may have; which of them the system converts is measured.
#include "ListedPages.h"

namespace webtables {

std::vector<int> ListedPages() {
  std::vector<int> pages;
  for (int cp = 1; cp < 65536; ++cp) pages.push_back(cp);
  return pages;
}

} // namespace webtables
