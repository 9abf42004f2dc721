// Code pages through MultiByteToWideChar and WideCharToMultiByte,
// comparison through CompareStringEx, case mapping through LCMapStringEx;
// simple case folding, by which names are compared and matched without
// regard to case.
#include "WinInternal.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>

namespace tavrin::os {

namespace {

// Zero means that no page was set, and GetACP and GetOEMCP then ask the system. Atomic, so one
// thread may set it while others convert.
std::atomic<int> ansiCodePage{0};

// The cast holds because wchar_t is 16 bits wide on Windows. A view carries no terminator, so
// callers pass its length along.
const wchar_t *Wide(const char16_t *text) { return reinterpret_cast<const wchar_t *>(text); }

// A page the system converts; others read and write as UTF-8, as on every
// system.
UINT UsablePage(int codePage) {
  // Zero and negative numbers are turned away before the cast to UINT, which would make a negative
  // one a huge page number.
  if (codePage == CP_UTF8 || codePage <= 0 || !::IsValidCodePage(static_cast<UINT>(codePage))) return CP_UTF8;
  return static_cast<UINT>(codePage);
}

// LCMapStringEx over a text that keeps its length (simple mappings);
// the text unchanged when the system maps it otherwise.
std::u16string MapText(const wchar_t *locale, DWORD flags, std::u16string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // The call without a buffer only measures. Empty text has returned already, since the system
  // takes a length of zero as an error.
  const int n = ::LCMapStringEx(locale, flags, Wide(text.data()), size, nullptr, 0, nullptr, nullptr, 0);
  if (n <= 0) return std::u16string(text);
  std::u16string out(static_cast<size_t>(n), u'\0');
  ::LCMapStringEx(locale, flags, Wide(text.data()), size, reinterpret_cast<wchar_t *>(out.data()), n, nullptr, nullptr,
                  0);
  return out;
}

bool IsCherokee(char32_t c) { return (c >= 0x13A0 && c <= 0x13FD) || (c >= 0xAB70 && c <= 0xABBF); }

// Simple folding is the lower case of the upper case, but for the dotted
// and dotless i, which keep their case, and Cherokee, which folds to its
// capitals.
char32_t FoldMapped(char32_t c, char32_t upper, char32_t lowerOfUpper) {
  // Must come before the rest: the way through the capital would merge these two with the plain i.
  if (c == 0x130 || c == 0x131) return c;
  // Foldings the system's case tables lack.
  static constexpr std::pair<char16_t, char16_t> kOwn[] = {
      {0xB5, 0x3BC},  {0x17F, 0x73},   {0x345, 0x3B9},  {0x3C2, 0x3C3}, {0x3D0, 0x3B2}, {0x3D1, 0x3B8},
      {0x3D5, 0x3C6}, {0x3D6, 0x3C0},  {0x3F0, 0x3BA},  {0x3F1, 0x3C1}, {0x3F5, 0x3B5}, {0x1E9B, 0x1E61},
      {0x1E9E, 0xDF}, {0x1FBE, 0x3B9}, {0x2126, 0x3C9}, {0x212A, 0x6B}, {0x212B, 0xE5}};
  // Looked up before the general rule. The final sigma 0x3C2 becomes 0x3C3, so both small sigmas
  // compare equal, and the Kelvin sign 0x212A becomes a plain k.
  for (const auto &[from, to] : kOwn)
    if (c == from) return to;
  if (IsCherokee(c)) return upper;
  return lowerOfUpper;
}

// The folding of every unit of the basic plane, made once.
const std::array<char16_t, 0x10000> &BmpFolding() {
  // 65536 units of two bytes, 128 KB, kept for the life of the process. Threads that arrive during
  // the first call wait in call_once; later readers need no lock, as nothing writes the table
  // again.
  static std::array<char16_t, 0x10000> table;
  static std::once_flag once;
  std::call_once(once, [] {
    std::u16string all;
    all.reserve(0x10000);
    // Surrogates are left out, as they are no characters by themselves. From there on position and
    // code differ: 0xE000 stands at index 0xD800, so the loop below takes its code from all[i],
    // not from i.
    for (char32_t c = 0; c < 0x10000; ++c)
      if (c < 0xD800 || c > 0xDFFF) all += static_cast<char16_t>(c);
    const std::u16string upper = MapText(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, all);
    const std::u16string lower = MapText(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, upper);
    // Only equal lengths let upper[i] and lower[i] belong to all[i]; one mapping that grew or
    // shrank would shift all those after it.
    const bool mapped = upper.size() == all.size() && lower.size() == all.size();
    // Each unit starts as itself, which is what the surrogates, absent from the mapped text, keep.
    for (char32_t c = 0; c < 0x10000; ++c) table[c] = static_cast<char16_t>(c);
    if (!mapped) {
      // Without a usable system mapping, only A to Z fold.
      for (char16_t c = 'A'; c <= 'Z'; ++c) table[c] = static_cast<char16_t>(c + 32);
      return;
    }
    for (size_t i = 0; i < all.size(); ++i) {
      const char16_t c = all[i];
      table[c] = static_cast<char16_t>(FoldMapped(c, upper[i], lower[i]));
    }
  });
  return table;
}

// Lead and Trail split a character from 0x10000 up; a smaller one would wrap in the subtraction.
// For 0x10400 the rest is 0x400, which gives 0xD801 and 0xDC00.
char16_t Lead(char32_t c) { return static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)); }
char16_t Trail(char32_t c) { return static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)); }

