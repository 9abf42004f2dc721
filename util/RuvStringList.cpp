/*
 * Keeps a list of 8-bit or wide strings, optionally sorted, from one template. While sorted, Add
 * and IndexOf both rely on the binary search in Find, so the items must stay in the order of
 * CompareStrings. That is why writes at a chosen index are refused then, and why changing the case
 * rule sorts again. An unsorted list appends and searches linearly, and does not apply the
 * duplicates rule.
 */
#include "RuvStringList.h"

#include <algorithm>

#include "Platform.h"
#include "RuvNames.h"

namespace {

WideString ToWide(const AnsiString &s) { return os::MultiByteToWide(os::GetACP(), s); }
const WideString &ToWide(const WideString &s) { return s; }

bool SameText(const AnsiString &a, const AnsiString &b) { return SameAnsiName(a, b); }
bool SameText(const WideString &a, const WideString &b) { return SameName(a, b); }

}  // namespace

template <class S>
int TStringListT<S>::CompareStrings(const S &a, const S &b) const {
  if (FCaseSensitive) return a < b ? -1 : (b < a ? 1 : 0);
  return CompareNames(ToWide(a), ToWide(b));
}

template <class S>
bool TStringListT<S>::SameStrings(const S &a, const S &b) const {
  return FCaseSensitive ? a == b : SameText(a, b);
}

template <class S>
void TStringListT<S>::CheckIndex(int32_t index, bool allowEnd) const {
  // The index just past the end is valid for inserting only: with 3 items Insert takes 0 to 3, Get
  // 0 to 2.
  if (index < 0 || index > Count() || (index == Count() && !allowEnd))
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

template <class S>
const S &TStringListT<S>::Get(int32_t index) const {
  CheckIndex(index, false);
  return FItems[static_cast<size_t>(index)];
}

template <class S>
void TStringListT<S>::Put(int32_t index, const S &s) {
  if (FSorted) throw EStringListError("Operation not allowed on sorted list");
  CheckIndex(index, false);
  FItems[static_cast<size_t>(index)] = s;
}

template <class S>
int32_t TStringListT<S>::Add(const S &s) {
  if (!FSorted) {
    FItems.push_back(s);
    return Count() - 1;
  }
  int32_t index = 0;
  if (Find(s, index)) {
    if (FDuplicates == dupIgnore) return -1;
    if (FDuplicates == dupError) throw EStringListError("String list does not allow duplicates");
  }
  // Find returned the first item not below s, so a permitted duplicate goes in front of its
  // equals.
  FItems.insert(FItems.begin() + index, s);
  return index;
}

template <class S>
void TStringListT<S>::Insert(int32_t index, const S &s) {
  if (FSorted) throw EStringListError("Operation not allowed on sorted list");
  CheckIndex(index, true);
  FItems.insert(FItems.begin() + index, s);
}

template <class S>
void TStringListT<S>::Delete(int32_t index) {
  CheckIndex(index, false);
  FItems.erase(FItems.begin() + index);
}

template <class S>
int32_t TStringListT<S>::IndexOf(const S &s) const {
  if (FSorted) {
    int32_t index = 0;
    return Find(s, index) ? index : -1;
  }
  for (int32_t i = 0; i < Count(); ++i)
    if (SameStrings(FItems[static_cast<size_t>(i)], s)) return i;
  return -1;
}

template <class S>
bool TStringListT<S>::Find(const S &s, int32_t &index) const {
  // Binary search for the first item not below s.
  int32_t lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const int c = CompareStrings(FItems[static_cast<size_t>(mid)], s);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      // A hit does not end the search, so that lo settles on the first of several equals. Looking
      // for b in a, b, b, c probes 1, then 0, and ends with index 1.
      if (c == 0) found = true;
    }
  }
  index = lo;
  return found;
}

template <class S>
void TStringListT<S>::Sort() {
  std::stable_sort(FItems.begin(), FItems.end(),
                   [this](const S &a, const S &b) { return CompareStrings(a, b) < 0; });
}

template <class S>
void TStringListT<S>::SetSorted(bool value) {
  // Duplicates already in the list survive the sorting.
  if (value && !FSorted) Sort();
  FSorted = value;
}

template <class S>
void TStringListT<S>::SetCaseSensitive(bool value) {
  FCaseSensitive = value;
  if (FSorted) Sort();
}

// The template bodies are in this source file, so other units can link only against the types
// instantiated here.
template class TStringListT<AnsiString>;
template class TStringListT<WideString>;
