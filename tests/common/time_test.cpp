#include "common/time.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace tamberlyn {
namespace {

using namespace std::chrono_literals;

TEST(NowMs, AgreesWithTheSystemClock) {
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const std::uint64_t ours = now_ms();
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  EXPECT_GE(ours, static_cast<std::uint64_t>(before));
  EXPECT_LE(ours, static_cast<std::uint64_t>(after));
  EXPECT_EQ(system_wall_clock().now_ms() / 100000, ours / 100000);
}

TEST(ManualClocks, MoveOnlyWhenTold) {
  ManualMonotonicClock mono;
  const MonoTime start = mono.now();
  mono.advance(250ms);
  EXPECT_EQ(mono.now() - start, 250ms);
  mono.set(start + 1h);
  EXPECT_EQ(mono.now() - start, 1h);
  MonotonicClock& as_base = mono;
  EXPECT_EQ(as_base.now() - start, 1h);

  ManualWallClock wall(1000);
  wall.advance_ms(5);
  EXPECT_EQ(wall.now_ms(), 1005u);
  wall.set_ms(7);
  EXPECT_EQ(wall.now_ms(), 7u);
  wall.advance_ms(std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(wall.now_ms(), std::numeric_limits<std::uint64_t>::max());
}

TEST(ManualClocks, SafeAcrossThreads) {
  ManualMonotonicClock mono;
  const MonoTime start = mono.now();
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 1000; ++j) mono.advance(1ns);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(mono.now() - start, 4000ns);
}

TEST(SystemMonotonicClock, NeverRunsBackwards) {
  MonotonicClock& clock = system_monotonic_clock();
  const MonoTime a = clock.now();
  const MonoTime b = clock.now();
  EXPECT_LE(a, b);
}

}  // namespace
}  // namespace tamberlyn
