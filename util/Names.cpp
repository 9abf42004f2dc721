#include "Names.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <string>

#include "Platform.h"

namespace tavrin::text {

namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool IsAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The code point of Text at I, I moved past it; an unpaired surrogate is
// its own code point.
char32_t NextUtf16(std::u16string_view text, size_t &i) {
  const char16_t unit = text[i++];
  if (U16_IS_LEAD(unit) && i < text.size() && U16_IS_TRAIL(text[i]))
    return static_cast<char32_t>(U16_GET_SUPPLEMENTARY(unit, text[i++]));
  return unit;
}

// The code point of Text at I, I moved past it. A byte that starts no
// well-formed sequence gives a value above the code points (0x110000 plus
// the byte), and I moves past that byte only.
char32_t NextUtf8(std::string_view text, size_t &i) {
  int64_t at = static_cast<int64_t>(i);
  UChar32 c = 0;
  U8_NEXT(text.data(), at, static_cast<int64_t>(text.size()), c);
  if (c < 0) return 0x110000 + static_cast<unsigned char>(text[i++]);
  i = static_cast<size_t>(at);
  return static_cast<char32_t>(c);
}

} // namespace

bool SameName(std::u16string_view A, std::u16string_view B) {
  size_t i = 0, j = 0;
  while (i < A.size() && j < B.size()) {
    const char16_t a = A[i], b = B[j];
    if (a == b && !U16_IS_SURROGATE(a)) {
      ++i;
      ++j;
      continue;
    }
    const char32_t ca = NextUtf16(A, i), cb = NextUtf16(B, j);
    if (ca != cb && os::FoldCase(ca) != os::FoldCase(cb)) return false;
  }
  return i == A.size() && j == B.size();
}

bool SameNameUtf8(std::string_view A, std::string_view B) {
  size_t i = 0, j = 0;
  while (i < A.size() && j < B.size()) {
    const char a = A[i], b = B[j];
    if (static_cast<unsigned char>(a) < 0x80 && static_cast<unsigned char>(b) < 0x80) {
      if (AsciiLower(a) != AsciiLower(b)) return false;
      ++i;
      ++j;
      continue;
    }
    const char32_t ca = NextUtf8(A, i), cb = NextUtf8(B, j);
    if (ca != cb && os::FoldCase(ca) != os::FoldCase(cb)) return false;
  }
  return i == A.size() && j == B.size();
}

bool SameAnsiName(std::string_view A, std::string_view B) {
  if (A == B) return true;
  const int cp = os::GetACP();
  if (cp == os::CP_UTF8 || (IsAscii(A) && IsAscii(B))) return SameNameUtf8(A, B);
  return SameName(os::MultiByteToWide(cp, A), os::MultiByteToWide(cp, B));
}

int CompareNames(std::u16string_view A, std::u16string_view B) {
  const std::u16string a = os::FoldCase(A), b = os::FoldCase(B);
  if (a == b) return 0;
  if (const int order = os::CompareText(a, b)) return order;
  return a < b ? -1 : 1;
}

} // namespace tavrin::text