// Same rule as for the basic plane, upper case and then lower, on a surrogate pair. If 0x10400
// comes back as 0xD801 0xDC28, the sum is 0x10000 + 0x400 + 0x28 = 0x10428.
char32_t FoldSupplementary(char32_t c) {
  const char16_t pair[2] = {Lead(c), Trail(c)};
  const std::u16string upper = MapText(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, std::u16string_view(pair, 2));
  const std::u16string lower = MapText(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, upper);
  // Anything but two units beginning with a lead surrogate cannot be joined again, so the
  // character stays as it was.
  if (lower.size() != 2 || lower[0] < 0xD800 || lower[0] > 0xDBFF) return c;
  return 0x10000 + ((char32_t{lower[0]} - 0xD800) << 10) + (char32_t{lower[1]} - 0xDC00);
}

// How many bytes at the start of Data decode whole in Page: a sequence cut
// at the end waits for the next piece.
size_t WholeSequences(UINT page, std::string_view data) {
  if (page == CP_UTF8) {
    const size_t n = data.size();
    // Steps back over continuation bytes to the last lead byte and compares the length it promises
    // with the bytes present. For 61 E2 82 the lead E2 is found at back = 2 and wants 3, so 1 is
    // returned and E2 82 wait. With AC added, back is 3 and all four bytes are whole.
    for (size_t back = 1; back <= 4 && back <= n; ++back) {
      const auto byte = static_cast<unsigned char>(data[n - back]);
      if ((byte & 0xC0) == 0x80) continue;
      const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
      return length > back ? n - back : n;
    }
    // No lead within the last four bytes: waiting would not complete anything, so the decoder gets
    // all of it and writes '?' where needed.
    return n;
  }
  CPINFO info{};
  if (!::GetCPInfo(page, &info) || info.MaxCharSize <= 1) return data.size();
  // Double-byte pages are scanned from the start, because a trail byte may have the value of a
  // lead byte and cannot be told apart from the end.
  size_t i = 0;
  while (i < data.size()) {
    if (::IsDBCSLeadByteEx(page, static_cast<BYTE>(data[i]))) {
      if (i + 1 >= data.size()) return i;
      i += 2;
    } else {
      ++i;
    }
  }
  return data.size();
}

