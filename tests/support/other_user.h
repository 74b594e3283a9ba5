// A forked child that talks to a Unix socket as another user (nobody), to check that the peer
// check on the other end refuses it. Only async-signal-safe calls: the parent has threads.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace tamberlyn::test {

// Becomes the user nobody, or exits with 2.
inline void become_nobody_or_exit() {
  if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
}

// The caller has checked that `path` fits.
inline sockaddr_un unix_socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// Reads `fd` to its end, writes '0' to `report_fd` when no byte came ('x' when some did), and
// exits: 0, or 4 when the report could not be written.
[[noreturn]] inline void report_whether_bytes_came(int fd, int report_fd) {
  char buffer[256];
  long total = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    total += n;
  }
  const char got = total == 0 ? '0' : 'x';
  if (::write(report_fd, &got, 1) != 1) ::_exit(4);
  ::_exit(0);
}

}  // namespace tamberlyn::test
