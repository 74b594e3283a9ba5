// The queue of pending audit entries and the one-event save, on a real vault directory.
#include "vault/manager/audit_queue.h"

#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vault/manager/manager.h"
#include "vault/manager/save.h"
#include "vault/manager/vault_fixture.h"

namespace tamberlyn::vault {
namespace {

using test::FaultyFileOps;
using test::VaultFixture;
using Op = FaultyFileOps::Op;

std::vector<std::string> queued_targets(const VaultManager& manager) {
  std::vector<std::string> targets;
  for (const PendingAuditEvent& event : manager.pending_audit) targets.push_back(event.target);
  return targets;
}

class AuditQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vault_.create_and_open();
    ASSERT_FALSE(HasFatalFailure());
    ops_ = std::make_shared<FaultyFileOps>();
    manager().file_ops = ops_;
  }
  VaultManager& manager() { return vault_.manager(); }

  VaultFixture vault_;
  std::shared_ptr<FaultyFileOps> ops_;
};

TEST_F(AuditQueueTest, QueueingWhileLockedFailsAndQueuesNothing) {
  end_vault_session(manager());
  auto queued = queue_audit_event(manager(), "run-1", "ai-tool-run");
  ASSERT_FALSE(queued);
  EXPECT_EQ(queued.error().kind(), VaultErrorKind::Locked);
  EXPECT_TRUE(manager().pending_audit.empty());

  auto recorded = record_audit_event_and_save(manager(), AuditActorKind::User, AuditAction::Read,
                                              "vault", "ok");
  ASSERT_FALSE(recorded);
  EXPECT_EQ(recorded.error().kind(), VaultErrorKind::Locked);
}

TEST_F(AuditQueueTest, FlushAppendsTheQueueInOrderAsAgentUpdatesInOneSave) {
  EXPECT_EQ(*flush_pending_audit_events(manager()), 0u);
  EXPECT_EQ(ops_->total_calls(), 0) << "an empty flush saved";

  ASSERT_TRUE(queue_audit_event(manager(), "run-1", "ai-tool-run"));
  ASSERT_TRUE(queue_audit_event(manager(), "send-2", "ai-send"));
  ASSERT_TRUE(queue_audit_event(manager(), "run-3", "ai-tool-failed"));
  EXPECT_EQ(ops_->total_calls(), 0) << "queueing saved";
  const std::size_t held = manager().session->document.audit.size();

  auto flushed = flush_pending_audit_events(manager());
  ASSERT_TRUE(flushed);
  EXPECT_EQ(*flushed, 3u);
  EXPECT_TRUE(manager().pending_audit.empty());
  EXPECT_EQ(ops_->calls(Op::Rename), 1);

  const std::vector<AuditEvent>& audit = manager().session->document.audit;
  ASSERT_EQ(audit.size(), held + 3);
  const std::string actor = "agent:uid:" + std::to_string(::getuid());
  const char* targets[] = {"run-1", "send-2", "run-3"};
  const char* results[] = {"ai-tool-run", "ai-send", "ai-tool-failed"};
  for (std::size_t i = 0; i < 3; ++i) {
    const AuditEvent& event = audit[held + i];
    EXPECT_EQ(event.target_handle, targets[i]);
    EXPECT_EQ(event.result, results[i]);
    EXPECT_EQ(event.action, AuditAction::Update);
    EXPECT_EQ(event.actor, actor);
  }
}

