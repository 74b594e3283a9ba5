// The vault manager on a real vault directory: the lock epoch, the access gate and its idle
// hook, closing and ending the session, the staged change, and the copies and releases of a
// session.
#include "vault/manager/manager.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/result.h"
#include "vault/manager/audit_queue.h"
#include "vault/manager/save.h"
#include "vault/manager/vault_fixture.h"

namespace tamberlyn::vault {
namespace {

using namespace std::chrono_literals;
using test::VaultFixture;

std::string user_actor() { return "user:uid:" + std::to_string(::getuid()); }

const JournalEvent& last_journal_event(const VaultManager& manager) {
  return manager.journal.events().back();
}

// The idle rule as the gate applies it: closes the session once the idle time is reached.
std::expected<bool, VaultError> close_when_idle(VaultManager& manager, MonoTime now) {
  if (!manager.session || manager.auto_lock_after == 0ns || !manager.last_activity_at) {
    return false;
  }
  if (now - *manager.last_activity_at < manager.auto_lock_after) return false;
  TMBL_TRY_VOID(close_vault_session(manager, "automatic"));
  return true;
}

ManualMonotonicClock* slow_policy_clock = nullptr;

class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vault_.create_and_open();
    ASSERT_FALSE(HasFatalFailure());
  }
  VaultManager& manager() { return vault_.manager(); }

  // The audit log of the file as it is on disk now.
  std::vector<AuditEvent> audit_on_disk() {
    vault_.reopen();
    auto opened = test::open_with_password(vault_.manager());
    EXPECT_TRUE(opened) << debug_vault_error(opened.error());
    return opened ? vault_.manager().session->document.audit : std::vector<AuditEvent>{};
  }

  VaultFixture vault_;
};

TEST(LockEpoch, RisesByOneAndWrapsToOneNeverZero) {
  EXPECT_EQ(next_lock_epoch(0), 1u);
  EXPECT_EQ(next_lock_epoch(41), 42u);
  EXPECT_EQ(next_lock_epoch(UINT64_MAX - 1), UINT64_MAX);
  EXPECT_EQ(next_lock_epoch(UINT64_MAX), 1u);
}

TEST_F(ManagerTest, EndingTheSessionClearsItsStateAndWrapsTheEpoch) {
  manager().lock_epoch = UINT64_MAX;
  manager().search_index = build_search_index(manager().session->document.records);
  manager().search_session.emplace();
  ASSERT_FALSE(manager().search_index.empty());

  end_vault_session(manager());

  EXPECT_FALSE(manager().session);
  EXPECT_EQ(manager().lock_epoch, 1u);
  EXPECT_FALSE(manager().last_activity_at);
  EXPECT_TRUE(manager().search_index.empty());
  EXPECT_FALSE(manager().search_session);
}

TEST_F(ManagerTest, GateWithoutSessionJournalsAndLeavesLastActivity) {
  end_vault_session(manager());
  const MonoTime earlier = vault_.clock().now() - 10s;
  manager().last_activity_at = earlier;
  vault_.clock().advance(5s);

  auto gate = check_vault_access_and_touch(manager());
  ASSERT_FALSE(gate);
  EXPECT_EQ(gate.error().kind(), VaultErrorKind::Locked);
  EXPECT_EQ(manager().last_activity_at, earlier);
  EXPECT_EQ(last_journal_event(manager()).category, "vault-access");
  EXPECT_EQ(last_journal_event(manager()).result, "locked");
}

TEST_F(ManagerTest, TouchRecordsTheTimeReadBeforeTheGate) {
  const MonoTime start = vault_.clock().now();
  // A policy that takes its time: the touch still records the instant read at the start.
  slow_policy_clock = &vault_.clock();
  manager().idle_auto_lock = [](VaultManager&, MonoTime) -> std::expected<bool, VaultError> {
    slow_policy_clock->advance(3s);
    return false;
  };
  ASSERT_TRUE(check_vault_access_and_touch(manager()));
  EXPECT_EQ(manager().last_activity_at, start);
  EXPECT_EQ(vault_.clock().now(), start + 3s);
}

TEST_F(ManagerTest, IdleHookClosesTheSessionAndTheGateAnswersLocked) {
  manager().idle_auto_lock = &close_when_idle;
  manager().auto_lock_after = 60s;
  ASSERT_TRUE(check_vault_access_and_touch(manager()));
  const std::uint64_t epoch = manager().lock_epoch;

  vault_.clock().advance(59s);
  ASSERT_TRUE(require_unlocked_vault(manager(), vault_.clock().now()));
  vault_.clock().advance(2s);
  auto gate = check_vault_access_and_touch(manager());
  ASSERT_FALSE(gate);
  EXPECT_EQ(gate.error().kind(), VaultErrorKind::Locked);
  EXPECT_EQ(manager().lock_epoch, epoch + 1);
  EXPECT_EQ(last_journal_event(manager()).result, "locked");

  const std::vector<AuditEvent> audit = audit_on_disk();
  ASSERT_FALSE(audit.empty());
  EXPECT_EQ(audit.back().action, AuditAction::Lock);
  EXPECT_EQ(audit.back().target_handle, "automatic");
}

