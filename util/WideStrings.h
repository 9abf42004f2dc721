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

#include "Streams.h"
#include "Errors.h"
#include "StringList.h"

namespace tavrin::text {

// The tokenizer's result: after Tokenize both arrays hold count + 1
// elements; element 0 carries nothing, token i (1..count) starts at the
// 1-based position starts[i] and has lengths[i] (>= 1) code units.
struct TokenSpans {
  int32_t count = 0;
  std::vector<int32_t> starts;
  std::vector<int32_t> lengths;
};

// Negative, 0 or positive; the user's locale, case ignored. For sorting:
// whether two texts are the same is SameText's question.
int32_t CompareText(const std::u16string &A, const std::u16string &B);
// The same name (text::SameName of Names.h): equal after simple case folding.
bool SameText(const std::u16string &A, const std::u16string &B);
// 1-based position of the first SubText at or after StartIndex, or 0.
// An empty SubText never matches; U+0000 ends either text.
int32_t PosFrom(const std::u16string &SubText, const std::u16string &Text, int32_t StartIndex);
// Delimiter of one character: runs between its occurrences. Of several
// characters: the whole string (WholeDelimiter) or each character on its
// own. Empty: the whole text is one token. Empty tokens never appear.
int32_t Tokenize(const std::u16string &Text, const std::u16string &Delimiter, TokenSpans &Tokens, bool WholeDelimiter);
// The tokens as texts; Trim passes each through Trim() after cutting.
std::vector<std::u16string> Split(const std::u16string &Text, const std::u16string &Delimiter, bool WholeDelimiter,
                                  bool Trim);
// Appends the tokens between any of Delimiters to List. Trim drops
// leading and trailing codes below 33; without AllowDuplicates a token
// the list's IndexOf finds is skipped.
void SplitToList(const std::u16string &Text, const std::vector<char16_t> &Delimiters, WideStringList &List, bool Trim,
                 bool AllowDuplicates);
// Items StartIndex..EndIndex (0-based) joined by Separator. EndIndex at or
// beyond the count means the last item; a negative EndIndex counts back
// from the last item (-1 leaves the last one out).
std::u16string Join(const std::vector<std::u16string> &Items, const std::u16string &Separator, int32_t StartIndex,
                    int32_t EndIndex);
std::u16string JoinList(const WideStringList &List, char16_t Separator, int32_t StartIndex, int32_t EndIndex);
// Strips white space, separators, controls and format characters from
// both ends.
std::u16string Trim(const std::u16string &Text);
std::u16string CharsToString(const std::vector<char16_t> &Chars);

// A growable array of wide characters. Growing to N makes the capacity
// max(N, 2 * capacity + 2).
class WideStringBuffer {
public:
  explicit WideStringBuffer(int32_t initialCapacity = 16);
  WideStringBuffer &Append(const std::u16string &Text);
  WideStringBuffer &Append(char16_t C);
  std::u16string AsString() const;
  int32_t Capacity() const { return capacity_; }
  int32_t Length() const { return length_; }
  static std::u16string Concat(const std::u16string &A, const std::u16string &B);

private:
  void SetCapacity(int32_t n);
  int32_t capacity_ = 0;
  int32_t length_ = 0;
  std::vector<char16_t> data_;
};

} // namespace tavrin::text
