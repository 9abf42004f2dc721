// printf-like formatting of 8-bit and UTF-16 texts.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tavrin {

// One argument of Format / WideFormat: an integer, a pointer or a text of
// either width.
struct FormatArg {
  enum ValueKind { kInteger, kInt64, kPointer, kAnsi, kWide };
  FormatArg(int32_t v) : Kind(kInteger), Int(v) {}
  FormatArg(uint32_t v) : Kind(kInt64), Int(v) {}
  FormatArg(int64_t v) : Kind(kInt64), Int(v) {}
  FormatArg(const void *v) : Kind(kPointer), Ptr(v) {}
  FormatArg(const char *v) : Kind(kAnsi), Ansi(v ? v : "") {}
  FormatArg(const std::string &v) : Kind(kAnsi), Ansi(v) {}
  FormatArg(const char16_t *v) : Kind(kWide), Wide(v ? v : u"") {}
  FormatArg(const std::u16string &v) : Kind(kWide), Wide(v) {}
  ValueKind Kind;
  int64_t Int = 0;
  const void *Ptr = nullptr;
  std::string Ansi;
  std::u16string Wide;
};

// Formatting with the placeholders %s, %d, %u, %x (%X), %p and %%, each with
// optional '-', width and precision ('%5d', '%-8s', '%.3s', '%.4x').
// %d takes a 32-bit signed integer, %p prints the address as hexadecimal
// digits. A mismatched or missing argument raises ConvertError. Texts of
// the other width are converted through the ANSI code page.
std::string Format(std::string_view format, std::initializer_list<FormatArg> args);
std::u16string WideFormat(std::u16string_view format, std::initializer_list<FormatArg> args);

} // namespace tavrin
