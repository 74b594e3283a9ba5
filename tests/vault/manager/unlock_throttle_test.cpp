// The unlock throttle's rules: the rounding of the remaining wait, the delay table, the journal
// entries of a failure and a reset, and the rebuilding from journal events at start.
#include "vault/manager/unlock_throttle.h"

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/time.h"
#include "support/memory_keychain.h"
#include "vault/manager/manager.h"
#include "vault/manager/security_journal.h"

namespace tamberlyn::vault {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const MonoTime kStart = MonoTime{} + std::chrono::hours(5);

TEST(UnlockThrottle, SecondsUntilDeadlineCutsToMillisecondsThenRoundsUp) {
  struct Case {
    std::chrono::nanoseconds left;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {std::chrono::microseconds(29'999'500), 30},  // 29.9995 s
      {std::chrono::microseconds(400), 0},          // 0.0004 s: under a millisecond
      {milliseconds(1), 1},
      {milliseconds(1000), 1},
      {milliseconds(1001), 2},
      {seconds(300), 300},
      {std::chrono::nanoseconds(0), 0},
  };
  for (const Case& c : cases) {
    UnlockThrottle throttle{.deadline = kStart + c.left, .failures = 5};
    EXPECT_EQ(seconds_until_deadline(throttle, kStart), c.expected) << c.left.count();
  }
  EXPECT_EQ(seconds_until_deadline(UnlockThrottle{}, kStart), 0u);
  UnlockThrottle past{.deadline = kStart - seconds(1), .failures = 8};
  EXPECT_EQ(seconds_until_deadline(past, kStart), 0u);
}

class UnlockThrottleJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tmbl-throttle-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    auto journal = open_security_journal(dir_, keychain_, wall_);
    ASSERT_TRUE(journal) << debug_vault_error(journal.error());
    journal_ = std::make_unique<SecurityJournal>(std::move(*journal));
  }
  void TearDown() override {
    journal_.reset();
    std::filesystem::remove_all(dir_);
  }

  std::filesystem::path dir_;
  std::shared_ptr<test::MemoryKeychain> keychain_ = std::make_shared<test::MemoryKeychain>();
  ManualWallClock wall_{1'800'000'000'000};
  std::unique_ptr<SecurityJournal> journal_;
};

TEST_F(UnlockThrottleJournalTest, FailuresFollowTheDelayTableAndAreJournaled) {
  UnlockThrottle throttle;
  const std::uint64_t expected_wait[] = {0, 0, 0, 0, 30, 60, 120, 300, 300, 300};
  for (std::size_t i = 0; i < std::size(expected_wait); ++i) {
    ASSERT_TRUE(record_unlock_failure(throttle, kStart, *journal_));
    EXPECT_EQ(throttle.failures, std::min<std::size_t>(i + 1, 8));
    ASSERT_TRUE(throttle.deadline.has_value());  // counts 1 to 4: the deadline is now itself
    EXPECT_EQ(seconds_until_deadline(throttle, kStart), expected_wait[i]) << i + 1;
  }
  ASSERT_EQ(journal_->events().size(), std::size(expected_wait));
  for (const JournalEvent& event : journal_->events()) {
    EXPECT_EQ(event.category, "unlock-attempt");
    EXPECT_EQ(event.result, "authentication-failed");
  }

  ASSERT_TRUE(reset_unlock_throttle(throttle, *journal_));
  EXPECT_EQ(throttle, UnlockThrottle{});
  EXPECT_EQ(journal_->events().back().result, "ok");
}

