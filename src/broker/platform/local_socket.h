// Local stream sockets for the broker: the name an endpoint maps to, connecting, listening,
// accepting, the peer's user id and the non-blocking switch. Every descriptor is opened with
// close-on-exec and handed out as an owned handle.
//
// Endpoint kinds: "filesystem" names a socket file by its path; "namespaced" names a socket in
// Linux's abstract namespace (no file). A name that does not fit `sun_path` is refused, never
// cut short. Thread-safe: nothing is shared between calls.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <expected>
#include <string>
#include <string_view>

#include "broker/platform/io_error.h"
#include "common/fs.h"

namespace tamberlyn::broker {

inline constexpr std::string_view kUnsupportedEndpointText = "unsupported endpoint";
// sun_path less its terminating NUL.
inline constexpr std::size_t kMaxSocketPathBytes = sizeof(sockaddr_un::sun_path) - 1;

struct EndpointName {
  sockaddr_un address{};
  socklen_t length = 0;
  bool filesystem = true;
  std::string text;  // the endpoint as given
};

// "filesystem": the path as the socket's address; "namespaced": the text in the abstract
// namespace. The kind is compared exactly; any other is InvalidInput "unsupported endpoint". An
// empty name, a NUL byte in it or one longer than kMaxSocketPathBytes is InvalidInput.
[[nodiscard]] std::expected<EndpointName, IoError> make_endpoint_name(std::string_view endpoint,
                                                                      std::string_view kind);

// A blocking connect without a time limit of its own.
[[nodiscard]] std::expected<fs::UniqueFd, IoError> connect_local(const EndpointName& name);

// Binds and listens with the system's largest backlog. The socket file is the caller's to
// remove.
[[nodiscard]] std::expected<fs::UniqueFd, IoError> listen_local(const EndpointName& name);

// Waits for one connection; EINTR is retried. The accepted socket is blocking.
[[nodiscard]] std::expected<fs::UniqueFd, IoError> accept_local(int listen_fd);

// The effective user id of the peer at the time it connected (SO_PEERCRED).
[[nodiscard]] std::expected<uid_t, IoError> peer_uid(int fd);

[[nodiscard]] std::expected<void, IoError> set_nonblocking(int fd);

}  // namespace tamberlyn::broker
