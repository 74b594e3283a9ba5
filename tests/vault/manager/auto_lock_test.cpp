// The idle auto-lock policy on a real unlocked vault with an injected monotonic clock, the
// access gate applying it, and the worker thread: it locks within a tick of the idle time,
// runs the lock hook outside the vault mutex, skips ticks while the mutex is poisoned, and
// stops within a tick.
#include "vault/manager/auto_lock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vault/manager/vault_fixture.h"

namespace tamberlyn::vault {
namespace {

using namespace tamberlyn::test;
using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

class AutoLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture_.create_and_open();
    if (HasFatalFailure()) return;
    install_idle_auto_lock(manager());
    manager().auto_lock_after = seconds(30);
    manager().unlocked_at = clock().now();
    manager().last_activity_at = clock().now();
  }

  VaultManager& manager() { return fixture_.manager(); }
  ManualMonotonicClock& clock() { return fixture_.clock(); }

  // The lock entries in the saved file, read by a new process.
  std::vector<std::string> saved_lock_targets() {
    fixture_.reopen();
    EXPECT_TRUE(open_with_password(manager()));
    std::vector<std::string> targets;
    if (!manager().session) return targets;
    for (const AuditEvent& event : manager().session->document.audit) {
      if (event.action == AuditAction::Lock) targets.push_back(event.target_handle);
    }
    return targets;
  }

  VaultFixture fixture_;
};

