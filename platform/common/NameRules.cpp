// Rules of names that are the same on every system: Windows name masks
// and the order of a folder's listing. Each system's layer gives the case
// folding (detail::FoldCase, detail::FoldCaseKey).
#include "NameRules.h"

#include <algorithm>
#include <cstdint>

namespace tavrin::os::detail {

namespace {

bool Glob(std::u16string_view name, std::u16string_view mask) {
  size_t n = 0, m = 0, starM = std::u16string_view::npos, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == u'?' || mask[m] == name[n])) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == u'*') {
      starM = m++;
      starN = n;
    } else if (starM != std::u16string_view::npos) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == u'*') ++m;
  return m == mask.size();
}

} // namespace

bool MatchesNameMask(std::string_view name, std::string_view mask) {
  if (mask == "*" || mask == "*.*") return true;
  const std::u16string n = FoldCase(name), k = FoldCase(mask);
  if (Glob(n, k)) return true;
  if (k.size() >= 2 && k.compare(k.size() - 2, 2, u".*") == 0 &&
      Glob(n, std::u16string_view(k).substr(0, k.size() - 2)))
    return true;
  if (!k.empty() && k.back() == u'.' && n.find(u'.') == std::u16string::npos &&
      Glob(n, std::u16string_view(k).substr(0, k.size() - 1)))
    return true;
  return false;
}

// Windows lists '.' and '..' first, then names in an order that ignores
// case; byte order breaks ties so that the listing is deterministic. The
// folded key of each name is computed once, before sorting.
void SortListing(std::vector<FindData> &entries) {
  struct Key {
    int Rank;
    std::string Folded;
  };
  std::vector<Key> keys;
  keys.reserve(entries.size());
  for (const FindData &e : entries)
    keys.push_back({e.Name == "." ? 0 : e.Name == ".." ? 1 : 2, detail::FoldCaseKey(e.Name)});
  // Sorting small indices moves no strings.
  std::vector<uint32_t> order(keys.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  std::sort(order.begin(), order.end(), [&](uint32_t ia, uint32_t ib) {
    const Key &a = keys[ia], &b = keys[ib];
    if (a.Rank != b.Rank) return a.Rank < b.Rank;
    if (const int c = a.Folded.compare(b.Folded); c != 0) return c < 0;
    return entries[ia].Name < entries[ib].Name;
  });
  std::vector<FindData> sorted;
  sorted.reserve(entries.size());
  for (const uint32_t i : order) sorted.push_back(std::move(entries[i]));
  entries.swap(sorted);
}

} // namespace tavrin::os::detail
