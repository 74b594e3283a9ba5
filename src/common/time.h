// Wall-clock milliseconds and injectable clocks, so that idle and throttle rules can be tested
// without sleeping.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

namespace tamberlyn {

// Milliseconds since the Unix epoch by the wall clock, rounded down; 0 before 1970.
std::uint64_t now_ms();

using MonoTime = std::chrono::steady_clock::time_point;

// A monotonic clock that does not run backwards. Implementations are thread-safe.
class MonotonicClock {
 public:
  virtual ~MonotonicClock();
  virtual MonoTime now() const = 0;
};

// The process-wide steady clock.
MonotonicClock& system_monotonic_clock();

// A clock that moves only when told to; thread-safe. Starts at the steady clock's epoch
// unless given a start.
class ManualMonotonicClock : public MonotonicClock {
 public:
  ManualMonotonicClock() = default;
  explicit ManualMonotonicClock(MonoTime start) : now_(start) {}
  MonoTime now() const override;
  void advance(std::chrono::nanoseconds by);
  void set(MonoTime t);

 private:
  mutable std::mutex mutex_;
  MonoTime now_{};
};

// Wall-clock milliseconds since the Unix epoch. Implementations are thread-safe.
class WallClock {
 public:
  virtual ~WallClock();
  virtual std::uint64_t now_ms() const = 0;
};

// Reads `tamberlyn::now_ms()`.
WallClock& system_wall_clock();

// A wall clock that moves only when told to; thread-safe.
class ManualWallClock : public WallClock {
 public:
  ManualWallClock() = default;
  explicit ManualWallClock(std::uint64_t start_ms) : now_ms_(start_ms) {}
  std::uint64_t now_ms() const override;
  void set_ms(std::uint64_t ms);
  // Saturates at the largest value.
  void advance_ms(std::uint64_t ms);

 private:
  mutable std::mutex mutex_;
  std::uint64_t now_ms_ = 0;
};

}  // namespace tamberlyn
