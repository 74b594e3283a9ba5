// The execution slots: a counting semaphore of four permits, one held by every running
// execution task (a session run gives its permit back once its program runs). Taking a permit
// never waits, so a fifth concurrent execution is refused rather than queued; waiting for all
// permits (that is, for no task to run) is bounded, for the updater.
//
// Thread-safe. A permit keeps the semaphore's state alive, so a detached task may outlive the
// relay's context that handed it out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>

namespace tamberlyn::relay::execution {

inline constexpr std::size_t kExecutionSlots = 4;
inline constexpr std::chrono::milliseconds kAcquireAllWait{5'000};

class ExecutionSlots {
  struct State;

 public:
  // One permit; given back when released or destroyed. Move-only.
  class Permit {
   public:
    Permit(Permit&& other) noexcept : state_(std::move(other.state_)) {}
    Permit& operator=(Permit&& other) noexcept;
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    ~Permit() { release(); }
    // Gives the permit back now; idempotent.
    void release() noexcept;
    [[nodiscard]] bool held() const noexcept { return state_ != nullptr; }

   private:
    friend class ExecutionSlots;
    explicit Permit(std::shared_ptr<State> state) noexcept : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  explicit ExecutionSlots(std::size_t permits = kExecutionSlots);

  // A permit when one is free; none when all are taken or the semaphore is closed.
  [[nodiscard]] std::optional<Permit> try_acquire();
  // Waits at most `wait` until every permit is free, takes them all and gives them back at
  // once. False when the time passed first or the semaphore is (or gets) closed.
  [[nodiscard]] bool acquire_all_for(std::chrono::milliseconds wait = kAcquireAllWait);
  // Refuses every later acquisition and wakes the waiters. Permits held stay valid.
  void close() noexcept;
  [[nodiscard]] std::size_t available() const;

 private:
  struct State {
    mutable std::mutex mutex;
    std::condition_variable released;
    std::size_t permits = 0;
    std::size_t free = 0;
    bool closed = false;
  };
  std::shared_ptr<State> state_;
};

}  // namespace tamberlyn::relay::execution
