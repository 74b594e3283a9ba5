// The application's pairing host over a real data directory: whatever of its work locks the
// vault ends in the lock clean-up, once.
#include "app/core/pair_host.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "commands/app_fixture.h"
#include "vault/file/envelope.h"
#include "vault/manager/manager.h"

namespace tamberlyn::test::pair_host_test {
namespace {

using std::chrono::seconds;

class PairHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture_.start();
    fixture_.create_vault();
    fixture_.unlock(seconds(30));
    host_ = make_pair_host(fixture_.app());
    fixture_.log().clear();
  }

  std::string envelope_json() {
    return fixture_.with_vault([](vault::VaultManager& manager) {
      auto json = vault::write_vault_envelope_json(*manager.envelope);
      return json ? *json : std::string();
    });
  }

  // The vault locked once, and the clean-up ran once for the new epoch.
  void expect_cleaned_up_once(std::uint64_t epoch) {
    EXPECT_TRUE(fixture_.locked());
    EXPECT_EQ(fixture_.lock_epoch(), epoch + 1);
    EXPECT_EQ(fixture_.log().count(std::string(kVaultLockedEntry)), 1u);
    EXPECT_EQ(fixture_.log().count("broker:" + std::to_string(epoch + 1)), 1u);
  }

  AppFixture fixture_;
  std::shared_ptr<pair::PairHost> host_;
};

TEST_F(PairHostTest, AReceiveBegunWhileTheSystemIsLockedLocksTheVaultAndCleansUp) {
  const std::uint64_t epoch = fixture_.lock_epoch();
  fixture_.os_session().unlocked = false;
  auto session = host_->begin_receive();
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error(), kOsLockedText);
  expect_cleaned_up_once(epoch);
}

TEST_F(PairHostTest, AReceiveBegunOnAnOpenVaultNotesItsEpochAndCleansUpNothing) {
  const std::uint64_t epoch = fixture_.lock_epoch();
  auto session = host_->begin_receive();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->lock_epoch, epoch);
  EXPECT_FALSE(fixture_.locked());
  EXPECT_EQ(fixture_.log().count(std::string(kVaultLockedEntry)), 0u);
}

TEST_F(PairHostTest, AMergePointOnAnIdleVaultLocksItAndCleansUp) {
  const std::uint64_t epoch = fixture_.lock_epoch();
  const std::string json = envelope_json();
  ASSERT_FALSE(json.empty());
  fixture_.clock().advance(seconds(31));
  EXPECT_FALSE(host_->record_merge_point(epoch, json, "device-b"));
  expect_cleaned_up_once(epoch);
}

TEST_F(PairHostTest, AMergePointOnAnOpenVaultIsRecorded) {
  const std::uint64_t epoch = fixture_.lock_epoch();
  EXPECT_TRUE(host_->record_merge_point(epoch, envelope_json(), "device-b"));
  EXPECT_FALSE(fixture_.locked());
  EXPECT_EQ(fixture_.log().count(std::string(kVaultLockedEntry)), 0u);
}

}  // namespace
}  // namespace tamberlyn::test::pair_host_test
