/*
 * Builds, converts, splits and matches 8-bit strings byte by byte. StringBuffer is the growable
 * store behind Replace, ConcatDelimited and Concat, which append pieces and take the result with
 * AsString. Case folding uses a table fixed at compile time, while conversion between the ANSI and
 * OEM pages uses tables made on first need and shared by all threads under a lock.
 */
#include "Strings.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <mutex>

#include "Platform.h"

namespace tavrin::text {

// ---- text::StringBuffer ----

StringBuffer::StringBuffer(int32_t initialCapacity) { SetCapacity(initialCapacity); }

void StringBuffer::SetCapacity(int32_t n) {
  // At least doubling keeps the number of reallocations low: a capacity of 16 that needs 17
  // becomes 34. The sum is formed in 64 bits so that it cannot overflow before being capped.
  const int64_t grown = std::max<int64_t>(n, 2 * static_cast<int64_t>(capacity_) + 2);
  capacity_ = static_cast<int32_t>(std::min<int64_t>(grown, INT32_MAX));
  data_.resize(static_cast<size_t>(capacity_));
}

StringBuffer &StringBuffer::Append(const char *Chars, int32_t Count) {
  if (!Chars) return *this;
  // A Count of 0 or less means that Chars is NUL-terminated and gets measured; a positive Count
  // also carries embedded NULs.
  const int32_t k = Count > 0 ? Count : static_cast<int32_t>(std::strlen(Chars));
  if (k == 0) return *this;
  if (capacity_ - length_ < k) SetCapacity(length_ + k);
  std::memcpy(data_.data() + length_, Chars, static_cast<size_t>(k));
  length_ += k;
  return *this;
}

StringBuffer &StringBuffer::Append(const std::string &Text) {
  if (Text.empty()) return *this;
  return Append(Text.data(), static_cast<int32_t>(Text.size()));
}

StringBuffer &StringBuffer::Append(char C) { return Append(&C, 1); }

char StringBuffer::getChar(uint32_t Index) const {
  // Index is 1-based, so 0 is invalid and Length() addresses the last character.
  if (Index == 0 || Index > static_cast<uint32_t>(length_))
    throw StringBufferError(u"%s.%s(): Invalid index (%d)",
                            {"TRuvStringBuffer", "getChar", static_cast<int32_t>(Index)});
  return data_[Index - 1];
}

std::string StringBuffer::AsString() const { return std::string(data_.data(), static_cast<size_t>(length_)); }

std::string StringBuffer::Concat(const std::string &A, const std::string &B) {
  // Reserving both lengths up front spares the two appends a reallocation.
  StringBuffer buffer(static_cast<int32_t>(A.size() + B.size()));
  buffer.Append(A).Append(B);
  return buffer.AsString();
}

// ---- text ----

namespace {

// Code page 1251: Latin a-z and every Cyrillic small letter to its capital.
constexpr std::array<unsigned char, 256> MakeUpper1251() {
  std::array<unsigned char, 256> t{};
  for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = static_cast<unsigned char>(i);
  for (int c = 'a'; c <= 'z'; ++c) t[static_cast<size_t>(c)] = static_cast<unsigned char>(c - 32);
  for (int c = 0xE0; c <= 0xFF; ++c) t[static_cast<size_t>(c)] = static_cast<unsigned char>(c - 32);
  // Pairs of small letter and capital whose distance is not 32, which the two loops above
  // therefore cannot produce.
  const unsigned char pairs[][2] = {{0x90, 0x80}, {0x83, 0x81}, {0x9A, 0x8A}, {0x9C, 0x8C}, {0x9D, 0x8D},
                                    {0x9E, 0x8E}, {0x9F, 0x8F}, {0xA2, 0xA1}, {0xBC, 0xA3}, {0xB4, 0xA5},
                                    {0xB8, 0xA8}, {0xBA, 0xAA}, {0xBF, 0xAF}, {0xB3, 0xB2}, {0xBE, 0xBD}};
  for (const auto &p : pairs) t[p[0]] = p[1];
  return t;
}

constexpr std::array<unsigned char, 256> Upper1251 = MakeUpper1251();

// Byte-for-byte table from one code page to another; a byte without a
// single-byte counterpart becomes '?'.
std::array<char, 256> MakeTable(int from, int to) {
  std::array<char, 256> t{};
  for (int i = 0; i < 256; ++i) {
    const char byte = static_cast<char>(i);
    const std::string out = os::WideToMultiByte(to, os::MultiByteToWide(from, std::string_view(&byte, 1)));
    // One byte in always gives one byte out, which lets ConvertBytes size its result by the input.
    t[static_cast<size_t>(i)] = out.size() == 1 ? out[0] : '?';
  }
  return t;
}

std::string ConvertBytes(const std::string &text, int from, int to) {
  if (from == to || text.empty()) return text;
  struct Cached {
    int From = 0, To = 0;
    std::array<char, 256> Table{};
  };
  static std::mutex lock;
  static std::vector<Cached> cache;
  std::array<char, 256> table;
  {
    std::lock_guard<std::mutex> guard(lock);
    auto it = std::find_if(cache.begin(), cache.end(), [&](const Cached &c) { return c.From == from && c.To == to; });
    if (it == cache.end()) {
      cache.push_back({from, to, MakeTable(from, to)});
      it = cache.end() - 1;
    }
    // The table is copied under the lock because a later push_back may move the cache's elements;
    // the conversion itself then runs unlocked.
    table = it->Table;
  }
  std::string out(text.size(), '\0');
  // The cast matters: where char is signed, bytes from 0x80 up would give a negative index.
  for (size_t i = 0; i < text.size(); ++i) out[i] = table[static_cast<unsigned char>(text[i])];
  return out;
}

} // namespace

char UpCase1251(char C) { return static_cast<char>(Upper1251[static_cast<unsigned char>(C)]); }

std::string Replace(const std::string &Source, const std::string &Pattern, const std::string &Replacement,
                    bool IgnoreCase) {
  const auto fold = [IgnoreCase](char c) { return IgnoreCase ? UpCase1251(c) : c; };
  // One character for one character keeps the length, so the copy is changed in place without a
  // buffer.
  if (Pattern.size() == 1 && Replacement.size() == 1) {
    std::string out = Source;
    const char p = fold(Pattern[0]);
    for (char &c : out)
      if (fold(c) == p) c = Replacement[0];
    return out;
  }
  // The length test also protects the unsigned subtraction for last, which would wrap if Pattern
  // were longer than Source.
  if (Pattern.empty() || Source.size() < Pattern.size()) return Source;
  StringBuffer buffer(static_cast<int32_t>(Source.size()));
  size_t i = 0;
  const size_t last = Source.size() - Pattern.size();
  while (i <= last) {
    size_t k = 0;
    while (k < Pattern.size() && fold(Source[i + k]) == fold(Pattern[k])) ++k;
    if (k == Pattern.size()) {
      buffer.Append(Replacement);
      // Going on behind the match means matches never overlap and inserted text is not searched
      // again: "aa" to "b" turns "aaa" into "ba".
      i += Pattern.size();
    } else {
      buffer.Append(Source[i]);
      ++i;
    }
  }
  // Adds the tail that is too short to hold another match.
  if (i < Source.size()) buffer.Append(Source.data() + i, static_cast<int32_t>(Source.size() - i));
  return buffer.AsString();
}

// Joins with exactly one delimiter at the seam if each side brings at most one: "a/" and "/b" give
// "a/b". An empty First counts as a bare delimiter, so "" and "b" give "/b"; an empty Second adds
// nothing.
std::string ConcatDelimited(const std::string &First, const std::string &Second, char Delimiter) {
  StringBuffer buffer;
  if (!First.empty())
    buffer.Append(First);
  else
    buffer.Append(Delimiter);
  if (!Second.empty()) {
    // The buffer holds at least one character by now, so the 1-based index is valid.
    if (buffer.getChar(static_cast<uint32_t>(buffer.Length())) != Delimiter) buffer.Append(Delimiter);
    if (Second[0] == Delimiter)
      buffer.Append(Second.data() + 1, static_cast<int32_t>(Second.size() - 1));
    else
      buffer.Append(Second);
  }
  return buffer.AsString();
}

bool LastCharIn(const std::string &Text, CharSet Chars) { return !Text.empty() && Chars.Contains(Text.back()); }

bool SameStr(const std::string &A, const std::string &B) { return A == B; }

std::string CharToOem(const std::string &Text) { return ConvertBytes(Text, os::GetACP(), os::GetOEMCP()); }

std::string OemToChar(const std::string &Text) { return ConvertBytes(Text, os::GetOEMCP(), os::GetACP()); }

void SplitToList(const std::string &Text, CharSet Delimiters, StringList &List, bool Trim, bool AllowDuplicates,
                 bool IncludeEmpty) {
  if (Text.empty()) return;
  const auto pass = [&](size_t start, size_t length) {
    // Emptiness is judged before trimming, so a piece of blanks alone is added as an empty text
    // even without IncludeEmpty.
    if (length == 0 && !IncludeEmpty) return;
    std::string piece = Text.substr(start, length);
    if (Trim) {
      size_t b = 0, e = piece.size();
      while (b < e && static_cast<unsigned char>(piece[b]) <= 32) ++b;
      while (e > b && static_cast<unsigned char>(piece[e - 1]) <= 32) --e;
      piece = piece.substr(b, e - b);
    }
    // The check uses the list's own comparison rule and also finds items that were there before
    // the call.
    if (AllowDuplicates || List.IndexOf(piece) < 0) List.Add(piece);
  };
  if (Delimiters.Empty()) {
    pass(0, Text.size());
    return;
  }
  size_t start = 0;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Delimiters.Contains(Text[i])) {
      pass(start, i - start);
      start = i + 1;
    }
  }
  // The piece behind the last delimiter: with IncludeEmpty, "a,,b," split at commas yields "a",
  // "", "b" and "".
  pass(start, Text.size() - start);
}

