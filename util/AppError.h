// The utility library's error family and its check routine.
//
// Every error the library raises itself is an AppError or a descendant.
// Messages mostly read "Class.Operation(): complaint". An AppError keeps
// its message as wide text; the inherited 8-bit message always holds the
// same text in the ANSI code page.
#pragma once

#include <initializer_list>
#include <type_traits>

#include "Errors.h"

namespace tavrin {

class AppError : public Exception {
public:
  explicit AppError(const std::u16string &message);
  // The message is WideFormat(format, args).
  AppError(const std::u16string &format, std::initializer_list<FormatArg> args);

  // Stores the wide text and its ANSI conversion together.
  void SetMessage(const std::u16string &message);
  std::u16string WideMessage() const override { return wideMessage_; }
  const char *ClassName() const noexcept override { return "AppError"; }

private:
  std::u16string wideMessage_;
};

TAVRIN_EXCEPTION_CLASS(AssertionFailed, AppError)
TAVRIN_EXCEPTION_CLASS(InvalidArguments, AssertionFailed)

// A class of the AppError family as a value: a routine that raises that
// class with a wide message. ThrowerFor<InvalidArguments>() gives it.
using ErrorThrower = void (*)(const std::u16string &message);

template <class E> [[noreturn]] void ThrowError(const std::u16string &message) { throw E(message); }

template <class E> constexpr ErrorThrower ThrowerFor() {
  static_assert(std::is_base_of_v<AppError, E>, "not an ERuvError class");
  return &ThrowError<E>;
}

// Nothing when Condition holds; otherwise raises ErrorClass (or
// AssertionFailed when none is given) with Message converted from the
// ANSI code page to wide text.
void Require(bool Condition, const std::string &Message, ErrorThrower ErrorClass = nullptr);

} // namespace tavrin