TEST_F(ManagerTest, CloseOfALockedVaultDoesNothing) {
  end_vault_session(manager());
  const std::uint64_t epoch = manager().lock_epoch;
  const std::vector<std::uint8_t> file = test::read_file(vault_.vault_file());
  manager().pending_audit.push_back(
      PendingAuditEvent{"run", AuditActorKind::Agent, AuditAction::Update, "ai-tool-run"});

  EXPECT_TRUE(close_vault_session(manager(), "manual"));
  EXPECT_EQ(manager().lock_epoch, epoch);
  EXPECT_EQ(test::read_file(vault_.vault_file()), file);
  EXPECT_EQ(manager().pending_audit.size(), 1u);
}

TEST_F(ManagerTest, CloseSavesTheLockEntryAndRaisesTheEpochOnce) {
  const std::uint64_t epoch = manager().lock_epoch;
  ASSERT_TRUE(queue_audit_event(manager(), "run-1", "ai-tool-run"));

  ASSERT_TRUE(close_vault_session(manager(), "manual"));
  EXPECT_FALSE(manager().session);
  EXPECT_EQ(manager().lock_epoch, epoch + 1);
  EXPECT_TRUE(manager().pending_audit.empty());

  const std::vector<AuditEvent> audit = audit_on_disk();
  ASSERT_GE(audit.size(), 2u);
  EXPECT_EQ(audit[audit.size() - 2].target_handle, "run-1");
  const AuditEvent& last = audit.back();
  EXPECT_EQ(last.action, AuditAction::Lock);
  EXPECT_EQ(last.target_handle, "manual");
  EXPECT_EQ(last.result, "ok");
  EXPECT_EQ(last.actor, user_actor());
}

TEST_F(ManagerTest, CloseWhoseFinalSaveFailsStillLocks) {
  auto ops = std::make_shared<test::FaultyFileOps>();
  ops->fail(test::FaultyFileOps::Op::CreateTemp, 1, EROFS);
  manager().file_ops = ops;
  const std::uint64_t epoch = manager().lock_epoch;

  auto closed = close_vault_session(manager(), "manual");
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().kind(), VaultErrorKind::Storage);
  EXPECT_FALSE(manager().session);
  EXPECT_EQ(manager().lock_epoch, epoch + 1);
}

TEST_F(ManagerTest, CloseOfAnIdleExpiredVaultKeepsTheQueueAndRaisesTheEpochTwice) {
  manager().idle_auto_lock = &close_when_idle;
  manager().auto_lock_after = 30s;
  ASSERT_TRUE(check_vault_access_and_touch(manager()));
  ASSERT_TRUE(queue_audit_event(manager(), "run-1", "ai-tool-run"));
  ASSERT_TRUE(queue_audit_event(manager(), "send-2", "ai-send"));
  const std::uint64_t epoch = manager().lock_epoch;
  vault_.clock().advance(31s);

  EXPECT_TRUE(close_vault_session(manager(), "manual"));
  EXPECT_FALSE(manager().session);
  EXPECT_EQ(manager().lock_epoch, epoch + 2);
  ASSERT_EQ(manager().pending_audit.size(), 2u);
  EXPECT_EQ(manager().pending_audit[0].target, "run-1");
  EXPECT_EQ(manager().pending_audit[1].target, "send-2");
  EXPECT_EQ(last_journal_event(manager()).category, "vault-access");
  EXPECT_EQ(last_journal_event(manager()).result, "locked");

  const std::vector<AuditEvent> audit = audit_on_disk();
  EXPECT_EQ(audit.back().target_handle, "automatic");
}

