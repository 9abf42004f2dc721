// Code pages, locale-aware comparison and case mapping through ICU; simple
// case folding, by which names are compared and matched without regard to
// case; identifiers.
#include <sys/random.h>
#include <unicode/ucasemap.h>
#include <unicode/ucol.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

#include "Platform.h"
#include "PosixInternal.h"

namespace tavrin::os {

namespace {

std::atomic<int> ansiCodePage{0};

std::string LowerAscii(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The character set named by the locale environment ('ru_RU.CP1251').
int LocaleCodePage() {
  const char *vars[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::string locale;
  for (const char *v : vars) {
    const char *value = std::getenv(v);
    if (value && *value) {
      locale = value;
      break;
    }
  }
  const size_t dot = locale.find('.');
  if (dot == std::string::npos) return CP_UTF8;
  std::string charset = LowerAscii(locale.substr(dot + 1));
  const size_t at = charset.find('@');
  if (at != std::string::npos) charset.resize(at);
  charset.erase(std::remove(charset.begin(), charset.end(), '-'), charset.end());
  charset.erase(std::remove(charset.begin(), charset.end(), '_'), charset.end());
  if (charset == "utf8") return CP_UTF8;
  if (charset == "koi8r") return 20866;
  if (charset == "koi8u") return 21866;
  for (const char *prefix : {"cp", "windows", "ibm"}) {
    const size_t n = std::strlen(prefix);
    if (charset.compare(0, n, prefix) == 0 && charset.size() > n &&
        std::all_of(charset.begin() + static_cast<long>(n), charset.end(), ::isdigit))
      return std::atoi(charset.c_str() + n);
  }
  if (charset.compare(0, 7, "iso8859") == 0 && charset.size() > 7) return 28590 + std::atoi(charset.c_str() + 7);
  return CP_UTF8;
}

// The ICU converter name of a Windows code page.
std::string ConverterName(int codePage) {
  switch (codePage) {
  case CP_UTF8: return "UTF-8";
  case 20866: return "KOI8-R";
  case 21866: return "KOI8-U";
  default: break;
  }
  if (codePage >= 1250 && codePage <= 1258) return "windows-" + std::to_string(codePage);
  if (codePage == 874) return "windows-874";
  if (codePage > 28590 && codePage <= 28605) return "ISO-8859-" + std::to_string(codePage - 28590);
  return "ibm-" + std::to_string(codePage);
}

struct ConverterCloser {
  void operator()(UConverter *c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// A converter whose substitutions in both directions are '?'.
ConverterPtr OpenConverter(int codePage) {
  UErrorCode status = U_ZERO_ERROR;
  ConverterPtr cnv(ucnv_open(ConverterName(codePage).c_str(), &status));
  if (U_FAILURE(status)) {
    status = U_ZERO_ERROR;
    cnv.reset(ucnv_open("UTF-8", &status));
  }
  status = U_ZERO_ERROR;
  ucnv_setSubstChars(cnv.get(), "?", 1, &status);
  ucnv_setFallback(cnv.get(), false);
  status = U_ZERO_ERROR;
  ucnv_setToUCallBack(
      cnv.get(),
      [](const void *, UConverterToUnicodeArgs *args, const char *, int32_t, UConverterCallbackReason reason,
         UErrorCode *err) {
        if (reason > UCNV_IRREGULAR) return;
        *err = U_ZERO_ERROR;
        const UChar q = u'?';
        ucnv_cbToUWriteUChars(args, &q, 1, 0, err);
      },
      nullptr, nullptr, nullptr, &status);
  return cnv;
}

// The ICU locale of the user, with the POSIX locale taken as the root
// locale (its collation orders by code point, case included).
const char *UserLocale() {
  static const std::string locale = [] {
    std::string name = uloc_getDefault();
    const std::string lower = LowerAscii(name);
    if (lower.empty() || lower == "c" || lower.find("posix") != std::string::npos) return std::string();
    return name;
  }();
  return locale.c_str();
}

struct CollatorHolder {
  CollatorHolder() {
    UErrorCode status = U_ZERO_ERROR;
    Collator = ucol_open(UserLocale(), &status);
    if (U_FAILURE(status)) {
      status = U_ZERO_ERROR;
      Collator = ucol_open("", &status);
    }
    ucol_setStrength(Collator, UCOL_SECONDARY);
  }
  ~CollatorHolder() { ucol_close(Collator); }
  UCollator *Collator = nullptr;
};

std::u16string MapCase(std::u16string_view text, bool upper) {
  if (text.empty()) return {};
  std::u16string out(text.size() + 8, u'\0');
  for (int pass = 0; pass < 2; ++pass) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = upper ? u_strToUpper(out.data(), static_cast<int32_t>(out.size()), text.data(),
                                           static_cast<int32_t>(text.size()), UserLocale(), &status)
                            : u_strToLower(out.data(), static_cast<int32_t>(out.size()), text.data(),
                                           static_cast<int32_t>(text.size()), UserLocale(), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<size_t>(n), u'\0');
      continue;
    }
    if (U_FAILURE(status)) return std::u16string(text);
    out.resize(static_cast<size_t>(n));
    return out;
  }
  return std::u16string(text);
}

} // namespace

int GetACP() {
  const int cp = ansiCodePage.load();
  if (cp != 0) return cp;
  static const int localePage = LocaleCodePage();
  return localePage;
}

int GetOEMCP() {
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
  ConverterPtr cnv = OpenConverter(codePage);
  std::u16string out(text.size() + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = ucnv_toUChars(cnv.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                            static_cast<int32_t>(text.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<size_t>(n) + 1, u'\0');
    status = U_ZERO_ERROR;
    ucnv_reset(cnv.get());
    n = ucnv_toUChars(cnv.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                      static_cast<int32_t>(text.size()), &status);
  }
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<size_t>(n));
  return out;
}

MultiByteDecoder::MultiByteDecoder(int codePage) : converter_(OpenConverter(codePage).release()) {}

MultiByteDecoder::~MultiByteDecoder() { ucnv_close(static_cast<UConverter *>(converter_)); }

bool MultiByteDecoder::Decode(std::string_view bytes, bool last, std::u16string &out) {
  auto *cnv = static_cast<UConverter *>(converter_);
  UChar buffer[16384];
  const char *source = bytes.data();
  const char *const sourceEnd = source + bytes.size();
  for (;;) {
    UChar *target = buffer;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_toUnicode(cnv, &target, buffer + std::size(buffer), &source, sourceEnd, nullptr, last, &status);
    out.append(buffer, static_cast<size_t>(target - buffer));
    if (status == U_BUFFER_OVERFLOW_ERROR) continue;
    return U_SUCCESS(status);
  }
}

std::string WideToMultiByte(int codePage, std::u16string_view text) {
  if (text.empty()) return {};
  ConverterPtr cnv = OpenConverter(codePage);
  std::string out(text.size() * 4 + 1, '\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = ucnv_fromUChars(cnv.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                              static_cast<int32_t>(text.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<size_t>(n) + 1, '\0');
    status = U_ZERO_ERROR;
    ucnv_reset(cnv.get());
    n = ucnv_fromUChars(cnv.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                        static_cast<int32_t>(text.size()), &status);
  }
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<size_t>(n));
  return out;
}

int CompareText(std::u16string_view a, std::u16string_view b) {
  static const CollatorHolder holder;
  const UCollationResult r =
      ucol_strcoll(holder.Collator, a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()));
  return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

char32_t FoldCase(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
  if (c > 0x10FFFF) return c;
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

std::u16string FoldCase(std::u16string_view text) {
  std::u16string folded;
  folded.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const char16_t unit = text[i];
    if (!U16_IS_SURROGATE(unit)) {
      folded += static_cast<char16_t>(FoldCase(char32_t{unit}));
      ++i;
      continue;
    }
    char32_t c = unit;
    if (U16_IS_LEAD(unit) && i + 1 < text.size() && U16_IS_TRAIL(text[i + 1])) {
      c = static_cast<char32_t>(U16_GET_SUPPLEMENTARY(unit, text[i + 1]));
      i += 2;
      c = FoldCase(c);
    } else {
      ++i; // an unpaired surrogate stays
    }
    if (c > 0xFFFF) {
      folded += static_cast<char16_t>(U16_LEAD(c));
      folded += static_cast<char16_t>(U16_TRAIL(c));
    } else {
      folded += static_cast<char16_t>(c);
    }
  }
  return folded;
}

std::u16string UpperCase(std::u16string_view text) { return MapCase(text, true); }
std::u16string LowerCase(std::u16string_view text) { return MapCase(text, false); }

Guid CreateGuid() {
  uint8_t bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
  }
  Guid g;
  g.Data1 = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
            static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
  g.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  g.Data3 = static_cast<uint16_t>(((bytes[6] << 8 | bytes[7]) & 0x0FFF) | 0x4000);
  std::memcpy(g.Data4, bytes + 8, 8);
  g.Data4[0] = static_cast<uint8_t>((g.Data4[0] & 0x3F) | 0x80);
  return g;
}

bool IsBlankCharacter(char16_t c) {
  const UChar32 cp = c;
  const int8_t type = u_charType(cp);
  if (type == U_SPACE_SEPARATOR || type == U_CONTROL_CHAR || type == U_FORMAT_CHAR) return true;
  const UCharDirection dir = u_charDirection(cp);
  return dir == U_SEGMENT_SEPARATOR || dir == U_WHITE_SPACE_NEUTRAL || u_isUWhiteSpace(cp);
}

namespace detail {

namespace {

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

} // namespace

std::string FoldCaseKey(std::string_view utf8) {
  if (IsAscii(utf8)) {
    std::string key(utf8);
    std::transform(key.begin(), key.end(), key.begin(), AsciiLower);
    return key;
  }
  const std::u16string folded = FoldCase(utf8);
  std::string key(folded.size() * 3, '\0');
  int32_t len = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(key.data(), static_cast<int32_t>(key.size()), &len, folded.data(),
                     static_cast<int32_t>(folded.size()), 0xFFFD, nullptr, &status);
  key.resize(U_SUCCESS(status) ? static_cast<size_t>(len) : 0);
  return key;
}

std::u16string FoldCase(std::string_view utf8) {
  // Plain ASCII names (the usual case) fold without ICU.
  if (IsAscii(utf8)) {
    std::u16string folded(utf8.size(), u'\0');
    std::transform(utf8.begin(), utf8.end(), folded.begin(),
                   [](char c) { return static_cast<char16_t>(AsciiLower(c)); });
    return folded;
  }
  std::u16string wide(utf8.size() + 1, u'\0');
  int32_t len = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(wide.data(), static_cast<int32_t>(wide.size()), &len, utf8.data(),
                       static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return {};
  wide.resize(static_cast<size_t>(len));
  return os::FoldCase(wide);
}

bool SameNameIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
      }))
    return true;
  return FoldCase(a) == FoldCase(b);
}

} // namespace detail

} // namespace tavrin::os
