#include "broker/platform/local_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace tamberlyn::broker {

std::expected<EndpointName, IoError> make_endpoint_name(std::string_view endpoint,
                                                        std::string_view kind) {
  const bool filesystem = kind == "filesystem";
  if (!filesystem && kind != "namespaced") {
    return std::unexpected(IoError::make(IoErrorKind::InvalidInput, kUnsupportedEndpointText));
  }
  if (endpoint.empty()) {
    return std::unexpected(IoError::make(IoErrorKind::InvalidInput, "empty socket name"));
  }
  if (endpoint.find('\0') != std::string_view::npos) {
    return std::unexpected(
        IoError::make(IoErrorKind::InvalidInput, "socket name holds a NUL byte"));
  }
  if (endpoint.size() > kMaxSocketPathBytes) {
    return std::unexpected(IoError::make(
        IoErrorKind::InvalidInput, "socket path too long: " + std::to_string(endpoint.size()) +
                                       " bytes, at most " + std::to_string(kMaxSocketPathBytes)));
  }
  EndpointName name;
  name.filesystem = filesystem;
  name.text = std::string(endpoint);
  name.address.sun_family = AF_UNIX;
  // An abstract name starts with a NUL byte and is exactly as long as the address says.
  const std::size_t offset = filesystem ? 0 : 1;
  std::memcpy(name.address.sun_path + offset, endpoint.data(), endpoint.size());
  name.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + endpoint.size() +
                                       (filesystem ? 1 : 0));
  return name;
}

namespace {

std::expected<fs::UniqueFd, IoError> new_socket() {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno, "socket"));
  return fs::UniqueFd(fd);
}

}  // namespace

std::expected<fs::UniqueFd, IoError> connect_local(const EndpointName& name) {
  auto fd = new_socket();
  if (!fd) return fd;
  int r;
  do {
    r = ::connect(fd->get(), reinterpret_cast<const sockaddr*>(&name.address), name.length);
  } while (r != 0 && errno == EINTR);
  if (r != 0) return std::unexpected(IoError::from_errno(errno, "connect " + name.text));
  return fd;
}

std::expected<fs::UniqueFd, IoError> listen_local(const EndpointName& name) {
  auto fd = new_socket();
  if (!fd) return fd;
  if (::bind(fd->get(), reinterpret_cast<const sockaddr*>(&name.address), name.length) != 0) {
    return std::unexpected(IoError::from_errno(errno, "bind " + name.text));
  }
  if (::listen(fd->get(), SOMAXCONN) != 0) {
    const int err = errno;
    if (name.filesystem) (void)::unlink(name.text.c_str());
    return std::unexpected(IoError::from_errno(err, "listen " + name.text));
  }
  return fd;
}

std::expected<fs::UniqueFd, IoError> accept_local(int listen_fd) {
  for (;;) {
    const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return fs::UniqueFd(fd);
    if (errno != EINTR) return std::unexpected(IoError::from_errno(errno, "accept"));
  }
}

std::expected<uid_t, IoError> peer_uid(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
    return std::unexpected(IoError::from_errno(errno, "peer credentials"));
  }
  if (size < sizeof credentials) {
    return std::unexpected(IoError::make(IoErrorKind::InvalidData, "peer credentials"));
  }
  return credentials.uid;
}

std::expected<void, IoError> set_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    return std::unexpected(IoError::from_errno(errno, "non-blocking mode"));
  }
  return {};
}

}  // namespace tamberlyn::broker
