// Wide-string utilities: locale-aware ordering and same-text test, search
// from a start position, a tokenizer with three delimiter modes, splitting,
// joining and a Unicode-aware trim; and the growable wide buffer behind
// every concatenation of this unit.
//
// Texts are UTF-16 code units; positions are 1-based, lengths count code
// units.
#pragma once

#include <cstdint>
#include <vector>

#include "RuvClasses.h"
#include "RuvTypes.h"
#include "RuvStringList.h"

using TWideStringDynArray = std::vector<WideString>;
using TWideCharDynArray = std::vector<WideChar>;

// The tokenizer's result: after Tokenize both arrays hold count + 1
// elements; element 0 carries nothing, token i (1..count) starts at the
// 1-based position starts[i] and has lengths[i] (>= 1) code units.
struct TTokensData {
  int32_t count = 0;
  std::vector<int32_t> starts;
  std::vector<int32_t> lengths;
};

class TRuvWideStrUtil {
public:
  TRuvWideStrUtil() = delete;

  // Negative, 0 or positive; the user's locale, case ignored. For sorting:
  // whether two texts are the same is SameText's question.
  static int32_t CompareText(const WideString &A, const WideString &B);
  // The same name (SameName of RuvNames.h): equal after simple case folding.
  static bool SameText(const WideString &A, const WideString &B);
  // 1-based position of the first SubText at or after StartIndex, or 0.
  // An empty SubText never matches; U+0000 ends either text.
  static int32_t PosFrom(const WideString &SubText, const WideString &Text, int32_t StartIndex);
  // Delimiter of one character: runs between its occurrences. Of several
  // characters: the whole string (WholeDelimiter) or each character on its
  // own. Empty: the whole text is one token. Empty tokens never appear.
  static int32_t Tokenize(const WideString &Text, const WideString &Delimiter, TTokensData &Tokens,
                          bool WholeDelimiter);
  // The tokens as texts; Trim passes each through Trim() after cutting.
  static TWideStringDynArray Split(const WideString &Text, const WideString &Delimiter,
                                   bool WholeDelimiter, bool Trim);
  // Appends the tokens between any of Delimiters to List. Trim drops
  // leading and trailing codes below 33; without AllowDuplicates a token
  // the list's IndexOf finds is skipped.
  static void SplitToList(const WideString &Text, const TWideCharDynArray &Delimiters,
                          TWideStringList &List, bool Trim, bool AllowDuplicates);
  // Items StartIndex..EndIndex (0-based) joined by Separator. EndIndex at or
  // beyond the count means the last item; a negative EndIndex counts back
  // from the last item (-1 leaves the last one out).
  static WideString Join(const TWideStringDynArray &Items, const WideString &Separator,
                         int32_t StartIndex, int32_t EndIndex);
  static WideString JoinList(const TWideStringList &List, WideChar Separator, int32_t StartIndex,
                             int32_t EndIndex);
  // Strips white space, separators, controls and format characters from
  // both ends.
  static WideString Trim(const WideString &Text);
  static WideString CharsToString(const TWideCharDynArray &Chars);
};

// A growable array of wide characters. Growing to N makes the capacity
// max(N, 2 * capacity + 2).
class TRuvWideStringBuffer {
public:
  explicit TRuvWideStringBuffer(int32_t initialCapacity = 16);
  TRuvWideStringBuffer &Append(const WideString &Text);
  TRuvWideStringBuffer &Append(WideChar C);
  WideString AsString() const;
  int32_t Capacity() const { return FCapacity; }
  int32_t Length() const { return FLength; }
  static WideString Concat(const WideString &A, const WideString &B);

private:
  void SetCapacity(int32_t n);
  int32_t FCapacity = 0;
  int32_t FLength = 0;
  std::vector<WideChar> FData;
};
