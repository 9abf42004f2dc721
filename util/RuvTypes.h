// Basic types shared by every part of Tavrin: the two string widths, the
// base exception and the stream errors that file and archive code raises.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

// Counted UTF-16 text (positions are 1-based where an operation says so).
using WideString = std::u16string;
using WideChar = char16_t;
// Counted byte text in the current ANSI code page (UTF-8 unless the settings
// file names a legacy page). File paths held in 8-bit strings are always
// UTF-8 on POSIX and reach the file system unchanged.
using AnsiString = std::string;

// Base of every error the program raises. The message is 8-bit text in the
// ANSI code page; WideMessage() gives the text to show the user.
class Exception : public std::runtime_error {
public:
  explicit Exception(const AnsiString &message) : std::runtime_error(message), FMessage(message) {}
  const char *what() const noexcept override { return FMessage.c_str(); }
  const char *Message() const noexcept { return FMessage.c_str(); }
  // The message as wide text; the base converts from the ANSI code page.
  virtual WideString WideMessage() const;
  // Name of the concrete class, as the error box and logs show it.
  virtual const char *ClassName() const noexcept { return "Exception"; }

protected:
  void SetAnsiMessage(const AnsiString &message) { FMessage = message; }

private:
  AnsiString FMessage;
};

#define TAVRIN_EXCEPTION_CLASS(Name, Base)                                   \
  class Name : public Base {                                                 \
  public:                                                                    \
    using Base::Base;                                                        \
    const char *ClassName() const noexcept override { return #Name; }        \
  };

// Errors of operating-system calls, with the system's error code.
class EOSError : public Exception {
public:
  EOSError(const AnsiString &message, uint32_t code) : Exception(message), ErrorCode(code) {}
  const char *ClassName() const noexcept override { return "EOSError"; }
  uint32_t ErrorCode;
};

// Stream errors, as the stream classes raise them.
TAVRIN_EXCEPTION_CLASS(EStreamError, Exception)
TAVRIN_EXCEPTION_CLASS(EFileStreamError, EStreamError)
TAVRIN_EXCEPTION_CLASS(EFOpenError, EFileStreamError)
TAVRIN_EXCEPTION_CLASS(EFCreateError, EFileStreamError)
TAVRIN_EXCEPTION_CLASS(EReadError, EStreamError)
TAVRIN_EXCEPTION_CLASS(EWriteError, EStreamError)

// One argument of Format / WideFormat: an integer, a pointer or a text of
// either width.
class TFormatArg {
public:
  enum TKind { vtInteger, vtInt64, vtPointer, vtAnsi, vtWide };
  TFormatArg(int32_t v) : Kind(vtInteger), Int(v) {}
  TFormatArg(uint32_t v) : Kind(vtInt64), Int(v) {}
  TFormatArg(int64_t v) : Kind(vtInt64), Int(v) {}
  TFormatArg(const void *v) : Kind(vtPointer), Ptr(v) {}
  TFormatArg(const char *v) : Kind(vtAnsi), Ansi(v ? v : "") {}
  TFormatArg(const AnsiString &v) : Kind(vtAnsi), Ansi(v) {}
  TFormatArg(const char16_t *v) : Kind(vtWide), Wide(v ? v : u"") {}
  TFormatArg(const WideString &v) : Kind(vtWide), Wide(v) {}
  TKind Kind;
  int64_t Int = 0;
  const void *Ptr = nullptr;
  AnsiString Ansi;
  WideString Wide;
};

// Formatting with the placeholders %s, %d, %u, %x (%X), %p and %%, each with
// optional '-', width and precision ('%5d', '%-8s', '%.3s', '%.4x').
// %d takes a 32-bit signed integer, %p prints the address as hexadecimal
// digits. A mismatched or missing argument raises EConvertError. Texts of
// the other width are converted through the ANSI code page.
AnsiString Format(std::string_view format, std::initializer_list<TFormatArg> args);
WideString WideFormat(std::u16string_view format, std::initializer_list<TFormatArg> args);

TAVRIN_EXCEPTION_CLASS(EConvertError, Exception)
