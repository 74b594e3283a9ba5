#include "broker/platform/line_io.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "broker/platform/local_socket.h"

namespace tamberlyn::broker {

namespace {

bool is_ascii_space(std::uint8_t c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

}  // namespace

std::chrono::steady_clock::time_point line_deadline(std::chrono::nanoseconds timeout) {
  return std::chrono::steady_clock::now() +
         std::max<std::chrono::nanoseconds>(timeout, kMinimumDeadline);
}

void wait_step(int fd, bool for_write) noexcept {
  // A poll bounded by the step rather than a plain sleep: the same bound on how long a silent
  // peer holds the thread, without adding the step to every reply that is already on its way.
  pollfd p{fd, static_cast<short>(for_write ? POLLOUT : POLLIN), 0};
  (void)::poll(&p, 1, static_cast<int>(kWaitStep.count()));
}

LineAccumulator::Status LineAccumulator::feed(std::span<const std::uint8_t> read) {
  const auto* begin = read.data();
  const std::size_t got = read.size();
  const auto* newline = static_cast<const std::uint8_t*>(std::memchr(begin, '\n', got));
  if (newline == nullptr) {
    if (buffer_.size() + got > limits_.max_bytes - 1) return Status::Invalid;
    if (buffer_.vector().capacity() == 0) {
      buffer_.reserve(std::min(std::max<std::size_t>(limits_.read_step, 1), limits_.max_bytes));
    }
    buffer_.append(read);
    return Status::NeedMore;
  }
  const auto taken = static_cast<std::size_t>(newline - begin) + 1;
  if (buffer_.size() + taken > limits_.max_bytes) return Status::Invalid;
  for (std::size_t i = taken; i < got; ++i) {
    if (!is_ascii_space(begin[i])) return Status::Invalid;
  }
  buffer_.append(read.first(taken));
  return Status::Complete;
}

std::expected<SecretBytes, LineReadError> read_request_line(int fd,
                                                            std::chrono::nanoseconds timeout,
                                                            const std::atomic<bool>* stop,
                                                            LineLimits limits) {
  if (!set_nonblocking(fd)) return std::unexpected(LineReadError::Invalid);
  const auto deadline = line_deadline(timeout);
  const std::size_t step = std::max<std::size_t>(limits.read_step, 1);
  LineAccumulator line(limits);
  SecretBytes area(step);  // zeroed, and wiped when released

  for (;;) {
    if (stop != nullptr && stop->load(std::memory_order_acquire)) {
      return std::unexpected(LineReadError::Invalid);
    }
    const ssize_t n = ::recv(fd, area.data(), area.size(), 0);
    if (n == 0) return std::unexpected(LineReadError::Invalid);
    if (n > 0) {
      switch (line.feed(area.span().first(static_cast<std::size_t>(n)))) {
        case LineAccumulator::Status::NeedMore:
          continue;
        case LineAccumulator::Status::Complete:
          return line.take();
        case LineAccumulator::Status::Invalid:
          return std::unexpected(LineReadError::Invalid);
      }
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (std::chrono::steady_clock::now() >= deadline) {
        return std::unexpected(LineReadError::TimedOut);
      }
      wait_step(fd, false);
      continue;
    }
    return std::unexpected(LineReadError::Invalid);
  }
}

std::expected<void, IoError> write_response_line(int fd, std::span<const std::uint8_t> bytes,
                                                 std::chrono::nanoseconds timeout) {
  const auto deadline = line_deadline(timeout);
  std::size_t chunk = bytes.size();
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t n = std::min(chunk, bytes.size() - done);
    const ssize_t w = ::send(fd, bytes.data() + done, n, MSG_NOSIGNAL);
    if (w > 0) {
      done += static_cast<std::size_t>(w);
      continue;
    }
    if (w == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        return std::unexpected(IoError::make(IoErrorKind::WriteZero, kBrokerResponseText));
      }
      if (chunk > 256) {
        chunk = 256;
      } else {
        wait_step(fd, true);
      }
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (std::chrono::steady_clock::now() >= deadline) {
        return std::unexpected(IoError::make(IoErrorKind::TimedOut, kBrokerResponseText));
      }
      wait_step(fd, true);
      continue;
    }
    return std::unexpected(IoError::from_errno(errno, kBrokerResponseText));
  }
  return {};
}

}  // namespace tamberlyn::broker
