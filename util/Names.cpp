#include "Names.h"

#include <algorithm>
#include <string>

#include "Platform.h"

namespace tavrin::text {

namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool IsAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool IsSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }
bool IsLead(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsTrail(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The code point of Text at I, I moved past it; an unpaired surrogate is
// its own code point.
char32_t NextUtf16(std::u16string_view text, size_t &i) {
  const char16_t unit = text[i++];
  if (IsLead(unit) && i < text.size() && IsTrail(text[i]))
    return 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{text[i++]} - 0xDC00);
  return unit;
}

// The code point of Text at I, I moved past it. A byte that starts no
// well-formed sequence (overlong forms, surrogates and values beyond the
// code points included) gives a value above the code points (0x110000 plus
// the byte), and I moves past that byte only.
char32_t NextUtf8(std::string_view text, size_t &i) {
  const auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(i);
  size_t length = 0;
  char32_t c = 0, least = 0;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07, least = 0x10000;
  }
  bool ok = length != 0 && i + length <= text.size();
  for (size_t k = 1; ok && k < length; ++k) {
    ok = (byte(i + k) & 0xC0) == 0x80;
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  if (!ok || c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
    return 0x110000 + static_cast<unsigned char>(text[i++]);
  i += length;
  return c;
}

} // namespace

bool SameName(std::u16string_view A, std::u16string_view B) {
  size_t i = 0, j = 0;
  while (i < A.size() && j < B.size()) {
    const char16_t a = A[i], b = B[j];
    if (a == b && !IsSurrogate(a)) {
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
