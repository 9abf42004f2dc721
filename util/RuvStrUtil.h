// 8-bit string utilities: replace-all, joining with one delimiter, ANSI/OEM
// conversion, splitting into a string list and wildcard matching; and the
// growable byte buffer behind every concatenation of 8-bit texts.
#pragma once

#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "RuvClasses.h"
#include "RuvExcUtil.h"
#include "RuvTypes.h"
#include "RuvStringList.h"

TAVRIN_EXCEPTION_CLASS(ERuvStrUtil, ERuvError)
TAVRIN_EXCEPTION_CLASS(ERuvStringBuffer, ERuvStrUtil)

// A set of 8-bit characters, passed by value: TCharSet{',', ';'}.
class TCharSet {
public:
  TCharSet() = default;
  TCharSet(std::initializer_list<char> chars) {
    for (char c : chars) Include(c);
  }
  void Include(char c) { FBits.set(static_cast<unsigned char>(c)); }
  bool Contains(char c) const { return FBits.test(static_cast<unsigned char>(c)); }
  bool Empty() const { return FBits.none(); }

private:
  std::bitset<256> FBits;
};

class TRuvStrUtil {
public:
  TRuvStrUtil() = delete;

  // Every occurrence of Pattern, left to right, no overlap, no rescan of
  // the inserted text. IgnoreCase folds through the fixed code page 1251
  // upper-case table. An empty Pattern leaves Source unchanged.
  static AnsiString Replace(const AnsiString &Source, const AnsiString &Pattern,
                            const AnsiString &Replacement, bool IgnoreCase);
  // First and Second with exactly one Delimiter between them ('\x' for an
  // empty First, the Delimiter alone for two empty texts).
  static AnsiString ConcatDelimited(const AnsiString &First, const AnsiString &Second, char Delimiter);
  static bool LastCharIn(const AnsiString &Text, TCharSet Chars);
  static bool SameStr(const AnsiString &A, const AnsiString &B);
  // Between the ANSI and the OEM code page, byte for byte (same length).
  static AnsiString CharToOem(const AnsiString &Text);
  static AnsiString OemToChar(const AnsiString &Text);
  // Appends the pieces between any of Delimiters to List. Trim drops
  // leading and trailing codes up to 32; empty pieces only with
  // IncludeEmpty; without AllowDuplicates a piece the list's IndexOf finds
  // is skipped.
  static void SplitToList(const AnsiString &Text, TCharSet Delimiters, TStringList &List, bool Trim,
                          bool AllowDuplicates, bool IncludeEmpty);
  // Pattern against the whole Text: AnyChar is one character, AnyRun any
  // run (also none), everything else itself.
  static bool MatchesWildcard(const AnsiString &Text, const AnsiString &Pattern, char AnyChar, char AnyRun);
  // The code page 1251 upper-case table: a-z and the Cyrillic letters to
  // capitals, every other byte to itself.
  static char UpCase1251(char C);
};

// A growable byte array. Growing to N makes the capacity
// max(N, 2 * capacity + 2).
class TRuvStringBuffer {
public:
  explicit TRuvStringBuffer(int32_t initialCapacity = 16);
  TRuvStringBuffer &Append(const AnsiString &Text);
  // Count <= 0: up to the terminating zero.
  TRuvStringBuffer &Append(const char *Chars, int32_t Count);
  TRuvStringBuffer &Append(char C);
  // The byte at the 1-based Index; beyond the length raises ERuvStringBuffer.
  char getChar(uint32_t Index) const;
  AnsiString AsString() const;
  int32_t Capacity() const { return FCapacity; }
  int32_t Length() const { return FLength; }
  static AnsiString Concat(const AnsiString &A, const AnsiString &B);

private:
  void SetCapacity(int32_t n);
  int32_t FCapacity = 0;
  int32_t FLength = 0;
  std::vector<char> FData;
};