bool MatchesWildcard(const std::string &Text, const std::string &Pattern, char AnyChar, char AnyRun) {
  // An empty text matches only an empty pattern, so a pattern of just AnyRun does not match it.
  if (Pattern.empty() || Text.empty()) return Pattern.empty() && Text.empty();
  size_t t = 0, p = 0, starP = std::string::npos, starT = 0;
  while (t < Text.size()) {
    // AnyRun is tested before the literal comparison, so it acts as a wildcard even where the text
    // holds the same character. The run starts out empty, and its place is noted for a later
    // retry.
    if (p < Pattern.size() && Pattern[p] == AnyRun) {
      starP = p++;
      starT = t;
    } else if (p < Pattern.size() && (Pattern[p] == AnyChar || Pattern[p] == Text[t])) {
      ++p;
      ++t;
    } else if (starP != std::string::npos) {
      // On a mismatch the latest run takes one more character and matching resumes behind it. With
      // '*' as AnyRun, "a*bd" on "abcbd" first tries the b at index 1, fails at c, and succeeds
      // from the b at index 3.
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < Pattern.size() && Pattern[p] == AnyRun) ++p;
  // With the text used up, what remains of the pattern may only be runs, which match nothing.
  return p == Pattern.size();
}

} // namespace tavrin::text