TEST_F(ManagerTest, FailedChangeLeavesTheSessionDocumentAsItWas) {
  const VaultDocument* document = &manager().session->document;
  const std::size_t audit_size = document->audit.size();
  const std::vector<std::uint8_t> file = test::read_file(vault_.vault_file());

  auto changed = stage_vault_change(manager(), [](VaultDocument& working) {
    working.records[0].fields.push_back(test::image_field("photo", 100, 1));
    return std::expected<StagedAudit, VaultError>(
        std::unexpected(VaultError::invalid_input("정보를 찾을 수 없습니다")));
  });
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().kind(), VaultErrorKind::InvalidInput);
  ASSERT_TRUE(manager().session);
  EXPECT_EQ(&manager().session->document, document);
  EXPECT_EQ(document->records[0].fields.size(), 2u);
  EXPECT_EQ(document->audit.size(), audit_size);
  EXPECT_EQ(test::read_file(vault_.vault_file()), file);

  // A locked vault never reaches the change.
  end_vault_session(manager());
  bool ran = false;
  auto locked = stage_vault_change(manager(), [&ran](VaultDocument&) {
    ran = true;
    return std::expected<StagedAudit, VaultError>(StagedAudit{});
  });
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().kind(), VaultErrorKind::Locked);
  EXPECT_FALSE(ran);
}

TEST_F(ManagerTest, ChangeIsAuditedAndSaved) {
  ASSERT_TRUE(stage_vault_change(manager(),
                                 test::add_record_change({test::text_field("key", "v")}, "Mail")));
  const VaultDocument& document = manager().session->document;
  ASSERT_EQ(document.records.size(), 2u);
  EXPECT_EQ(document.audit.back().action, AuditAction::Create);
  EXPECT_EQ(document.audit.back().target_handle, document.records[1].id.to_string());
  EXPECT_NE(manager().last_activity_at, std::nullopt);

  const std::vector<AuditEvent> audit = audit_on_disk();
  EXPECT_EQ(vault_.manager().session->document.records[1].label, "Mail");
  EXPECT_EQ(audit.back().action, AuditAction::Create);
}

TEST_F(ManagerTest, CloneIsDeepAndSharesOnlyTheAttachmentFiles) {
  ASSERT_TRUE(
      stage_vault_change(manager(), test::add_record_change({test::image_field("photo", 64, 7)})));
  const VaultDocument& original = manager().session->document;
  VaultDocument copy = clone_vault_document(original);

  ASSERT_EQ(copy.records.size(), original.records.size());
  EXPECT_EQ(copy.audit, original.audit);
  EXPECT_FALSE(copy.audit_key.is_zero());
  EXPECT_TRUE(std::equal(copy.audit_key.span().begin(), copy.audit_key.span().end(),
                         original.audit_key.span().begin()));
  const Attachment& a = *original.records[1].fields[0].attachment;
  const Attachment& b = *copy.records[1].fields[0].attachment;
  EXPECT_EQ(a.blob.location.get(), b.blob.location.get());

  copy.records[0].label = "changed";
  copy.records[0].fields[0].value[0] ^= 0xFF;
  EXPECT_EQ(original.records[0].label, "Build server");
  EXPECT_NE(original.records[0].fields[0].value, copy.records[0].fields[0].value);
  drop_vault_document(copy);
}

TEST_F(ManagerTest, ReleasingASessionWipesItsKeysAndTexts) {
  VaultSession working = clone_vault_session(*manager().session);
  ASSERT_FALSE(working.root_key.is_zero());
  ASSERT_FALSE(working.document.audit_key.is_zero());

  release_vault_session(working);
  EXPECT_TRUE(working.root_key.is_zero());
  EXPECT_TRUE(working.document.audit_key.is_zero());
  EXPECT_TRUE(working.document.display_name.empty());
  EXPECT_TRUE(working.document.records.empty());
  // The session it was cloned from is untouched.
  EXPECT_FALSE(manager().session->root_key.is_zero());
  EXPECT_EQ(manager().session->document.display_name, "테스트 금고");
}

TEST_F(ManagerTest, CallsNestUnderTheOneVaultMutex) {
  // The application's vault mutex: plain, not recursive. Every call below nests gate, copy,
  // append and save inside it.
  std::mutex vault_mutex;
  const std::size_t before = manager().session->document.audit.size();
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 3; ++i) {
        std::lock_guard<std::mutex> lock(vault_mutex);
        ASSERT_TRUE(queue_audit_event(manager(), "t" + std::to_string(t), "ai-tool-run"));
        ASSERT_TRUE(record_audit_event_and_save(manager(), AuditActorKind::User, AuditAction::Read,
                                                "vault", "ok"));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::lock_guard<std::mutex> lock(vault_mutex);
  ASSERT_TRUE(close_vault_session(manager(), "manual"));

  const std::vector<AuditEvent> audit = audit_on_disk();
  ASSERT_EQ(audit.size(), before + 9 + 9 + 1);
  for (std::size_t i = 1; i < audit.size(); ++i) {
    EXPECT_EQ(audit[i].sequence, audit[i - 1].sequence + 1);
  }
}

}  // namespace
}  // namespace tamberlyn::vault
