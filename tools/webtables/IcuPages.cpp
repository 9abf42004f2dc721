// The IBM pages the converter library (ICU) lists.
#include <unicode/ucnv.h>

#include <string>

#include "ListedPages.h"

namespace webtables {

std::vector<int> ListedPages() {
  std::vector<int> pages;
  for (int32_t i = 0; i < ucnv_countAvailable(); ++i) {
    const char *converter = ucnv_getAvailableName(i);
    UErrorCode status = U_ZERO_ERROR;
    const uint16_t aliases = ucnv_countAliases(converter, &status);
    for (uint16_t a = 0; U_SUCCESS(status) && a < aliases; ++a) {
      const std::string name = ucnv_getAlias(converter, a, &status);
      // Takes "ibm-" plus one to five digits, so "ibm-437" gives 437 and "ibm-37x" is passed over;
      // at most five digits keep std::stoi within int.
      if (U_SUCCESS(status) && name.size() > 4 && name.size() < 10 && name.compare(0, 4, "ibm-") == 0 &&
          name.find_first_not_of("0123456789", 4) == std::string::npos)
        pages.push_back(std::stoi(name.substr(4)));
    }
  }
  // Several aliases can give the same number; CandidatePages sorts the list and removes the
  // duplicates.
  return pages;
}

} // namespace webtables
