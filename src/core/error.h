// Errors are values. A fallible function answers `Expected<T, E>` where E is its module's own
// error type (an enum or variant with a `display()` giving the member-facing text). TRY(expr)
// propagates the error of a failed expression or yields its value, so bodies read as one step a line.
#pragma once

#include <cerrno>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace velmoria {

template <class T, class E>
using Expected = std::expected<T, E>;

// Yields the value of an Expected, or returns its error from the enclosing function.
// The error converts to the enclosing function's error type when a conversion exists.
#define TRY(expr)                                                   \
  ({                                                                \
    auto&& _velmoria_try = (expr);                                  \
    if (!_velmoria_try.has_value())                                 \
      return ::std::unexpected(std::move(_velmoria_try).error());   \
    std::move(_velmoria_try).value();                               \
  })

// Same for Expected<void, E>.
#define TRY_VOID(expr)                                              \
  do {                                                              \
    auto&& _velmoria_try = (expr);                                  \
    if (!_velmoria_try.has_value())                                 \
      return ::std::unexpected(std::move(_velmoria_try).error());   \
  } while (0)

// A broken invariant or a failed start-up step: the message goes to standard error (and to any
// registered fatal sink, such as the crash sentinel) and the process aborts without unwinding.
[[noreturn]] void fatal(std::string_view message);

// Installed once crash capture is armed; called with the message before the abort.
using FatalSink = void (*)(std::string_view message);
void set_fatal_sink(FatalSink sink);

// A failed operating-system call: what was being done and the errno it failed with.
struct IoError {
  std::string context;  // e.g. "rename /path/a -> /path/b"
  int code = 0;         // errno

  static IoError from_errno(std::string context, int code = errno) { return {std::move(context), code}; }
  // "<context>: <strerror>"; the operating system's own text. A code of 0 is a message the caller
  // built: the context alone.
  std::string display() const;
  std::string os_text() const { return std::error_code(code, std::generic_category()).message(); }
};

}  // namespace velmoria