TEST_F(UnlockThrottleJournalTest, AFailingJournalKeepsTheCountAndBlocksTheReset) {
  UnlockThrottle throttle;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(record_unlock_failure(throttle, kStart, *journal_));
  keychain_->set_unavailable(true);
  // The journal's anchor write fails: the failure still counts.
  auto failed = record_unlock_failure(throttle, kStart, *journal_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(throttle.failures, 6);
  EXPECT_EQ(seconds_until_deadline(throttle, kStart), 60u);

  const UnlockThrottle before = throttle;
  EXPECT_FALSE(reset_unlock_throttle(throttle, *journal_));
  EXPECT_EQ(throttle, before);
}

TEST_F(UnlockThrottleJournalTest, RebuildFromTheJournalFile) {
  UnlockThrottle throttle;
  ASSERT_TRUE(record_unlock_failure(throttle, kStart, *journal_));
  ASSERT_TRUE(reset_unlock_throttle(throttle, *journal_));
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(record_unlock_failure(throttle, kStart, *journal_));
    // Events of other categories and results in between are not counted.
    ASSERT_TRUE(append_security_journal_event(*journal_, "vault-access", "locked"));
  }
  wall_.advance_ms(20'000);
  journal_.reset();

  auto reopened = open_security_journal(dir_, keychain_, wall_);
  ASSERT_TRUE(reopened) << debug_vault_error(reopened.error());
  const MonoTime later = kStart + std::chrono::hours(2);  // another process, another clock start
  const UnlockThrottle rebuilt = rebuild_unlock_throttle(reopened->events(), wall_.now_ms(), later);
  EXPECT_EQ(rebuilt.failures, 6);
  ASSERT_TRUE(rebuilt.deadline.has_value());
  EXPECT_EQ(*rebuilt.deadline, later + seconds(40));
}

JournalEvent event(std::string category, std::string result, std::uint64_t at_ms) {
  JournalEvent e;
  e.timestamp_ms = at_ms;
  e.category = std::move(category);
  e.result = std::move(result);
  return e;
}

TEST(UnlockThrottleRebuild, CountsFailuresAfterTheNewestOk) {
  const std::uint64_t now_ms = 1'800'000'000'000;
  std::vector<JournalEvent> events;
  for (int i = 0; i < 3; ++i) events.push_back(event("unlock-attempt", "authentication-failed", 1));
  events.push_back(event("unlock-attempt", "ok", 2));
  for (int i = 0; i < 5; ++i) {
    events.push_back(event("unlock-attempt", "authentication-failed", now_ms - 21'000 + i * 250));
  }
  events.push_back(event("unlock-attempt", "authentication-failed", now_ms - 20'000));
  events.push_back(event("unlock-attempt", "something-else", now_ms));
  events.push_back(event("unlock", "integrity-failed", now_ms));

  // Six failures, the newest 20 s old: 40 s of the 60 s delay left.
  UnlockThrottle at20 = rebuild_unlock_throttle(events, now_ms, kStart);
  EXPECT_EQ(at20.failures, 6);
  EXPECT_EQ(at20.deadline, kStart + seconds(40));

  // 61 s after the newest failure: no wait, the count kept.
  UnlockThrottle at61 = rebuild_unlock_throttle(events, now_ms + 41'000, kStart);
  EXPECT_EQ(at61.failures, 6);
  EXPECT_FALSE(at61.deadline.has_value());

  // Exactly at the end of the delay: nothing left.
  EXPECT_FALSE(rebuild_unlock_throttle(events, now_ms + 40'000, kStart).deadline.has_value());
}

TEST(UnlockThrottleRebuild, SaturatesAndTreatsFutureTimesAsNow) {
  const std::uint64_t now_ms = 1'000'000;
  std::vector<JournalEvent> events;
  for (int i = 0; i < 20; ++i) {
    events.push_back(event("unlock-attempt", "authentication-failed", now_ms + 50'000));
  }
  UnlockThrottle t = rebuild_unlock_throttle(events, now_ms, kStart);
  EXPECT_EQ(t.failures, 8);
  EXPECT_EQ(t.deadline, kStart + seconds(300));

  // Four failures impose no delay; an empty journal gives a clear throttle.
  events.resize(4);
  t = rebuild_unlock_throttle(events, now_ms, kStart);
  EXPECT_EQ(t.failures, 4);
  EXPECT_FALSE(t.deadline.has_value());
  EXPECT_EQ(rebuild_unlock_throttle({}, now_ms, kStart), UnlockThrottle{});
}

}  // namespace
}  // namespace tamberlyn::vault
