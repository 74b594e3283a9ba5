// The command frame around real vault work: the quitting refusals, the journal entry of a vault
// error (and none for a throttled unlock or a plain text), the session guard when the operating
// system locks during a command, the lock clean-up once after an epoch change, a poisoned vault
// mutex, and an idle lock that falls due while a command holds the mutex.
#include "app/core/frame.h"

#include <condition_variable>
#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "app/core/status.h"
#include "commands/app_fixture.h"

namespace tamberlyn::commands {
namespace {

using namespace test;
using std::chrono::seconds;

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture_.auto_lock_tick = tick_;
    fixture_.start();
    if (HasFatalFailure()) return;
    fixture_.create_vault();
    fixture_.unlock(seconds(30));
    fixture_.log().clear();
  }

  // A body that passes the access gate and answers a number.
  static std::expected<int, CommandError> touching_body(vault::VaultManager& manager) {
    if (auto gate = vault::check_vault_access_and_touch(manager); !gate) {
      return std::unexpected(std::move(gate).error());
    }
    return 42;
  }

  std::expected<int, std::string> run(
      std::function<std::expected<int, CommandError>(vault::VaultManager&)> body) {
    return run_in_frame(fixture_.app(), fixture_.state(), body);
  }

  std::chrono::nanoseconds tick_ = std::chrono::hours(1);
  AppFixture fixture_;
};

// With the idle auto-lock worker ticking every 2 ms.
class FrameWorkerTest : public FrameTest {
 protected:
  FrameWorkerTest() { tick_ = std::chrono::milliseconds(2); }
};

TEST_F(FrameTest, ASucceedingBodyAnswersItsValueAndChangesNothingElse) {
  const auto journal = fixture_.journal();
  EXPECT_EQ(run(touching_body), 42);
  EXPECT_FALSE(fixture_.locked());
  EXPECT_EQ(fixture_.journal(), journal);
  EXPECT_TRUE(fixture_.log().entries().empty());
}

TEST_F(FrameTest, QuittingRefusesBeforeTheBodyRuns) {
  fixture_.state().quitting = true;
  bool ran = false;
  auto answer = run([&](vault::VaultManager&) -> std::expected<int, CommandError> {
    ran = true;
    return 1;
  });
  EXPECT_EQ(answer.error(), "앱을 종료하고 있습니다");
  EXPECT_FALSE(ran);
  EXPECT_FALSE(fixture_.locked());
  EXPECT_EQ(reply_text(fixture_.invoke("vault_status")), "앱을 종료하고 있습니다");
}

TEST_F(FrameTest, AQuitThatBeginsWhileWaitingForTheMutexIsSeenUnderIt) {
  std::latch holding(1);
  std::latch release(1);
  std::thread holder([&] {
    (void)run([&](vault::VaultManager&) -> std::expected<int, CommandError> {
      holding.count_down();
      release.wait();
      return 1;
    });
  });
  holding.wait();
  std::expected<int, std::string> waiting_answer;
  std::thread waiter([&] { waiting_answer = run(touching_body); });
  // The waiter passed the first check long ago or not at all; either way it must refuse.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  fixture_.state().quitting = true;
  release.count_down();
  holder.join();
  waiter.join();
  EXPECT_EQ(waiting_answer.error(), "앱을 종료하고 있습니다");
}

TEST_F(FrameTest, VaultErrorsAreJournaledUnderTheCommandLayerExceptAThrottledUnlock) {
  struct Case {
    const char* name;
    CommandError error;
    std::string answer;
    std::optional<std::string> journaled;
  };
  const Case cases[] = {
      {"vault error", vault::VaultError(vault::VaultErrorKind::RollbackDetected),
       vault::format_vault_error_json(vault::VaultError(vault::VaultErrorKind::RollbackDetected)),
       "desktop-command/rollback-detected"},
      {"invalid input", vault::VaultError::invalid_input("폴더를 찾을 수 없습니다"),
       R"({"code":"invalid-request","message":"입력값이 유효하지 않습니다: 폴더를 찾을 수 없습니다"})",
       "desktop-command/invalid-request"},
      {"throttled", vault::VaultError::unlock_throttled(30),
       vault::format_vault_error_json(vault::VaultError::unlock_throttled(30)), std::nullopt},
      {"sentence alone", Message("AI 연결 프로그램 경로를 표시할 수 없습니다"),
       "AI 연결 프로그램 경로를 표시할 수 없습니다", std::nullopt},
      {"sentence with its detail", CommandError(kStorageErrorPrefix, "{\"code\":\"storage\"}"),
       "이 계정의 금고를 열지 못했습니다: {\"code\":\"storage\"}", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto before = fixture_.journal();
    auto answer = run([&](vault::VaultManager&) -> std::expected<int, CommandError> {
      return std::unexpected(c.error);
    });
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.answer);
    if (c.journaled) before.push_back(*c.journaled);
    EXPECT_EQ(fixture_.journal(), before);
  }
  EXPECT_FALSE(fixture_.locked());
}

