// Capture of a launched program's output: two reader threads (standard output and standard
// error) copy what the program writes into one capped buffer of the run. Reading goes on past
// the cap, so the program never blocks on a full pipe; bytes past the cap are dropped and the
// truncated flag says so.
//
// A reader ends at end of stream, on a read error, on a poisoned buffer, or when asked to stop:
// a process that left the run's process group may hold the pipe open for ever, so whoever ends
// a run waits for the readers only within a bound and then stops them.
//
// Thread-safe: the buffer has its own mutex, held for one append or one copy.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "common/bytes.h"
#include "common/fs.h"
#include "common/poison_mutex.h"
#include "common/time.h"

namespace tamberlyn::relay::tool {

inline constexpr std::size_t kCaptureLimitBytes = 1'048'576;
inline constexpr std::size_t kCaptureReadBytes = 16'384;

// Shared (by reference count) between a run and its reader threads.
class OutputCapture {
 public:
  // Fails when the system gives no event descriptor for the stop signal.
  static std::expected<std::shared_ptr<OutputCapture>, fs::FsError> create();

  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

  // The output so far, copied under the buffer's mutex; none when the mutex is poisoned.
  [[nodiscard]] std::optional<ZeroizingVector> snapshot();
  // Set by a reader that had to drop bytes; read without the lock.
  [[nodiscard]] bool truncated() const noexcept {
    return truncated_.load(std::memory_order_acquire);
  }

  // Tells every reader to take what its pipe holds now and end. Idempotent.
  void request_stop() noexcept;
  // Waits until `count` readers have ended or `deadline` passed; true when they all ended.
  [[nodiscard]] bool wait_readers(int count, MonoTime deadline);
  // Called by a reader thread as its last step.
  void reader_finished();

  // The body of one reader thread over the read end of a pipe (made non-blocking here).
  void pump(fs::UniqueFd reader);

  // Appends a chunk under the capture limit; false when the buffer is poisoned.
  bool append(std::span<const std::uint8_t> chunk);

 private:
  explicit OutputCapture(fs::UniqueFd stop) : stop_(std::move(stop)) {}

  PoisonMutex<ZeroizingVector> buffer_;
  std::atomic<bool> truncated_{false};
  fs::UniqueFd stop_;  // an eventfd, readable once a stop is requested

  std::mutex finished_mutex_;
  std::condition_variable finished_cv_;
  int finished_ = 0;  // under finished_mutex_
};

// One reader thread's loop (the run's capture keeps the stop signal and the buffer).
inline void pump_child_output(fs::UniqueFd reader, OutputCapture& capture) {
  capture.pump(std::move(reader));
}

}  // namespace tamberlyn::relay::tool
