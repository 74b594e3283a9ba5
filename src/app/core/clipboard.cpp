#include "app/core/clipboard.h"

#include "app/core/lock.h"
#include "common/threads.h"

namespace tamberlyn::commands {

namespace {

// A write that the pasteboard refused leaves nothing half-written behind.
template <class Write>
std::expected<void, Refusal> write_secret_to_pasteboard(AppState& state, Write&& write) {
  auto holder = state.pasteboard.lock();
  if (!holder) return std::unexpected(kPasteboardPoisonedText);
  if (!**holder) return std::unexpected(kPasteboardReleasedText);
  SecurePasteboard& pasteboard = ***holder;
  if (auto written = write(pasteboard); !written) {
    (void)pasteboard.clear();
    return std::unexpected(kPasteboardWriteFailedText);
  }
  return {};
}

// Marks the thread's end for schedule, whichever way the body leaves.
struct ExpiryThreadEnd {
  std::shared_ptr<std::atomic<bool>> ended;
  ~ExpiryThreadEnd() { ended->store(true); }
};

}  // namespace

std::expected<void, Refusal> write_pasteboard_text(AppState& state,
                                                   std::span<const std::uint8_t> text) {
  return write_secret_to_pasteboard(
      state, [&](SecurePasteboard& pasteboard) { return pasteboard.write_text(text); });
}

std::expected<void, Refusal> write_pasteboard_image(AppState& state,
                                                    std::span<const std::uint8_t> rgba,
                                                    std::uint32_t width, std::uint32_t height) {
  return write_secret_to_pasteboard(state, [&](SecurePasteboard& pasteboard) {
    return pasteboard.write_image(rgba, width, height);
  });
}

std::expected<void, std::string> clear_pasteboard(AppState& state) {
  auto holder = state.pasteboard.lock();
  if (!holder) return std::unexpected(std::string(kPasteboardPoisonedText));
  if (!**holder) return std::unexpected(std::string(kPasteboardReleasedText));
  return (**holder)->clear();
}

ClipboardExpiryWorker::ClipboardExpiryWorker(const MonotonicClock& clock,
                                             std::chrono::nanoseconds delay)
    : clock_(&clock), delay_(delay) {
  ended_->store(true);
}

std::expected<std::shared_ptr<ClipboardExpiryWorker>, std::string> ClipboardExpiryWorker::start(
    const MonotonicClock& clock, std::chrono::nanoseconds delay, Fire fire) {
  auto worker = std::make_shared<ClipboardExpiryWorker>(clock, delay);
  worker->ended_->store(false);
  try {
    worker->thread_ = spawn_named_thread(
        std::string(kClipboardExpiryThreadName),
        [state = worker->state_, ended = worker->ended_, clock = &clock, fire = std::move(fire)] {
          ExpiryThreadEnd end{ended};
          run_clipboard_expiry_worker(state, *clock, fire);
        });
  } catch (const std::system_error&) {
    worker->ended_->store(true);
    return std::unexpected(std::string("clipboard expiry worker spawn"));
  }
  return worker;
}

ClipboardExpiryWorker::~ClipboardExpiryWorker() { stop(); }

void ClipboardExpiryWorker::stop() noexcept {
  {
    std::lock_guard lock(state_->mutex);
    state_->stop = true;
    state_->pending.reset();
  }
  state_->wake.notify_all();
  std::thread thread;
  {
    std::lock_guard lock(thread_mutex_);
    thread = std::move(thread_);
  }
  if (!thread.joinable()) return;
  // The thread may hold the last reference to the application state, and so release this
  // worker itself: it ends on its own once it sees the stop.
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();
  } else {
    thread.join();
  }
}

void ClipboardExpiryWorker::wake() noexcept { state_->wake.notify_all(); }

std::expected<void, std::string> ClipboardExpiryWorker::schedule(std::uint64_t generation) {
  {
    std::lock_guard lock(thread_mutex_);
    if (!thread_.joinable() || ended_->load()) {
      return std::unexpected(std::string("clipboard expiry worker unavailable"));
    }
  }
  const MonoTime now = clock_->now();
  if (delay_ > MonoTime::max() - now) {
    return std::unexpected(std::string("clipboard expiry deadline overflow"));
  }
  const MonoTime deadline = now + std::chrono::duration_cast<MonoTime::duration>(delay_);
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stop) return std::unexpected(std::string("clipboard expiry worker stopped"));
    state_->pending = ClipboardExpiryState::Pending{generation, deadline};
  }
  state_->wake.notify_one();
  return {};
}

void run_clipboard_expiry_worker(std::shared_ptr<ClipboardExpiryState> state,
                                 const MonotonicClock& clock,
                                 const ClipboardExpiryWorker::Fire& fire) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    if (state->stop) return;
    if (!state->pending) {
      state->wake.wait(lock);
      continue;
    }
    const ClipboardExpiryState::Pending pending = *state->pending;
    const MonoTime now = clock.now();
    if (now >= pending.deadline) {
      state->pending.reset();
      lock.unlock();
      if (fire) fire(pending.generation);
      lock.lock();
      continue;
    }
    state->wake.wait_for(lock, pending.deadline - now);
  }
}

std::expected<std::shared_ptr<ClipboardExpiryWorker>, std::string> spawn_clipboard_expiry_worker(
    const AppHandle& app, const MonotonicClock& clock, std::chrono::nanoseconds delay) {
  return ClipboardExpiryWorker::start(clock, delay, [weak = app.weak()](std::uint64_t generation) {
    auto handle = weak.lock();
    if (!handle) return;
    if (auto state = handle->state()) {
      clear_clipboard_if_unchanged(
          *state,
          ClipboardClearOptions{.generation = generation, .deadline = ClipboardDeadline::Awaited});
    }
  });
}

std::expected<void, std::string> schedule_clipboard_expiry(ClipboardExpiryWorker* worker,
                                                           std::uint64_t generation) {
  if (worker == nullptr) return std::unexpected(std::string("clipboard expiry worker unavailable"));
  return worker->schedule(generation);
}

}  // namespace tamberlyn::commands
