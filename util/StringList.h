// String lists: 8-bit and UTF-16 lists with sorting, duplicates control and
// lookups by the rule for "same name".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Errors.h"

namespace tavrin::text {

// What Add does with a text already present in a sorted list.
enum class DuplicateMode { kIgnore = 0, kAccept = 1, kError = 2 };

TAVRIN_EXCEPTION_CLASS(StringListError, Exception)

// A list of texts, optionally kept sorted. Unless CaseSensitive is set, two
// texts are the same when text::SameName (Names.h) says so, 8-bit texts read in
// the ANSI code page, and a sorted list keeps the order of text::CompareNames: the
// locale's order, with the same texts exactly the ties. Case-sensitive lists
// compare code units. IndexOf finds a text by that rule (binary search when
// sorted). A sorted list ignores duplicates by default; kError raises
// text::StringListError. Indexes are 0-based; an index out of range raises
// text::StringListError.
template <class S> class BasicStringList {
public:
  using StringType = S;

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  const S &Get(int32_t index) const;
  const S &operator[](int32_t index) const { return Get(index); }
  void Put(int32_t index, const S &s); // not allowed on a sorted list
  // Appends (or inserts at the sorted position); returns the index, or -1
  // when a sorted list ignored a duplicate.
  int32_t Add(const S &s);
  void Insert(int32_t index, const S &s); // not allowed on a sorted list
  void Delete(int32_t index);
  void Clear() { items_.clear(); }
  int32_t IndexOf(const S &s) const;
  // Sorted lists: true when found; Index is the position of the text or of
  // where it would be inserted.
  bool Find(const S &s, int32_t &index) const;
  void Sort();

  bool Sorted() const { return sorted_; }
  void SetSorted(bool value);
  bool CaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool value);
  DuplicateMode Duplicates() const { return duplicates_; }
  void SetDuplicates(DuplicateMode value) { duplicates_ = value; }

  const std::vector<S> &Items() const { return items_; }
  typename std::vector<S>::const_iterator begin() const { return items_.begin(); }
  typename std::vector<S>::const_iterator end() const { return items_.end(); }

  // Negative, 0 or positive, by the list's comparison.
  int CompareStrings(const S &a, const S &b) const;

private:
  bool SameStrings(const S &a, const S &b) const;
  void CheckIndex(int32_t index, bool allowEnd) const;
  std::vector<S> items_;
  bool sorted_ = false;
  bool caseSensitive_ = false;
  DuplicateMode duplicates_ = DuplicateMode::kIgnore;
};

using StringList = BasicStringList<std::string>;
using WideStringList = BasicStringList<std::u16string>;
extern template class BasicStringList<std::string>;
extern template class BasicStringList<std::u16string>;

} // namespace tavrin::text
