/*
 * Cuts, searches, compares and joins UTF-16 texts. Tokenize does the cutting: it records 1-based
 * spans in a TokenSpans, and Split and SplitToList turn those spans into strings. Joined text
 * grows in a WideStringBuffer, whose used length is kept apart from its larger backing array until
 * AsString copies the used part out. Ordering and sameness are handed on to os::CompareText and
 * SameName.
 */
#include "WideStrings.h"

#include <algorithm>
#include <climits>

#include "Platform.h"
#include "Names.h"

namespace tavrin::text {

// ---- text::WideStringBuffer ----

WideStringBuffer::WideStringBuffer(int32_t initialCapacity) { SetCapacity(initialCapacity); }

void WideStringBuffer::SetCapacity(int32_t n) {
  // Computed in 64 bits because doubling a capacity above 2^30 would overflow int32_t. With
  // capacity 16 and 20 wanted, max(20, 34) gives 34; from the initial 0, a request for 16 gives
  // max(16, 2) = 16.
  const int64_t grown = std::max<int64_t>(n, 2 * static_cast<int64_t>(capacity_) + 2);
  capacity_ = static_cast<int32_t>(std::min<int64_t>(grown, INT32_MAX));
  // Keeps data_.size() equal to capacity_. The elements from length_ on are filler and not text.
  data_.resize(static_cast<size_t>(capacity_));
}

WideStringBuffer &WideStringBuffer::Append(const std::u16string &Text) {
  const auto k = static_cast<int32_t>(Text.size());
  if (k == 0) return *this;
  if (capacity_ - length_ < k) SetCapacity(length_ + k);
  std::copy(Text.begin(), Text.end(), data_.begin() + length_);
  length_ += k;
  return *this;
}

WideStringBuffer &WideStringBuffer::Append(char16_t C) { return Append(std::u16string(1, C)); }

// Takes length_ units, not data_.size(), or the zero filler would end up in the result.
std::u16string WideStringBuffer::AsString() const { return std::u16string(data_.data(), static_cast<size_t>(length_)); }

std::u16string WideStringBuffer::Concat(const std::u16string &A, const std::u16string &B) {
  // Sized for both parts at once, so neither Append has to grow the array.
  WideStringBuffer buffer(static_cast<int32_t>(A.size() + B.size()));
  buffer.Append(A).Append(B);
  return buffer.AsString();
}

// ---- text ----

int32_t CompareText(const std::u16string &A, const std::u16string &B) { return os::CompareText(A, B); }

bool SameText(const std::u16string &A, const std::u16string &B) { return SameName(A, B); }

int32_t PosFrom(const std::u16string &SubText, const std::u16string &Text, int32_t StartIndex) {
  const auto L = static_cast<int64_t>(Text.size());
  const auto M = static_cast<int64_t>(SubText.size());
  // The last place SubText can start is L - M + 1: for lengths 5 and 2 that is 4, so StartIndex 5
  // gives 0. The lengths are signed so that a SubText longer than Text makes this zero or negative
  // instead of wrapping.
  if (L - M + 1 < StartIndex) return 0;
  // U+0000 ends either text.
  const std::u16string_view text(Text.c_str());
  const std::u16string_view sub(SubText.c_str());
  if (sub.empty()) return 0;
  // Turns the 1-based start into an offset; a StartIndex of 1 or less searches from the beginning.
  const size_t from = StartIndex > 1 ? static_cast<size_t>(StartIndex - 1) : 0;
  if (from >= text.size()) return 0;
  const size_t pos = text.find(sub, from);
  return pos == std::u16string_view::npos ? 0 : static_cast<int32_t>(pos + 1);
}

int32_t Tokenize(const std::u16string &Text, const std::u16string &Delimiter, TokenSpans &Tokens, bool WholeDelimiter) {
  const auto L = static_cast<int32_t>(Text.size());
  const auto D = static_cast<int32_t>(Delimiter.size());
  Tokens.count = 0;
  // Tokens are never empty, so there are at most L of them; the extra element is the unused one at
  // index 0.
  Tokens.starts.assign(static_cast<size_t>(L) + 1, 0);
  Tokens.lengths.assign(static_cast<size_t>(L) + 1, 0);
  auto add = [&Tokens](int32_t start, int32_t length) {
    ++Tokens.count;
    Tokens.starts[static_cast<size_t>(Tokens.count)] = start;
    Tokens.lengths[static_cast<size_t>(Tokens.count)] = length;
  };
  if (L == 0) {
    // nothing
  } else if (D == 0) {
    add(1, L);
  } else if (D >= 2 && WholeDelimiter) {
    // The variable a is the first position after the last delimiter. For "a--b" cut at "--": c = 2
    // adds (1, 1), a becomes 4, and the code after the loop adds (4, 1). When c equals a, nothing
    // lies between two delimiters and no token is added.
    int32_t a = 1;
    for (;;) {
      const int32_t c = PosFrom(Delimiter, Text, a);
      if (c == 0) break;
      if (c > a) add(a, c - a);
      a = c + D;
    }
    if (a <= L) add(a, L - a + 1);
  } else {
    // Every character of Delimiter delimits on its own.
    int32_t start = 0; // 1-based start of the current run, 0 outside one
    // For "a,,b" cut at ",": i = 2 closes the run (1, 1), i = 3 finds no open run, i = 4 opens
    // one.
    for (int32_t i = 1; i <= L; ++i) {
      const bool delimiter = Delimiter.find(Text[static_cast<size_t>(i - 1)]) != std::u16string::npos;
      if (delimiter) {
        if (start != 0) add(start, i - start);
        start = 0;
      } else if (start == 0) {
        start = i;
      }
    }
    // A run that reaches the end of the text has met no delimiter to close it.
    if (start != 0) add(start, L - start + 1);
  }
  Tokens.starts.resize(static_cast<size_t>(Tokens.count) + 1);
  Tokens.lengths.resize(static_cast<size_t>(Tokens.count) + 1);
  return Tokens.count;
}

std::vector<std::u16string> Split(const std::u16string &Text, const std::u16string &Delimiter, bool WholeDelimiter,
                                  bool Trim) {
  TokenSpans tokens;
  Tokenize(Text, Delimiter, tokens, WholeDelimiter);
  std::vector<std::u16string> result(static_cast<size_t>(tokens.count));
  for (int32_t i = 1; i <= tokens.count; ++i) {
    std::u16string token = Text.substr(static_cast<size_t>(tokens.starts[static_cast<size_t>(i)] - 1),
                                       static_cast<size_t>(tokens.lengths[static_cast<size_t>(i)]));
    // The bool parameter Trim hides the function, hence text::Trim. A token that trims to nothing
    // keeps its place as an empty string.
    result[static_cast<size_t>(i - 1)] = Trim ? text::Trim(token) : std::move(token);
  }
  return result;
}

void SplitToList(const std::u16string &Text, const std::vector<char16_t> &Delimiters, WideStringList &List, bool Trim,
                 bool AllowDuplicates) {
  TokenSpans tokens;
  Tokenize(Text, Delimiters.empty() ? std::u16string() : CharsToString(Delimiters), tokens, false);
  for (int32_t i = 1; i <= tokens.count; ++i) {
    std::u16string token = Text.substr(static_cast<size_t>(tokens.starts[static_cast<size_t>(i)] - 1),
                                       static_cast<size_t>(tokens.lengths[static_cast<size_t>(i)]));
    if (Trim) {
      size_t b = 0, e = token.size();
      while (b < e && token[b] < 33) ++b;
      while (e > b && token[e - 1] < 33) --e;
      token = token.substr(b, e - b);
    }
    // Tested after trimming, so "a, a" cut at a comma adds "a" once.
    if (AllowDuplicates || List.IndexOf(token) < 0) List.Add(token);
  }
}

namespace {

// EndIndex clamped as Join and JoinList clamp it.
int32_t ClampEnd(int32_t count, int32_t endIndex) {
  // With three items, an endIndex of 5 gives 2, -1 gives 1, and -3 gives -1, which keeps the
  // callers' loops from running.
  const int32_t high = count - 1;
  if (endIndex >= count) return high;
  if (endIndex < 0) return high + endIndex;
  return endIndex;
}

} // namespace

std::u16string Join(const std::vector<std::u16string> &Items, const std::u16string &Separator, int32_t StartIndex,
                    int32_t EndIndex) {
  const int32_t last = ClampEnd(static_cast<int32_t>(Items.size()), EndIndex);
  WideStringBuffer buffer;
  for (int32_t i = std::max(StartIndex, 0); i <= last; ++i) {
    buffer.Append(Items[static_cast<size_t>(i)]);
    // Decided by position, not by content, so an empty item keeps its separator: "a", "", "b" give
    // "a,,b".
    if (i != last) buffer.Append(Separator);
  }
  return buffer.AsString();
}

std::u16string JoinList(const WideStringList &List, char16_t Separator, int32_t StartIndex, int32_t EndIndex) {
  const int32_t last = ClampEnd(List.Count(), EndIndex);
  WideStringBuffer buffer;
  for (int32_t i = std::max(StartIndex, 0); i <= last; ++i) {
    buffer.Append(List[i]);
    if (i != last) buffer.Append(Separator);
  }
  return buffer.AsString();
}

std::u16string Trim(const std::u16string &Text) {
  size_t b = 0, e = Text.size();
  while (b < e && os::IsBlankCharacter(Text[b])) ++b;
  while (e > b && os::IsBlankCharacter(Text[e - 1])) --e;
  // For a text of blanks alone, b and e both equal its size, and substr returns an empty string
  // there.
  return Text.substr(b, e - b);
}

std::u16string CharsToString(const std::vector<char16_t> &Chars) { return std::u16string(Chars.begin(), Chars.end()); }

} // namespace tavrin::text
