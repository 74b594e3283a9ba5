#include "relay/tool/capture.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>

namespace tamberlyn::relay::tool {
namespace {

// What a reader takes from its pipe once stopped: at most this many reads, so a writer that
// keeps the pipe full cannot hold the reader.
constexpr int kDrainReads = 64;

}  // namespace

std::expected<std::shared_ptr<OutputCapture>, fs::FsError> OutputCapture::create() {
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return std::unexpected(fs::FsError{errno, "eventfd"});
  return std::shared_ptr<OutputCapture>(new OutputCapture(fs::UniqueFd(fd)));
}

std::optional<ZeroizingVector> OutputCapture::snapshot() {
  auto guard = buffer_.lock();
  if (!guard) return std::nullopt;
  return ZeroizingVector(**guard);
}

void OutputCapture::request_stop() noexcept {
  const std::uint64_t one = 1;
  // The counter stays non-zero (nobody reads it), so every reader sees the signal.
  [[maybe_unused]] const ssize_t n = ::write(stop_.get(), &one, sizeof one);
}

bool OutputCapture::wait_readers(int count, MonoTime deadline) {
  std::unique_lock lock(finished_mutex_);
  return finished_cv_.wait_until(lock, deadline, [&] { return finished_ >= count; });
}

void OutputCapture::reader_finished() {
  {
    std::lock_guard lock(finished_mutex_);
    ++finished_;
  }
  finished_cv_.notify_all();
}

bool OutputCapture::append(std::span<const std::uint8_t> chunk) {
  auto guard = buffer_.lock();
  if (!guard) return false;
  ZeroizingVector& buffer = **guard;
  const std::size_t held = buffer.size();
  if (held >= kCaptureLimitBytes) {
    truncated_.store(true, std::memory_order_release);
    return true;
  }
  const std::size_t take = std::min(kCaptureLimitBytes - held, chunk.size());
  buffer.insert(buffer.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(take));
  if (take < chunk.size()) truncated_.store(true, std::memory_order_release);
  return true;
}

void OutputCapture::pump(fs::UniqueFd reader) {
  const int fd = reader.get();
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  std::array<std::uint8_t, kCaptureReadBytes> chunk;
  int drain_left = -1;  // reads left once stopped; -1 while not stopped
  for (;;) {
    if (drain_left < 0) {
      std::array<pollfd, 2> fds{pollfd{fd, POLLIN, 0}, pollfd{stop_.get(), POLLIN, 0}};
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[1].revents != 0) drain_left = kDrainReads;
      if (fds[0].revents == 0 && drain_left < 0) continue;
    }
    if (drain_left == 0) break;
    if (drain_left > 0) --drain_left;
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN && drain_left < 0) continue;
      break;  // an error, or nothing left to take after a stop
    }
    if (!append(std::span(chunk.data(), static_cast<std::size_t>(n)))) break;
  }
  secure_wipe(chunk.data(), chunk.size());
}

}  // namespace tamberlyn::relay::tool
