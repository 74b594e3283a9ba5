// The broker's error value: a kind and a short message, like the errors of the operating system
// that pass through it unchanged (those keep their errno). Both ends of the socket use it.
#pragma once

#include <string>
#include <string_view>

namespace tamberlyn::broker {

enum class IoErrorKind {
  NotFound,
  PermissionDenied,
  InvalidInput,
  InvalidData,
  TimedOut,
  WriteZero,
  AddressInUse,
  ConnectionRefused,
  Interrupted,
  Other,
};

struct [[nodiscard]] IoError {
  IoErrorKind kind = IoErrorKind::Other;
  std::string message;
  int os_error = 0;  // errno for an error of the system, else 0

  // An error of our own.
  static IoError make(IoErrorKind kind, std::string_view message);
  // The system's error `err`, its kind taken from the number; the message is "<context>:
  // <strerror>".
  static IoError from_errno(int err, std::string_view context);

  // The message, for logs and tests.
  const std::string& text() const noexcept { return message; }
};

[[nodiscard]] IoErrorKind io_error_kind_of_errno(int err) noexcept;

}  // namespace tamberlyn::broker
