// Basic types shared by every part of Tavrin: the two string widths, the
// base exception and the stream errors that file and archive code raises.
#pragma once

#include <cstdint>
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
  explicit Exception(const AnsiString &message) : std::runtime_error(message) {}
  const char *Message() const noexcept { return what(); }
  // The message as wide text; the base converts from the ANSI code page.
  virtual WideString WideMessage() const;
  // Name of the concrete class, as the error box and logs show it.
  virtual const char *ClassName() const noexcept { return "Exception"; }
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