// UTF-8 as every system here reads it: each well-formed sequence is its
// character, each maximal ill-formed part of one is a '?'.
std::u16string DecodeUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  const auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
      out += static_cast<char16_t>(lead);
      ++i;
      continue;
    }
    // Stays 0 for bytes that can begin no sequence: 0x80 to 0xC1 and 0xF5 to 0xFF.
    size_t length = 0;
    // The range allowed for the second byte. The leads E0 and F0 raise its lower end to refuse
    // overlong forms, ED lowers its upper end to refuse surrogates, and F4 does so to stay within
    // 0x10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    char32_t c = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, c = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, c = lead & 0x07;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    size_t k = 1;
    for (; length != 0 && k < length && i + k < text.size(); ++k) {
      const unsigned char next = byte(i + k);
      if (next < low || next > high) break;
      // Only the second byte is narrowed; later ones take the full continuation range.
      low = 0x80, high = 0xBF;
      c = (c << 6) | (next & 0x3F);
    }
    // The byte that broke the sequence is not consumed. In E2 82 41 the loop stops at k = 2, one
    // '?' stands for E2 82, and 41 is read next as 'A'. A sequence cut by the end of the text also
    // gives one '?'.
    if (length == 0 || k < length) {
      out += u'?';
      i += std::max<size_t>(k, 1);
      continue;
    }
    i += length;
    if (c >= 0x10000) {
      out += Lead(c);
      out += Trail(c);
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

// Unpaired surrogates become '?'.
std::string EncodeUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDFFF) {
      if (c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        // The increment consumes the trail surrogate as well. 0xD83D 0xDE00 gives 0x10000 + 0xF400
        // + 0x200 = 0x1F600.
        c = 0x10000 + ((c - 0xD800) << 10) + (char32_t{text[++i]} - 0xDC00);
      } else {
        out += '?';
        continue;
      }
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// What a MultiByteDecoder keeps between calls: the page, already settled by UsablePage, and the
// bytes of a sequence still incomplete.
struct DecoderState {
  UINT Page;
  std::string Pending;
};

} // namespace

int GetACP() {
  const int cp = ansiCodePage.load();
  return cp != 0 ? cp : static_cast<int>(::GetACP());
}

// With a page set by SetAnsiCodePage, the console page is the one paired with it here, 1252 with
// 850 for instance, and not the system's. A page outside the list gives UTF-8.
int GetOEMCP() {
  if (ansiCodePage.load() == 0) return static_cast<int>(::GetOEMCP());
  switch (GetACP()) {
  case 1250: return 852;
  case 1251: return 866;
  case 1252: return 850;
  case 1253: return 737;
  case 1254: return 857;
  case 1255: return 862;
  case 1256: return 720;
  case 1257: return 775;
  case 1258: return 1258;
  case 874: return 874;
  default: return CP_UTF8;
  }
}

void SetAnsiCodePage(int codePage) { ansiCodePage.store(codePage); }

std::u16string MultiByteToWide(int codePage, std::string_view text) {
  if (text.empty()) return {};
  const UINT page = UsablePage(codePage);
  if (page == CP_UTF8) return DecodeUtf8(text);
  const int size = static_cast<int>(text.size());
  // Flags of 0 let the system replace bytes it cannot decode instead of failing. The first call
  // measures, the second fills.
  const int n = ::MultiByteToWideChar(page, 0, text.data(), size, nullptr, 0);
  if (n <= 0) return {};
  std::u16string out(static_cast<size_t>(n), u'\0');
  ::MultiByteToWideChar(page, 0, text.data(), size, reinterpret_cast<wchar_t *>(out.data()), n);
  return out;
}

std::string WideToMultiByte(int codePage, std::u16string_view text) {
  if (text.empty()) return {};
  const UINT page = UsablePage(codePage);
  if (page == CP_UTF8) return EncodeUtf8(text);
  // A character beyond the basic plane is one character a page lacks: one
  // '?' (the system would write one for each of its two units).
  std::u16string units(text);
  // Each replacement leaves one unit at i, so the loop simply goes on behind it: a, 0xD83D,
  // 0xDE00, b becomes a?b.
  for (size_t i = 0; i < units.size(); ++i) {
    if (units[i] < 0xD800 || units[i] > 0xDFFF) continue;
    const bool pair = units[i] <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
    units.replace(i, pair ? 2 : 1, u"?");
  }
  const int size = static_cast<int>(units.size());
  // Without this flag the system would pick similar-looking characters; with it, whatever the page
  // lacks becomes '?'.
  const int n = ::WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, Wide(units.data()), size, nullptr, 0, "?", nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, Wide(units.data()), size, out.data(), n, "?", nullptr);
  return out;
}

MultiByteDecoder::MultiByteDecoder(int codePage) : converter_(new DecoderState{UsablePage(codePage), {}}) {}

MultiByteDecoder::~MultiByteDecoder() { delete static_cast<DecoderState *>(converter_); }

