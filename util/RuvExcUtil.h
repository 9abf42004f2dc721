// The utility library's error family and its check routine.
//
// Every error the library raises itself is an ERuvError or a descendant.
// Messages mostly read "Class.Operation(): complaint". An ERuvError keeps
// its message as wide text; the inherited 8-bit message always holds the
// same text in the ANSI code page.
#pragma once

#include <initializer_list>
#include <type_traits>

#include "RuvTypes.h"

class ERuvError : public Exception {
public:
  explicit ERuvError(const WideString &message);
  // The message is WideFormat(format, args).
  ERuvError(const WideString &format, std::initializer_list<TFormatArg> args);

  // Stores the wide text and its ANSI conversion together.
  void SetMessage(const WideString &message);
  WideString WideMessage() const override { return FWideMessage; }
  const char *ClassName() const noexcept override { return "ERuvError"; }

private:
  WideString FWideMessage;
};

TAVRIN_EXCEPTION_CLASS(ERuvAssertionFailed, ERuvError)
TAVRIN_EXCEPTION_CLASS(ERuvInvalidParams, ERuvAssertionFailed)

// A class of the ERuvError family as a value: a routine that raises that
// class with a wide message. RuvErrorClass<ERuvInvalidParams>() gives it.
using ERuvErrorClass = void (*)(const WideString &message);

template <class E>
[[noreturn]] void RaiseRuvError(const WideString &message) {
  throw E(message);
}

template <class E>
constexpr ERuvErrorClass RuvErrorClass() {
  static_assert(std::is_base_of_v<ERuvError, E>, "not an ERuvError class");
  return &RaiseRuvError<E>;
}

// Nothing when Condition holds; otherwise raises ErrorClass (or
// ERuvAssertionFailed when none is given) with Message converted from the
// ANSI code page to wide text.
void RuvAssert(bool Condition, const AnsiString &Message, ERuvErrorClass ErrorClass = nullptr);
