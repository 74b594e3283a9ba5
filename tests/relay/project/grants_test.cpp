// A folder grant over a real unlocked vault whose idle time has run out: the checks before the
// grant lock the vault, and that lock is cleaned up like any other, after the vault mutex is
// released.
#include "relay/project/grants.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "vault/ai_access/ai_vault_fixture.h"
#include "vault/manager/auto_lock.h"

namespace tamberlyn::relay::project {
namespace {

class ProjectGrantTest : public test::AiVaultTest {
 protected:
  void SetUp() override {
    AiVaultTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    vault::install_idle_auto_lock(manager());
    manager().auto_lock_after = std::chrono::seconds(30);
    manager().last_activity_at = vault_.clock().now();
    manager().agent_activity_at.reset();
  }

  // The clean-up's epochs, each noted with whether the vault mutex was free.
  struct Call {
    std::uint64_t epoch;
    bool mutex_free;
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls_;
  const vault::FinishVaultLock cleanup_ = [this](std::uint64_t epoch) {
    calls_.push_back(Call{epoch, vault_.shared_vault()->try_lock().has_value()});
  };

  std::expected<tool::ProjectGrant, tamberlyn::Refusal> grant(std::uint64_t noted_epoch) {
    return grant_project_access(*vault_.shared_vault(), project_state_, cleanup_, connection_id_,
                                std::filesystem::canonical(folder_.path()).string(), false, false,
                                noted_epoch, {}, std::nullopt);
  }

  ProjectStateLock project_state_;
  test::TempDir folder_;
};

TEST_F(ProjectGrantTest, IdleLockMetByTheChecksIsCleanedUp) {
  const std::uint64_t noted = manager().lock_epoch;
  vault_.clock().advance(std::chrono::minutes(5));

  EXPECT_FALSE(grant(noted));
  EXPECT_FALSE(manager().session.has_value());
  EXPECT_NE(manager().lock_epoch, noted);
  EXPECT_EQ(calls_, (std::vector<Call>{{manager().lock_epoch, true}}));
  EXPECT_TRUE((*project_state_.lock())->grants.empty());
}

TEST_F(ProjectGrantTest, NoCleanUpWhileTheVaultStaysOpen) {
  // Refused (the connection is no project host) without a lock: nothing to clean up.
  EXPECT_FALSE(grant(manager().lock_epoch));
  EXPECT_TRUE(manager().session.has_value());
  EXPECT_TRUE(calls_.empty());
}

}  // namespace
}  // namespace tamberlyn::relay::project