TEST_F(AutoLockTest, LocksWhenTheIdleTimeHasPassedExactly) {
  const MonoTime at = *manager().last_activity_at;
  EXPECT_EQ(enforce_idle_auto_lock(manager(), at + milliseconds(29'999)), false);
  EXPECT_TRUE(manager().session.has_value());
  const std::uint64_t epoch = manager().lock_epoch;

  EXPECT_EQ(enforce_idle_auto_lock(manager(), at + seconds(30)), true);
  EXPECT_FALSE(manager().session.has_value());
  EXPECT_EQ(manager().lock_epoch, epoch + 1);

  // A locked vault is left alone: no save, no epoch change.
  const auto file = read_file(fixture_.vault_file());
  EXPECT_EQ(enforce_idle_auto_lock(manager(), at + hours(1)), false);
  EXPECT_EQ(manager().lock_epoch, epoch + 1);
  EXPECT_EQ(read_file(fixture_.vault_file()), file);

  EXPECT_EQ(saved_lock_targets(), std::vector<std::string>{"automatic"});
}

TEST_F(AutoLockTest, ZeroNeverLocksAndAClockBeforeTheActivityIsNoIdleTime) {
  manager().auto_lock_after = seconds(0);
  EXPECT_EQ(enforce_idle_auto_lock(manager(), clock().now() + hours(24 * 365)), false);
  manager().auto_lock_after = seconds(30);
  EXPECT_EQ(enforce_idle_auto_lock(manager(), clock().now() - hours(1)), false);
  manager().last_activity_at.reset();
  EXPECT_EQ(enforce_idle_auto_lock(manager(), clock().now() + hours(1)), false);
  EXPECT_TRUE(manager().session.has_value());
}

TEST_F(AutoLockTest, RecentAiWorkHoldsTheVaultOpenForTwelveHoursAtMost) {
  const MonoTime unlocked = *manager().unlocked_at;
  struct Case {
    std::chrono::nanoseconds since_unlock;
    std::chrono::nanoseconds agent_age;
    std::chrono::nanoseconds person_age;
    bool locks;
  };
  const Case cases[] = {
      {hours(2), minutes(59), minutes(50), false},
      {hours(2), minutes(61), minutes(50), true},
      {hours(2), seconds(3600), minutes(50), true},       // an hour old is no longer recent
      {seconds(43'200), seconds(1), minutes(50), false},  // exactly 12 h counts as within
      {seconds(43'201), seconds(1), minutes(50), true},
      {seconds(43'201), seconds(1), seconds(29), false},  // not idle long enough anyway
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.since_unlock.count() << " " << c.agent_age.count());
    if (!manager().session) {
      fixture_.reopen();
      ASSERT_TRUE(open_with_password(manager()));
      install_idle_auto_lock(manager());
      manager().auto_lock_after = seconds(30);
    }
    const MonoTime now = unlocked + c.since_unlock;
    manager().unlocked_at = unlocked;
    manager().agent_activity_at = now - c.agent_age;
    manager().last_activity_at = now - c.person_age;
    EXPECT_EQ(enforce_idle_auto_lock(manager(), now), c.locks);
    EXPECT_EQ(manager().session.has_value(), !c.locks);
  }
}

TEST_F(AutoLockTest, TheGateLocksAnIdleVaultBeforeTheWorkerTicks) {
  clock().advance(seconds(31));
  const std::uint64_t epoch = manager().lock_epoch;
  auto gate = check_vault_access_and_touch(manager());
  ASSERT_FALSE(gate);
  EXPECT_EQ(gate.error().kind(), VaultErrorKind::Locked);
  EXPECT_EQ(manager().lock_epoch, epoch + 1);
  EXPECT_EQ(manager().journal.events().back().result, "locked");
  EXPECT_EQ(saved_lock_targets(), std::vector<std::string>{"automatic"});
}

// The manager's clock as the worker reads it: once per tick, and nothing else reads it while the
// test runs, so its readings count the worker's ticks whatever the machine's load.
class TickCountingClock : public MonotonicClock {
 public:
  explicit TickCountingClock(const MonotonicClock& inner) : inner_(inner) {}
  MonoTime now() const override {
    reads_.fetch_add(1);
    return inner_.now();
  }
  std::uint64_t ticks() const { return reads_.load(); }
  // Waits until `n` more ticks than `from` have read the clock (false after a minute: a hang).
  bool wait_for_ticks(std::uint64_t from, std::uint64_t n) const {
    const auto give_up = std::chrono::steady_clock::now() + minutes(1);
    while (ticks() < from + n) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(milliseconds(5));
    }
    return true;
  }

 private:
  const MonotonicClock& inner_;
  mutable std::atomic<std::uint64_t> reads_{0};
};

// The lock hook's calls, observed from the test thread.
struct LockHook {
  std::mutex mutex;
  std::condition_variable called;
  std::vector<std::uint64_t> epochs;
  std::vector<std::uint64_t> ticks;  // the clock's count when each call came
  bool vault_mutex_was_free = true;

  bool wait_for_calls(std::size_t n, std::chrono::nanoseconds timeout) {
    std::unique_lock lock(mutex);
    return called.wait_for(lock, timeout, [&] { return epochs.size() >= n; });
  }
};

TEST_F(AutoLockTest, WorkerLocksWithinATickRunsTheHookOutsideTheMutexAndStops) {
  std::shared_ptr<SharedVault> vault = fixture_.shared_vault();
  const long owners = vault.use_count();
  TickCountingClock ticking(clock());
  manager().monotonic_clock = &ticking;
  // Put back before `ticking` ends, after the worker has stopped, however the test ends.
  struct PutBack {
    VaultManager& manager;
    const MonotonicClock* clock;
    ~PutBack() { manager.monotonic_clock = clock; }
  } put_back{manager(), &clock()};
  auto hook = std::make_shared<LockHook>();
  auto worker = spawn_auto_lock_worker(
      vault, [weak = std::weak_ptr(vault), hook, &ticking](std::uint64_t epoch) {
        auto held = weak.lock();
        const bool free = held && held->try_lock().has_value();
        std::lock_guard lock(hook->mutex);
        hook->vault_mutex_was_free = hook->vault_mutex_was_free && free;
        hook->epochs.push_back(epoch);
        hook->ticks.push_back(ticking.ticks());
        hook->called.notify_all();
      });
  ASSERT_TRUE(worker);
  EXPECT_TRUE(worker->running());

  // Idle, but not yet long enough: two ticks pass without a lock.
  std::uint64_t before = 0;
  {
    auto lock = vault->lock();
    clock().advance(seconds(29));
    before = ticking.ticks();
  }
  ASSERT_TRUE(ticking.wait_for_ticks(before, 2));
  {
    std::lock_guard lock(hook->mutex);
    EXPECT_TRUE(hook->epochs.empty());
  }

  std::uint64_t epoch = 0;
  {
    auto lock = vault->lock();
    clock().advance(seconds(1));
    epoch = manager().lock_epoch;
    before = ticking.ticks();
  }
  ASSERT_TRUE(hook->wait_for_calls(1, minutes(1)));
  {
    auto lock = vault->lock();
    EXPECT_FALSE(manager().session.has_value());
    EXPECT_EQ(manager().lock_epoch, epoch + 1);
  }
  {
    std::lock_guard lock(hook->mutex);
    EXPECT_EQ(hook->epochs, std::vector<std::uint64_t>{epoch + 1});
    // The very next tick after the idle time locked the vault.
    EXPECT_EQ(hook->ticks, std::vector<std::uint64_t>{before + 1});
    EXPECT_TRUE(hook->vault_mutex_was_free);
  }

  // Stopping ends the thread within a tick: at most the one under way reads the clock.
  const std::uint64_t asked = ticking.ticks();
  worker->stop();
  EXPECT_FALSE(worker->running());
  EXPECT_LE(ticking.ticks(), asked + 1);
  // The thread dropped its reference to the state.
  EXPECT_EQ(vault.use_count(), owners);
}

TEST_F(AutoLockTest, PoisonedMutexSkipsTicksAndDroppingTheHandleStopsTheWorker) {
  std::shared_ptr<SharedVault> vault = fixture_.shared_vault();
  const long owners = vault.use_count();
  poison_shared_vault(*vault);
  std::atomic<int> calls = 0;
  {
    auto worker =
        spawn_auto_lock_worker(vault, [&calls](std::uint64_t) { ++calls; }, milliseconds(5));
    ASSERT_TRUE(worker);
    clock().advance(hours(1));
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_TRUE(manager().session.has_value());
  }  // the handle dropped: the thread ends and is joined
  EXPECT_EQ(calls.load(), 0);
  EXPECT_EQ(vault.use_count(), owners);
}

}  // namespace
}  // namespace tamberlyn::vault
