// Deadline-bounded line I/O over a local stream socket, shared by the broker's listener and
// its clients: one newline-terminated line read before a deadline, and a whole buffer written
// before one. The socket is put in non-blocking mode; waiting is in steps of at most 2 ms, so a
// silent peer holds a thread no longer than its deadline.
//
// The deadline ends a read at the first time no data is waiting after it: a peer that keeps
// data flowing is bounded by the line cap instead, but one that pauses past the deadline, even
// between bytes of a line, is cut off. Each call works on its own socket and buffers.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "broker/platform/io_error.h"
#include "common/bytes.h"

namespace tamberlyn::broker {

// A request line, its newline included.
inline constexpr std::size_t kMaxLineBytes = 65'536;
inline constexpr std::size_t kReadStepBytes = 1'024;
inline constexpr std::chrono::milliseconds kWaitStep{2};
// No deadline is closer than this.
inline constexpr std::chrono::milliseconds kMinimumDeadline{10};

inline constexpr std::string_view kBrokerResponseText = "broker response";

enum class LineReadError { TimedOut, Invalid };

struct LineLimits {
  std::size_t max_bytes = kMaxLineBytes;  // the whole line with its newline
  std::size_t read_step = kReadStepBytes;
};

// One request line put together from the reads of a socket, for a reader that waits on the
// socket itself (the broker's listener watches many at once). The rules are read_request_line's.
class LineAccumulator {
 public:
  enum class Status { NeedMore, Complete, Invalid };

  explicit LineAccumulator(LineLimits limits = {}) : limits_(limits) {}

  // The bytes of one read, in order. Complete: the line is ready (take it); Invalid: over the
  // cap, or a byte other than ASCII white space after the newline in the same read. Nothing is
  // taken after Complete or Invalid.
  Status feed(std::span<const std::uint8_t> read);
  // The line with its newline, after Complete.
  [[nodiscard]] SecretBytes take() { return std::move(buffer_); }
  [[nodiscard]] bool empty() const noexcept { return buffer_.empty(); }

 private:
  LineLimits limits_;
  SecretBytes buffer_;  // wiped when released
};

// Reads one line and returns it with its newline. Invalid: the stop flag was set, the stream
// ended before a newline, the line is longer than the cap, a byte other than ASCII white space
// followed the newline in the same read, or a socket error. TimedOut: no data was waiting at
// some point after the deadline. Never returns part of a line; the buffers are wiped.
[[nodiscard]] std::expected<SecretBytes, LineReadError> read_request_line(
    int fd, std::chrono::nanoseconds timeout, const std::atomic<bool>* stop,
    LineLimits limits = {});

// Writes every byte before the deadline: "broker response" with WriteZero when the socket takes
// nothing, with TimedOut when it would block past the deadline; other socket errors as they
// are. Never raises SIGPIPE.
[[nodiscard]] std::expected<void, IoError> write_response_line(int fd,
                                                              std::span<const std::uint8_t> bytes,
                                                              std::chrono::nanoseconds timeout);

// now + timeout, but never closer than kMinimumDeadline.
[[nodiscard]] std::chrono::steady_clock::time_point line_deadline(
    std::chrono::nanoseconds timeout);

// Waits until the socket is readable (or writable) or kWaitStep has passed.
void wait_step(int fd, bool for_write) noexcept;

}  // namespace tamberlyn::broker