TEST_F(FrameTest, AnOsLockDuringTheCommandLocksTheVaultAndReplacesTheAnswer) {
  struct Case {
    const char* name;
    std::function<void(AppFixture&)> os_event;
  };
  const Case cases[] = {
      {"session generation moved",
       [](AppFixture& f) { f.state().session_generation.fetch_add(1); }},
      {"session reported locked", [](AppFixture& f) { f.os_session().unlocked = false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixture_.os_session().unlocked = true;
    fixture_.unlock(seconds(30));
    fixture_.log().clear();
    const std::uint64_t epoch = fixture_.lock_epoch();
    auto answer = run([&](vault::VaultManager& manager) -> std::expected<int, CommandError> {
      c.os_event(fixture_);
      return touching_body(manager);  // a success the guard must not hand back
    });
    EXPECT_EQ(answer.error(), "운영체제가 잠겨 금고를 잠갔습니다");
    EXPECT_TRUE(fixture_.locked());
    EXPECT_EQ(fixture_.lock_epoch(), epoch + 1);
    // The close raised the epoch, so the clean-up ran once, after the mutex.
    EXPECT_EQ(fixture_.log().count(std::string(kVaultLockedEntry)), 1u);
    EXPECT_EQ(fixture_.log().count("broker:" + std::to_string(epoch + 1)), 1u);
  }
  // With the session still reported locked, even the status is refused and the vault stays shut.
  EXPECT_EQ(reply_text(fixture_.invoke("vault_status")), "운영체제가 잠겨 금고를 잠갔습니다");
  EXPECT_TRUE(fixture_.locked());
}

TEST_F(FrameTest, AnIdleLockInsideTheBodyRunsTheCleanUpOnce) {
  fixture_.clock().advance(seconds(31));
  const std::uint64_t epoch = fixture_.lock_epoch();
  auto answer = run(touching_body);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), R"({"code":"locked","message":"금고가 잠겨 있습니다"})");
  EXPECT_EQ(fixture_.lock_epoch(), epoch + 1);
  EXPECT_EQ(fixture_.log().count(std::string(kVaultLockedEntry)), 1u);
  // The gate's refusal is journaled by the gate and by the frame.
  auto journal = fixture_.journal();
  ASSERT_GE(journal.size(), 2u);
  EXPECT_EQ(journal[journal.size() - 2], "vault-access/locked");
  EXPECT_EQ(journal.back(), "desktop-command/locked");
}

TEST_F(FrameTest, APoisonedVaultMutexIsRefusedEverywhere) {
  EXPECT_THROW((void)run([](vault::VaultManager&) -> std::expected<int, CommandError> {
                 throw std::runtime_error("half-way through a change");
               }),
               std::runtime_error);
  EXPECT_TRUE(fixture_.state().vault->poisoned());
  EXPECT_EQ(run(touching_body).error(), "금고 상태를 안전하게 가져오지 못했습니다");
  EXPECT_EQ(reply_text(fixture_.invoke("vault_status")),
            "금고 상태를 안전하게 가져오지 못했습니다");
  EXPECT_EQ(reply_text(fixture_.invoke("lock_vault")), "금고 상태를 안전하게 가져오지 못했습니다");
  // No clean-up ran for the refusals.
  EXPECT_EQ(fixture_.log().count(std::string(kVaultLockedEntry)), 0u);
}

// The worker may not run the clean-up while a command holds the mutex, and between the two of
// them it runs once.
TEST_F(FrameWorkerTest, AnIdleLockDueWhileACommandHoldsTheMutexIsCleanedUpOnce) {
  struct Case {
    const char* name;
    bool body_checks_access;  // the body's own gate finds the idle time run out
  };
  for (const Case c : {Case{"found by the body", true}, Case{"found by the worker", false}}) {
    SCOPED_TRACE(c.name);
    fixture_.unlock(seconds(30));
    fixture_.log().clear();
    const std::uint64_t epoch = fixture_.lock_epoch();
    std::latch holding(1);
    std::latch release(1);
    std::expected<int, std::string> answer;
    std::thread command([&] {
      answer = run([&](vault::VaultManager& manager) -> std::expected<int, CommandError> {
        holding.count_down();
        release.wait();
        if (c.body_checks_access) return touching_body(manager);
        return 7;
      });
    });
    holding.wait();
    fixture_.clock().advance(seconds(31));
    // The worker ticks every 2 ms and waits for the mutex meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(fixture_.log().count(std::string(kVaultLockedEntry)), 0u);
    release.count_down();
    command.join();
    if (c.body_checks_access) {
      EXPECT_FALSE(answer);
    } else {
      EXPECT_EQ(answer, 7);
    }
    // Give the worker a good number of ticks after the release.
    for (int i = 0; i < 200 && fixture_.log().count(std::string(kVaultLockedEntry)) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(fixture_.locked());
    EXPECT_EQ(fixture_.lock_epoch(), epoch + 1);
    EXPECT_EQ(fixture_.log().count(std::string(kVaultLockedEntry)), 1u);
    EXPECT_EQ(fixture_.log().count("broker:" + std::to_string(epoch + 1)), 1u);
  }
}

}  // namespace
}  // namespace tamberlyn::commands
