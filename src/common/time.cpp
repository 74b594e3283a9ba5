#include "common/time.h"

#include <ctime>
#include <limits>

namespace tamberlyn {

std::uint64_t now_ms() {
  struct timespec ts {};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
         static_cast<std::uint64_t>(ts.tv_nsec) / 1'000'000u;
}

MonotonicClock::~MonotonicClock() = default;
WallClock::~WallClock() = default;

namespace {

class SteadyClock final : public MonotonicClock {
 public:
  MonoTime now() const override { return std::chrono::steady_clock::now(); }
};

class SystemWallClock final : public WallClock {
 public:
  std::uint64_t now_ms() const override { return tamberlyn::now_ms(); }
};

}  // namespace

MonotonicClock& system_monotonic_clock() {
  static SteadyClock clock;
  return clock;
}

WallClock& system_wall_clock() {
  static SystemWallClock clock;
  return clock;
}

MonoTime ManualMonotonicClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

void ManualMonotonicClock::advance(std::chrono::nanoseconds by) {
  std::lock_guard lock(mutex_);
  now_ += std::chrono::duration_cast<MonoTime::duration>(by);
}

void ManualMonotonicClock::set(MonoTime t) {
  std::lock_guard lock(mutex_);
  now_ = t;
}

std::uint64_t ManualWallClock::now_ms() const {
  std::lock_guard lock(mutex_);
  return now_ms_;
}

void ManualWallClock::set_ms(std::uint64_t ms) {
  std::lock_guard lock(mutex_);
  now_ms_ = ms;
}

void ManualWallClock::advance_ms(std::uint64_t ms) {
  std::lock_guard lock(mutex_);
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  now_ms_ = ms > kMax - now_ms_ ? kMax : now_ms_ + ms;
}

}  // namespace tamberlyn
