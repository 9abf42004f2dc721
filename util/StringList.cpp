/*
 * Keeps texts in a vector, either in the order given or sorted, and looks them up by one
 * comparison rule. While the sorted flag is set, Add and IndexOf rely on Find's binary search, so
 * the items must stay ordered by CompareStrings; Put and Insert are therefore refused, and a
 * change of case rule sorts again. Small overloads for each text width let one template body serve
 * both lists.
 */
#include "StringList.h"

#include <algorithm>

#include "Platform.h"
#include "Names.h"

namespace tavrin::text {

namespace {

std::u16string ToWide(const std::string &s) { return os::MultiByteToWide(os::GetACP(), s); }
// Wide text passes through by reference, so comparing wide lists makes no copies here.
const std::u16string &ToWide(const std::u16string &s) { return s; }

bool SameText(const std::string &a, const std::string &b) { return SameAnsiName(a, b); }
bool SameText(const std::u16string &a, const std::u16string &b) { return SameName(a, b); }

} // namespace

template <class S> int BasicStringList<S>::CompareStrings(const S &a, const S &b) const {
  if (caseSensitive_) return a < b ? -1 : (b < a ? 1 : 0);
  return CompareNames(ToWide(a), ToWide(b));
}

template <class S> bool BasicStringList<S>::SameStrings(const S &a, const S &b) const {
  return caseSensitive_ ? a == b : SameText(a, b);
}

template <class S> void BasicStringList<S>::CheckIndex(int32_t index, bool allowEnd) const {
  // allowEnd admits index == Count(), which lets Insert append; reading, replacing and deleting
  // need an existing item.
  if (index < 0 || index > Count() || (index == Count() && !allowEnd))
    throw StringListError("List index out of bounds (" + std::to_string(index) + ")");
}

template <class S> const S &BasicStringList<S>::Get(int32_t index) const {
  CheckIndex(index, false);
  return items_[static_cast<size_t>(index)];
}

template <class S> void BasicStringList<S>::Put(int32_t index, const S &s) {
  if (sorted_) throw StringListError("Operation not allowed on sorted list");
  CheckIndex(index, false);
  items_[static_cast<size_t>(index)] = s;
}

template <class S> int32_t BasicStringList<S>::Add(const S &s) {
  if (!sorted_) {
    items_.push_back(s);
    return Count() - 1;
  }
  int32_t index = 0;
  // Find sets index even when nothing matches. With kAccept the new text goes in front of its
  // equals, since index is the first of them.
  if (Find(s, index)) {
    if (duplicates_ == DuplicateMode::kIgnore) return -1;
    if (duplicates_ == DuplicateMode::kError) throw StringListError("String list does not allow duplicates");
  }
  items_.insert(items_.begin() + index, s);
  return index;
}

template <class S> void BasicStringList<S>::Insert(int32_t index, const S &s) {
  if (sorted_) throw StringListError("Operation not allowed on sorted list");
  CheckIndex(index, true);
  items_.insert(items_.begin() + index, s);
}

template <class S> void BasicStringList<S>::Delete(int32_t index) {
  CheckIndex(index, false);
  items_.erase(items_.begin() + index);
}

template <class S> int32_t BasicStringList<S>::IndexOf(const S &s) const {
  if (sorted_) {
    int32_t index = 0;
    return Find(s, index) ? index : -1;
  }
  for (int32_t i = 0; i < Count(); ++i)
    if (SameStrings(items_[static_cast<size_t>(i)], s)) return i;
  return -1;
}

template <class S> bool BasicStringList<S>::Find(const S &s, int32_t &index) const {
  // Binary search for the first item not below s.
  int32_t lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const int c = CompareStrings(items_[static_cast<size_t>(mid)], s);
    if (c < 0) {
      lo = mid + 1;
    } else {
      // The search goes on to the left after a match, so index ends at the first equal item:
      // looking for "b" in a, b, b, c probes 1, then 0, and gives 1.
      hi = mid - 1;
      if (c == 0) found = true;
    }
  }
  index = lo;
  return found;
}

template <class S> void BasicStringList<S>::Sort() {
  // A stable sort keeps texts that compare equal in their previous relative order.
  std::stable_sort(items_.begin(), items_.end(), [this](const S &a, const S &b) { return CompareStrings(a, b) < 0; });
}

template <class S> void BasicStringList<S>::SetSorted(bool value) {
  // Duplicates already in the list survive the sort, because the duplicate mode acts only in Add.
  if (value && !sorted_) Sort();
  sorted_ = value;
}

template <class S> void BasicStringList<S>::SetCaseSensitive(bool value) {
  caseSensitive_ = value;
  // The old order may not fit the new rule, and Find would then miss items.
  if (sorted_) Sort();
}

// The template bodies live here, so these two instantiations supply the code the header declares
// extern.
template class BasicStringList<std::string>;
template class BasicStringList<std::u16string>;

} // namespace tavrin::text
