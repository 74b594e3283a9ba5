// The pasteboard as the copy command and the clearing use it: writes and clears under the
// pasteboard mutex of AppState, and the worker thread "tamberlyn-clipboard-expiry" that clears
// a copied secret once its delay has passed (through clear_clipboard_if_unchanged, lock.h).
//
// Lock order: the clipboard tracker, then the pasteboard; the expiry state's mutex is taken
// alone. None of these is taken with the vault mutex held.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "app/core/app_handle.h"
#include "app/core/messages.h"
#include "app/core/state.h"
#include "common/refusal.h"
#include "common/time.h"

namespace tamberlyn::commands {

inline constexpr std::string_view kClipboardExpiryThreadName = "tamberlyn-clipboard-expiry";
inline constexpr std::chrono::seconds kClipboardClearDelay{30};

// Replaces the pasteboard's content with the text (or the RGBA image), marked as a secret. A
// refused write empties the pasteboard again, so no partial item stays, and fails with
// kPasteboardWriteFailedText; a poisoned or released holder fails with its own text.
[[nodiscard]] std::expected<void, Refusal> write_pasteboard_text(
    AppState& state, std::span<const std::uint8_t> text);
[[nodiscard]] std::expected<void, Refusal> write_pasteboard_image(
    AppState& state, std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);
// Empties the pasteboard; kPasteboardPoisonedText or kPasteboardReleasedText when the holder
// cannot be used, else the pasteboard's own diagnostic (never shown).
[[nodiscard]] std::expected<void, std::string> clear_pasteboard(AppState& state);

// What the copy command and the expiry thread share under one mutex.
struct ClipboardExpiryState {
  struct Pending {
    std::uint64_t generation = 0;
    MonoTime deadline{};
  };
  std::mutex mutex;
  std::condition_variable wake;
  std::optional<Pending> pending;  // the next clear; a new schedule replaces it
  bool stop = false;
};

// The expiry thread and its shared state. Releasing the worker stops it: stop set, the pending
// clear dropped, the thread woken and joined. Thread-safe.
class ClipboardExpiryWorker {
 public:
  // Called on the thread, with no lock held, for the generation whose deadline has passed.
  using Fire = std::function<void(std::uint64_t generation)>;

  // A worker without a thread: every schedule fails.
  ClipboardExpiryWorker(const MonotonicClock& clock, std::chrono::nanoseconds delay);
  // Starts the thread; "clipboard expiry worker spawn" when it cannot be created.
  [[nodiscard]] static std::expected<std::shared_ptr<ClipboardExpiryWorker>, std::string> start(
      const MonotonicClock& clock, std::chrono::nanoseconds delay, Fire fire);
  ~ClipboardExpiryWorker();
  ClipboardExpiryWorker(const ClipboardExpiryWorker&) = delete;
  ClipboardExpiryWorker& operator=(const ClipboardExpiryWorker&) = delete;

  // Makes (generation, now + delay) the pending clear and wakes the thread. Fails, with an
  // internal text, when the thread is gone or ended, the deadline overflows or the worker has
  // been stopped.
  [[nodiscard]] std::expected<void, std::string> schedule(std::uint64_t generation);
  // Stops and joins the thread. Idempotent.
  void stop() noexcept;
  // Wakes the thread to look at the clock again (a clock moved by hand).
  void wake() noexcept;
  [[nodiscard]] std::chrono::nanoseconds delay() const noexcept { return delay_; }

 private:
  const MonotonicClock* clock_;
  std::chrono::nanoseconds delay_;
  std::shared_ptr<ClipboardExpiryState> state_ = std::make_shared<ClipboardExpiryState>();
  std::shared_ptr<std::atomic<bool>> ended_ = std::make_shared<std::atomic<bool>>(false);
  std::mutex thread_mutex_;
  std::thread thread_;
};

// The body of the thread: until stopped, waits for a pending clear and, once the clock has
// reached its deadline, takes it and calls `fire` with its generation outside the mutex.
void run_clipboard_expiry_worker(std::shared_ptr<ClipboardExpiryState> state,
                                 const MonotonicClock& clock,
                                 const ClipboardExpiryWorker::Fire& fire);

// The application's worker: at each deadline the state is fetched and
// clear_clipboard_if_unchanged runs for that generation with the deadline tested.
[[nodiscard]] std::expected<std::shared_ptr<ClipboardExpiryWorker>, std::string>
spawn_clipboard_expiry_worker(const AppHandle& app, const MonotonicClock& clock,
                              std::chrono::nanoseconds delay = kClipboardClearDelay);

// schedule on the worker; fails when there is none.
[[nodiscard]] std::expected<void, std::string> schedule_clipboard_expiry(
    ClipboardExpiryWorker* worker, std::uint64_t generation);

}  // namespace tamberlyn::commands
