// vault_status as the page reads it, checked with Python's json: all twelve members in their
// order in every state (no vault, locked, unlocked, throttled), the stored storage error, the
// idle lock the status applies without postponing it.
#include "app/core/status.h"

#include <gtest/gtest.h>

#include "commands/app_fixture.h"
#include "common/test_helpers.h"
#include "vault/manager/unlock_throttle.h"

namespace tamberlyn::commands {
namespace {

using namespace test;
using std::chrono::seconds;

// Python's reading of a JSON object: "key=value" per member, in the text's order, each value
// as Python's json writes it.
std::vector<std::string> python_members(std::string_view json_text) {
  const char* script =
      "import json, sys\n"
      "pairs = json.loads(sys.stdin.read(), object_pairs_hook=lambda p: p)\n"
      "for k, v in pairs: print(k + '=' + json.dumps(v, ensure_ascii=False))\n";
  auto child = test::run_child({test::python_path(), "-c", script}, json_text);
  EXPECT_EQ(child.exit_code, 0) << child.out;
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < child.out.size()) {
    const std::size_t end = child.out.find('\n', start);
    lines.push_back(child.out.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

class StatusTest : public ::testing::Test {
 protected:
  void SetUp() override { fixture_.start(); }

  std::vector<std::string> status() {
    auto reply = fixture_.invoke("vault_status");
    EXPECT_TRUE(reply) << reply.error();
    return reply ? python_members(*reply) : std::vector<std::string>{};
  }
  std::string vault_id() {
    return fixture_.with_vault(
        [](vault::VaultManager& m) { return "\"" + m.envelope->vault_id.to_string() + "\""; });
  }

  AppFixture fixture_;
};

TEST_F(StatusTest, NoVault) {
  EXPECT_EQ(status(),
            (std::vector<std::string>{"initialized=false", "locked=true", "vault_id=null",
                                      "auto_lock_seconds=0", "all_items_sort=\"default\"",
                                      "ai_auto_approve=false", "new_fields_ai_enabled=false",
                                      "ui_language=\"system\"", "lock_epoch=0", "created_at_ms=0",
                                      "display_name=null", "unlock_retry_after_seconds=0"}));
}

TEST_F(StatusTest, LockedUnlockedAndLockedAgain) {
  fixture_.create_vault();
  const std::string id = vault_id();
  EXPECT_EQ(status(),
            (std::vector<std::string>{"initialized=true", "locked=true", "vault_id=" + id,
                                      "auto_lock_seconds=0", "all_items_sort=\"default\"",
                                      "ai_auto_approve=false", "new_fields_ai_enabled=false",
                                      "ui_language=\"system\"", "lock_epoch=0", "created_at_ms=0",
                                      "display_name=null", "unlock_retry_after_seconds=0"}));

  fixture_.unlock(seconds(300));
  const std::string created = fixture_.with_vault([](vault::VaultManager& m) {
    m.session->document.settings.ui_language = "ko";
    m.session->document.settings.all_items_sort = "name";
    m.session->document.settings.ai_auto_approve = true;
    m.session->document.settings.new_fields_ai_enabled = true;
    return std::to_string(m.session->document.created_at_ms);
  });
  EXPECT_EQ(status(),
            (std::vector<std::string>{
                "initialized=true", "locked=false", "vault_id=" + id, "auto_lock_seconds=300",
                "all_items_sort=\"name\"", "ai_auto_approve=true", "new_fields_ai_enabled=true",
                "ui_language=\"ko\"", "lock_epoch=0", "created_at_ms=" + created,
                "display_name=\"테스트 금고\"", "unlock_retry_after_seconds=0"}));

  ASSERT_TRUE(fixture_.invoke("lock_vault"));
  EXPECT_EQ(status(),
            (std::vector<std::string>{"initialized=true", "locked=true", "vault_id=" + id,
                                      "auto_lock_seconds=300", "all_items_sort=\"default\"",
                                      "ai_auto_approve=false", "new_fields_ai_enabled=false",
                                      "ui_language=\"system\"", "lock_epoch=1", "created_at_ms=0",
                                      "display_name=null", "unlock_retry_after_seconds=0"}));
}

TEST_F(StatusTest, TheThrottlesWaitCountsDown) {
  fixture_.create_vault();
  fixture_.with_vault([&](vault::VaultManager& m) {
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(
          vault::record_unlock_failure(m.unlock_throttle, m.monotonic_clock->now(), m.journal));
    }
  });
  const auto members = status();
  std::vector<std::string> names;
  for (const auto& member : members) names.push_back(member.substr(0, member.find('=')));
  EXPECT_EQ(names, (std::vector<std::string>{
                       "initialized", "locked", "vault_id", "auto_lock_seconds", "all_items_sort",
                       "ai_auto_approve", "new_fields_ai_enabled", "ui_language", "lock_epoch",
                       "created_at_ms", "display_name", "unlock_retry_after_seconds"}));
  EXPECT_EQ(members[1], "locked=true");
  EXPECT_EQ(members.back(), "unlock_retry_after_seconds=30");
  auto retry = [&] { return status().back(); };
  fixture_.clock().advance(std::chrono::milliseconds(10'500));
  EXPECT_EQ(retry(), "unlock_retry_after_seconds=20");
  fixture_.clock().advance(std::chrono::milliseconds(19'500));
  EXPECT_EQ(retry(), "unlock_retry_after_seconds=0");
}

TEST_F(StatusTest, TheStatusLocksAnIdleVaultAndNeverPostponesIt) {
  fixture_.create_vault();
  fixture_.unlock(seconds(30));
  fixture_.log().clear();
  for (int i = 0; i < 29; ++i) {
    fixture_.clock().advance(seconds(1));
    auto reply = fixture_.invoke("vault_status");
    ASSERT_TRUE(reply);
    ASSERT_EQ((*json::parse(*reply))["locked"], false) << "after " << i + 1 << " s";
  }
  fixture_.clock().advance(seconds(1));
  const auto members = status();
  EXPECT_EQ(members[1], "locked=true");
  EXPECT_EQ(members[8], "lock_epoch=1");
  EXPECT_EQ(fixture_.log().count(std::string(kVaultLockedEntry)), 1u);
}

TEST_F(StatusTest, AStorageErrorIsAnsweredVerbatimWithoutTheVaultMutex) {
  fixture_.keychain().set_unavailable(true);
  reopen_vault_storage(fixture_.state(), StorageReopen::AtStartup);
  fixture_.keychain().set_unavailable(false);

  // Held by someone else: the answer must not wait for the vault mutex.
  auto guard = fixture_.state().vault->lock();
  auto reply = fixture_.invoke("vault_status");
  ASSERT_FALSE(reply);
  const std::string prefix(kStorageErrorPrefix);
  ASSERT_TRUE(reply.error().starts_with(prefix)) << reply.error();
  EXPECT_EQ(
      python_members(reply.error().substr(prefix.size())),
      (std::vector<std::string>{"code=\"security-store-unavailable\"",
                                "message=\"운영체제 보안 저장소에서 저널 키를 열 수 없습니다\""}));
  guard.reset();

  // A later re-open that works clears it.
  reopen_vault_storage(fixture_.state(), StorageReopen::AtStartup);
  EXPECT_TRUE(fixture_.invoke("vault_status"));
}

TEST_F(StatusTest, TheReopenRebuildsTheThrottleFromTheJournal) {
  fixture_.create_vault();
  fixture_.with_vault([&](vault::VaultManager& m) {
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(
          vault::record_unlock_failure(m.unlock_throttle, m.monotonic_clock->now(), m.journal));
    }
    m.unlock_throttle = {};  // as a fresh process would start
  });
  EXPECT_EQ(status().back(), "unlock_retry_after_seconds=0");
  fixture_.log().clear();
  reopen_vault_storage(fixture_.state(), StorageReopen::AtStartup);
  EXPECT_EQ(status().back(), "unlock_retry_after_seconds=30");
  EXPECT_EQ(fixture_.log().count("broker:0"), 1u) << "the broker session is rotated";
}

}  // namespace
}  // namespace tamberlyn::commands