// Runs that ended minutes before the lock are listed at their own times, not at the lock's.
TEST_F(AuditQueueTest, FlushedEntriesKeepTheTimeTheyWereQueued) {
  ManualWallClock clock(1'700'000'480'000);
  manager().wall_clock = &clock;
  ASSERT_TRUE(queue_audit_event(manager(), "run-1", "ai-tool-run"));
  clock.advance_ms(120'000);
  ASSERT_TRUE(queue_audit_event(manager(), "send-2", "ai-send"));
  clock.advance_ms(131'000);
  const std::size_t held = manager().session->document.audit.size();

  ASSERT_TRUE(close_vault_session(manager(), "manual"));
  ASSERT_TRUE(test::open_with_password(manager()));
  const std::vector<AuditEvent>& audit = manager().session->document.audit;
  ASSERT_GE(audit.size(), held + 3);
  EXPECT_EQ(audit[held].target_handle, "run-1");
  EXPECT_EQ(audit[held].timestamp_ms, 1'700'000'480'000u);
  EXPECT_EQ(audit[held + 1].target_handle, "send-2");
  EXPECT_EQ(audit[held + 1].timestamp_ms, 1'700'000'600'000u);
  // The lock's own entry is written at the lock.
  EXPECT_EQ(audit[held + 2].action, AuditAction::Lock);
  EXPECT_EQ(audit[held + 2].timestamp_ms, 1'700'000'731'000u);
}

TEST_F(AuditQueueTest, The513thEntryFlushesTheFirst512First) {
  for (int i = 0; i < 512; ++i) {
    ASSERT_TRUE(queue_audit_event(manager(), "run-" + std::to_string(i), "ai-tool-run"));
  }
  EXPECT_EQ(ops_->calls(Op::Rename), 0);
  const std::size_t held = manager().session->document.audit.size();

  ASSERT_TRUE(queue_audit_event(manager(), "run-512", "ai-tool-run"));
  EXPECT_EQ(ops_->calls(Op::Rename), 1);
  EXPECT_EQ(queued_targets(manager()), std::vector<std::string>{"run-512"});
  const std::vector<AuditEvent>& audit = manager().session->document.audit;
  ASSERT_EQ(audit.size(), held + 512);
  EXPECT_EQ(audit.back().target_handle, "run-511");
}

TEST_F(AuditQueueTest, FailedFlushPutsTheEntriesBackAheadOfNewOnes) {
  ASSERT_TRUE(queue_audit_event(manager(), "a", "ai-tool-run"));
  ASSERT_TRUE(queue_audit_event(manager(), "b", "ai-tool-run"));
  // Something queued while the flush runs (inside its gate) stays behind the taken entries.
  manager().idle_auto_lock = [](VaultManager& m, MonoTime) -> std::expected<bool, VaultError> {
    m.pending_audit.push_back(
        PendingAuditEvent{"c", AuditActorKind::Agent, AuditAction::Update, "ai-send"});
    return false;
  };
  ops_->fail(Op::Rename, 1);
  const VaultDocument* document = &manager().session->document;
  const std::size_t held = document->audit.size();

  auto flushed = flush_pending_audit_events(manager());
  ASSERT_FALSE(flushed);
  EXPECT_EQ(flushed.error().kind(), VaultErrorKind::Storage);
  EXPECT_EQ(queued_targets(manager()), (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_TRUE(manager().session);
  EXPECT_EQ(&manager().session->document, document);
  EXPECT_EQ(document->audit.size(), held);

  // A locked vault keeps them too.
  manager().idle_auto_lock = nullptr;
  end_vault_session(manager());
  flushed = flush_pending_audit_events(manager());
  ASSERT_FALSE(flushed);
  EXPECT_EQ(flushed.error().kind(), VaultErrorKind::Locked);
  EXPECT_EQ(queued_targets(manager()), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(AuditQueueTest, RecordAndSaveAppendsOneEntryOrNone) {
  const std::size_t held = manager().session->document.audit.size();
  ASSERT_TRUE(record_audit_event_and_save(manager(), AuditActorKind::User, AuditAction::Backup,
                                          "vault", "ok"));
  const std::vector<AuditEvent>& audit = manager().session->document.audit;
  ASSERT_EQ(audit.size(), held + 1);
  EXPECT_EQ(audit.back().action, AuditAction::Backup);
  EXPECT_EQ(audit.back().target_handle, "vault");
  EXPECT_EQ(ops_->calls(Op::Rename), 1);

  ops_->fail(Op::Write, 1);
  const VaultDocument* document = &manager().session->document;
  auto failed = record_audit_event_and_save(manager(), AuditActorKind::User, AuditAction::Backup,
                                            "vault", "failed");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), VaultErrorKind::Storage);
  EXPECT_EQ(&manager().session->document, document);
  EXPECT_EQ(document->audit.size(), held + 1);
}

}  // namespace
}  // namespace tamberlyn::vault
