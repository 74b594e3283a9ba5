// The lock frame on a real shared manager: the clean-up runs once, after the mutex is released,
// with the new epoch, and only when the epoch moved; a poisoned mutex gives no frame; a holder
// that unwinds poisons the mutex and cleans up nothing.
#include "vault/manager/locked_vault.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "vault/manager/vault_fixture.h"

namespace tamberlyn::vault {
namespace {

class LockedVaultTest : public ::testing::Test {
 protected:
  void SetUp() override { fixture_.open_manager(); }

  SharedVault& vault() { return *fixture_.shared_vault(); }

  // The clean-up's calls, each with whether the vault mutex was free at the time.
  struct Call {
    std::uint64_t epoch;
    bool mutex_free;
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls_;
  const FinishVaultLock finish_ = [this](std::uint64_t epoch) {
    calls_.push_back(Call{epoch, vault().try_lock().has_value()});
  };

  test::VaultFixture fixture_;
};

TEST_F(LockedVaultTest, CleansUpAfterTheReleaseOnlyWhenTheEpochMoved) {
  std::uint64_t noted = 0;
  {
    auto locked = LockedVault::lock(vault(), finish_);
    ASSERT_TRUE(locked);
    noted = locked->noted_epoch();
    EXPECT_EQ((*locked)->lock_epoch, noted);
  }
  EXPECT_TRUE(calls_.empty());

  {
    auto locked = LockedVault::lock(vault(), finish_);
    ASSERT_TRUE(locked);
    end_vault_session(**locked);
    end_vault_session(**locked);
  }
  EXPECT_EQ(calls_, (std::vector<Call>{{noted + 2, true}}));

  // An empty clean-up is allowed.
  const FinishVaultLock none;
  auto locked = LockedVault::lock(vault(), none);
  ASSERT_TRUE(locked);
  end_vault_session(**locked);
  locked->finish();
  EXPECT_EQ(calls_.size(), 1u);
}

TEST_F(LockedVaultTest, UnlockReleasesAtOnceAndTheCleanUpWaitsForTheEnd) {
  auto locked = LockedVault::lock(vault(), finish_);
  ASSERT_TRUE(locked);
  const std::uint64_t noted = locked->noted_epoch();
  end_vault_session(**locked);
  locked->unlock();
  EXPECT_TRUE(vault().try_lock().has_value());
  EXPECT_TRUE(calls_.empty());

  // What happens between unlock and the end does not count: the epoch was noted at the unlock.
  end_vault_session(**vault().lock());
  std::optional<LockedVault> moved(std::move(*locked));
  locked.reset();
  EXPECT_TRUE(calls_.empty());
  moved->finish();
  moved->finish();
  moved.reset();
  EXPECT_EQ(calls_, (std::vector<Call>{{noted + 1, true}}));
}

TEST_F(LockedVaultTest, PoisonedMutexGivesNoFrame) {
  test::poison_shared_vault(vault());
  EXPECT_FALSE(LockedVault::lock(vault(), finish_));
  EXPECT_TRUE(calls_.empty());
}

TEST_F(LockedVaultTest, HolderThatUnwindsPoisonsTheMutexAndCleansUpNothing) {
  try {
    auto locked = LockedVault::lock(vault(), finish_);
    ASSERT_TRUE(locked);
    end_vault_session(**locked);
    throw std::runtime_error("holder fails");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(vault().poisoned());
  EXPECT_TRUE(calls_.empty());
}

}  // namespace
}  // namespace tamberlyn::vault
