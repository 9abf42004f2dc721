// 8-bit string utilities: replace-all, joining with one delimiter, ANSI/OEM
// conversion, splitting into a string list and wildcard matching; and the
// growable byte buffer behind every concatenation of 8-bit texts.
#pragma once

#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "Streams.h"
#include "AppError.h"
#include "Errors.h"
#include "StringList.h"

namespace tavrin::text {

TAVRIN_EXCEPTION_CLASS(StringError, AppError)
TAVRIN_EXCEPTION_CLASS(StringBufferError, StringError)

// A set of 8-bit characters, passed by value: text::CharSet{',', ';'}.
class CharSet {
public:
  CharSet() = default;
  CharSet(std::initializer_list<char> chars) {
    for (char c : chars) Include(c);
  }
  void Include(char c) { bits_.set(static_cast<unsigned char>(c)); }
  bool Contains(char c) const { return bits_.test(static_cast<unsigned char>(c)); }
  bool Empty() const { return bits_.none(); }

private:
  std::bitset<256> bits_;
};

// Every occurrence of Pattern, left to right, no overlap, no rescan of
// the inserted text. IgnoreCase folds through the fixed code page 1251
// upper-case table. An empty Pattern leaves Source unchanged.
std::string Replace(const std::string &Source, const std::string &Pattern, const std::string &Replacement,
                    bool IgnoreCase);
// First and Second with exactly one Delimiter between them ('\x' for an
// empty First, the Delimiter alone for two empty texts).
std::string ConcatDelimited(const std::string &First, const std::string &Second, char Delimiter);
bool LastCharIn(const std::string &Text, CharSet Chars);
bool SameStr(const std::string &A, const std::string &B);
// Between the ANSI and the OEM code page, byte for byte (same length).
std::string CharToOem(const std::string &Text);
std::string OemToChar(const std::string &Text);
// Appends the pieces between any of Delimiters to List. Trim drops
// leading and trailing codes up to 32; empty pieces only with
// IncludeEmpty; without AllowDuplicates a piece the list's IndexOf finds
// is skipped.
void SplitToList(const std::string &Text, CharSet Delimiters, StringList &List, bool Trim, bool AllowDuplicates,
                 bool IncludeEmpty);
// Pattern against the whole Text: AnyChar is one character, AnyRun any
// run (also none), everything else itself.
bool MatchesWildcard(const std::string &Text, const std::string &Pattern, char AnyChar, char AnyRun);
// The code page 1251 upper-case table: a-z and the Cyrillic letters to
// capitals, every other byte to itself.
char UpCase1251(char C);

// A growable byte array. Growing to N makes the capacity
// max(N, 2 * capacity + 2).
class StringBuffer {
public:
  explicit StringBuffer(int32_t initialCapacity = 16);
  StringBuffer &Append(const std::string &Text);
  // Count <= 0: up to the terminating zero.
  StringBuffer &Append(const char *Chars, int32_t Count);
  StringBuffer &Append(char C);
  // The byte at the 1-based Index; beyond the length raises text::StringBufferError.
  char getChar(uint32_t Index) const;
  std::string AsString() const;
  int32_t Capacity() const { return capacity_; }
  int32_t Length() const { return length_; }
  static std::string Concat(const std::string &A, const std::string &B);

private:
  void SetCapacity(int32_t n);
  int32_t capacity_ = 0;
  int32_t length_ = 0;
  std::vector<char> data_;
};

} // namespace tavrin::text
