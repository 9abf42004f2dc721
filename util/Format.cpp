/*
 * Expands a format text into 8-bit or UTF-16 output with one template for both widths. The text is
 * read once from left to right: plain characters are copied, while a placeholder takes the next
 * argument, turns it into a piece, cuts or pads it and appends it. Arguments are matched by
 * position and their kind is checked against the placeholder, a mismatch ending in ConvertError.
 * Arguments left over at the end are ignored.
 */
#include "Format.h"

#include <cstdio>
#include <type_traits>

#include "Errors.h"
#include "Platform.h"

namespace tavrin {

namespace {

// Widens unit by unit, which is right only for ASCII; the callers pass digits and a sign from
// snprintf.
template <class S> S FromAscii(const std::string &s) { return S(s.begin(), s.end()); }

template <class S> S ArgText(const FormatArg &arg) {
  if constexpr (std::is_same_v<S, std::string>) {
    return arg.Kind == FormatArg::kAnsi ? arg.Ansi : os::WideToMultiByte(os::GetACP(), arg.Wide);
  } else {
    return arg.Kind == FormatArg::kWide ? arg.Wide : os::MultiByteToWide(os::GetACP(), arg.Ansi);
  }
}

[[noreturn]] void BadFormat(const std::string &format) {
  throw ConvertError("Format '" + format + "' invalid or incompatible with argument");
}

template <class S>
S FormatImpl(std::basic_string_view<typename S::value_type> format, std::initializer_list<FormatArg> args) {
  using C = typename S::value_type;
  // Used for the error message; UTF-16 units from 128 up become '?'.
  const auto formatText = [&] {
    std::string s;
    for (C c : format) s += c < 128 ? static_cast<char>(c) : '?';
    return s;
  };
  S out;
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    const C c = format[i];
    if (c != C('%')) {
      out += c;
      continue;
    }
    if (++i >= format.size()) BadFormat(formatText());
    if (format[i] == C('%')) {
      out += C('%');
      continue;
    }
    bool left = false;
    // -1 means not given, which differs from an explicit 0: '%.0s' yields an empty text, '%s' the
    // whole one.
    int width = -1, precision = -1;
    if (format[i] == C('-')) {
      left = true;
      ++i;
    }
    // A leading 0 is just a digit here, so '%08d' pads to 8 with spaces, not zeros.
    for (; i < format.size() && format[i] >= C('0') && format[i] <= C('9'); ++i)
      width = (width < 0 ? 0 : width * 10) + static_cast<int>(format[i] - C('0'));
    if (i < format.size() && format[i] == C('.')) {
      precision = 0;
      for (++i; i < format.size() && format[i] >= C('0') && format[i] <= C('9'); ++i)
        precision = precision * 10 + static_cast<int>(format[i] - C('0'));
    }
    if (i >= format.size() || next == args.end()) BadFormat(formatText());
    const FormatArg &arg = *next++;
    const char type = static_cast<char>(format[i] | 0x20);
    S piece;
    char buf[40];
    switch (type) {
    case 'd':
    case 'u':
    case 'x': {
      if (arg.Kind != FormatArg::kInteger && arg.Kind != FormatArg::kInt64) BadFormat(formatText());
      if (type == 'd') {
        const long long v = arg.Kind == FormatArg::kInteger ? static_cast<int32_t>(arg.Int) : arg.Int;
        std::snprintf(buf, sizeof buf, "%.*lld", precision < 0 ? 1 : precision, v);
      } else {
        unsigned long long v = static_cast<unsigned long long>(arg.Int);
        // A 32-bit argument is stored sign-extended in Int; without the mask, -1 under %x would
        // print sixteen F digits instead of eight.
        if (arg.Kind == FormatArg::kInteger) v &= 0xFFFFFFFFull;
        std::snprintf(buf, sizeof buf, type == 'u' ? "%.*llu" : "%.*llX", precision < 0 ? 1 : precision, v);
      }
      piece = FromAscii<S>(buf);
      break;
    }
    case 'p':
      if (arg.Kind != FormatArg::kPointer) BadFormat(formatText());
      std::snprintf(buf, sizeof buf, "%0*llX", static_cast<int>(sizeof(void *) * 2),
                    static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(arg.Ptr)));
      piece = FromAscii<S>(buf);
      break;
    case 's':
      if (arg.Kind != FormatArg::kAnsi && arg.Kind != FormatArg::kWide) BadFormat(formatText());
      piece = ArgText<S>(arg);
      // Precision counts units of the output type, after any conversion.
      if (precision >= 0 && piece.size() > static_cast<size_t>(precision)) piece.resize(static_cast<size_t>(precision));
      break;
    default: BadFormat(formatText());
    }
    // Width pads but never cuts: 42 under '%5d' gets three spaces in front, 123456 stays whole.
    if (width > 0 && piece.size() < static_cast<size_t>(width)) {
      const S pad(static_cast<size_t>(width) - piece.size(), C(' '));
      piece = left ? piece + pad : pad + piece;
    }
    out += piece;
  }
  return out;
}

} // namespace

std::string Format(std::string_view format, std::initializer_list<FormatArg> args) {
  return FormatImpl<std::string>(format, args);
}

std::u16string WideFormat(std::u16string_view format, std::initializer_list<FormatArg> args) {
  return FormatImpl<std::u16string>(format, args);
}

} // namespace tavrin