// Joins the bytes held back with the new ones and appends what is whole to out. E2 82 alone adds
// nothing; a following AC completes 0x20AC. With last set nothing is held back, so a cut UTF-8
// sequence comes out as '?' and Pending ends empty.
bool MultiByteDecoder::Decode(std::string_view bytes, bool last, std::u16string &out) {
  auto *state = static_cast<DecoderState *>(converter_);
  std::string data = std::move(state->Pending);
  data.append(bytes);
  const size_t whole = last ? data.size() : WholeSequences(state->Page, data);
  state->Pending = data.substr(whole);
  out += MultiByteToWide(static_cast<int>(state->Page), std::string_view(data).substr(0, whole));
  return true;
}

// The order follows the user's locale and can differ between users. Names that must match the same
// way everywhere go through FoldCase, which uses the invariant locale.
int CompareText(std::u16string_view a, std::u16string_view b) {
  const int r = ::CompareStringEx(LOCALE_NAME_USER_DEFAULT, NORM_IGNORECASE, Wide(a.data()), static_cast<int>(a.size()),
                                  Wide(b.data()), static_cast<int>(b.size()), nullptr, nullptr, 0);
  return r == CSTR_LESS_THAN ? -1 : r == CSTR_GREATER_THAN ? 1 : 0;
}

// ASCII is answered without building the table. Values above 0x10FFFF return unchanged, as no
// surrogate pair can hold them.
char32_t FoldCase(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
  if (c > 0x10FFFF) return c;
  if (c < 0x10000) return BmpFolding()[c];
  return FoldSupplementary(c);
}

// Each unit yields one unit and each pair a pair, so the result is as long as the text and an
// offset in one is valid in the other.
std::u16string FoldCase(std::u16string_view text) {
  const auto &table = BmpFolding();
  std::u16string folded;
  folded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      const char32_t c = FoldCase(0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
      folded += Lead(c);
      folded += Trail(c);
      ++i;
      continue;
    }
    folded += (unit >= 0xD800 && unit <= 0xDFFF) ? unit : table[unit]; // an unpaired surrogate stays
  }
  return folded;
}

// Linguistic casing by the user's locale, for text that is shown: under Turkish rules i becomes
// the dotted capital 0x130. Keys for comparison need FoldCase instead.
std::u16string UpperCase(std::u16string_view text) {
  return MapText(LOCALE_NAME_USER_DEFAULT, LCMAP_UPPERCASE | LCMAP_LINGUISTIC_CASING, text);
}

std::u16string LowerCase(std::u16string_view text) {
  return MapText(LOCALE_NAME_USER_DEFAULT, LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING, text);
}

bool IsBlankCharacter(char16_t c) {
  if (c <= 0x20 || (c >= 0x7F && c <= 0xA0)) return true;
  // Format characters (Cf), which the system's character types do not tell.
  if (c == 0xAD || (c >= 0x600 && c <= 0x605) || c == 0x61C || c == 0x6DD || c == 0x70F || c == 0x890 || c == 0x891 ||
      c == 0x8E2 || c == 0x180E || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
      (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB))
    return true;
  const wchar_t unit = static_cast<wchar_t>(c);
  WORD type1 = 0, type2 = 0;
  // The first type is a set of bits and is tested with a mask; the second is a single value and is
  // compared whole.
  if (::GetStringTypeW(CT_CTYPE1, &unit, 1, &type1) && (type1 & (C1_SPACE | C1_BLANK | C1_CNTRL))) return true;
  return ::GetStringTypeW(CT_CTYPE2, &unit, 1, &type2) &&
         (type2 == C2_WHITESPACE || type2 == C2_SEGMENTSEPARATOR || type2 == C2_BLOCKSEPARATOR);
}

namespace detail {

std::u16string FoldCase(std::string_view utf8) {
  const std::wstring wide = ToWide(utf8);
  // The os:: is needed: inside detail the plain name finds this function and hides the outer ones.
  return os::FoldCase(std::u16string_view(reinterpret_cast<const char16_t *>(wide.data()), wide.size()));
}

// Two names that differ only in case give the same key: READ.ME and Read.me both become read.me.
std::string FoldCaseKey(std::string_view utf8) {
  const std::u16string folded = FoldCase(utf8);
  return ToUtf8(std::wstring_view(reinterpret_cast<const wchar_t *>(folded.data()), folded.size()));
}

} // namespace detail

} // namespace tavrin::os
