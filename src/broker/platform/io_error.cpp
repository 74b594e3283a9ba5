#include "broker/platform/io_error.h"

#include <cerrno>
#include <cstring>

namespace tamberlyn::broker {

IoErrorKind io_error_kind_of_errno(int err) noexcept {
  switch (err) {
    case ENOENT:
      return IoErrorKind::NotFound;
    case EACCES:
    case EPERM:
      return IoErrorKind::PermissionDenied;
    case EINVAL:
    case ENAMETOOLONG:
      return IoErrorKind::InvalidInput;
    case ETIMEDOUT:
      return IoErrorKind::TimedOut;
    case EADDRINUSE:
      return IoErrorKind::AddressInUse;
    case ECONNREFUSED:
      return IoErrorKind::ConnectionRefused;
    case EINTR:
      return IoErrorKind::Interrupted;
    default:
      return IoErrorKind::Other;
  }
}

IoError IoError::make(IoErrorKind kind, std::string_view message) {
  return IoError{kind, std::string(message), 0};
}

IoError IoError::from_errno(int err, std::string_view context) {
  std::string message(context);
  message += ": ";
  message += std::strerror(err);
  return IoError{io_error_kind_of_errno(err), std::move(message), err};
}

}  // namespace tamberlyn::broker
