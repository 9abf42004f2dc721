// The errors every part of Tavrin raises: the base exception, system and
// stream errors, and the formatting error.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Format.h"

namespace tavrin {

// Base of every error the program raises. The message is 8-bit text in the
// ANSI code page; WideMessage() gives the text to show the user.
class Exception : public std::runtime_error {
public:
  explicit Exception(const std::string &message) : std::runtime_error(message), message_(message) {}
  const char *what() const noexcept override { return message_.c_str(); }
  const char *Message() const noexcept { return message_.c_str(); }
  // The message as wide text; the base converts from the ANSI code page.
  virtual std::u16string WideMessage() const;
  // Name of the concrete class, as the error box and logs show it.
  virtual const char *ClassName() const noexcept { return "Exception"; }

protected:
  void SetAnsiMessage(const std::string &message) { message_ = message; }

private:
  std::string message_;
};

#define TAVRIN_EXCEPTION_CLASS(Name, Base)                                                                             \
  class Name : public Base {                                                                                           \
  public:                                                                                                              \
    using Base::Base;                                                                                                  \
    const char *ClassName() const noexcept override { return #Name; }                                                  \
  };

// Errors of operating-system calls, with the system's error code.
class SystemError : public Exception {
public:
  SystemError(const std::string &message, uint32_t code) : Exception(message), code_(code) {}
  uint32_t Code() const { return code_; }
  const char *ClassName() const noexcept override { return "SystemError"; }

private:
  uint32_t code_;
};

// Stream errors, as the stream classes raise them.
TAVRIN_EXCEPTION_CLASS(StreamError, Exception)
TAVRIN_EXCEPTION_CLASS(FileStreamError, StreamError)
TAVRIN_EXCEPTION_CLASS(FileOpenError, FileStreamError)
TAVRIN_EXCEPTION_CLASS(FileCreateError, FileStreamError)
TAVRIN_EXCEPTION_CLASS(ReadError, StreamError)
TAVRIN_EXCEPTION_CLASS(WriteError, StreamError)

// A format text that does not match its arguments.
TAVRIN_EXCEPTION_CLASS(ConvertError, Exception)

} // namespace tavrin
