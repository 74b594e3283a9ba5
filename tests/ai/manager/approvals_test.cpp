// The approval queue as the window sees it, over a real unlocked vault and the relay's tables:
// the listing and what it removes for good, denial, approval with each duration under an
// injected clock, once-approvals that let exactly one run through, and approvals that are
// written whole or not at all.
#include "ai/manager/approvals.h"

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/access/ai_access.h"
#include "ai/access/ai_grants.h"
#include "ai/approval_request.h"
#include "ai/grants.h"
#include "common/json.h"
#include "common/test_helpers.h"
#include "vault/ai_access/ai_vault_fixture.h"
#include "vault/manager/auto_lock.h"

namespace tamberlyn::ai {
namespace {

using std::chrono::seconds;
using test::kAiNowMs;
using vault::AiGrant;
using vault::OperationScope;
using vault::ToolBinding;
using vault::ToolSpec;
using vault::VaultDocument;

class ApprovalsTest : public test::AiVaultTest {
 protected:
  void SetUp() override {
    AiVaultTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    // A third AI-enabled text field, for runs with two extra fields.
    change([](VaultDocument& d) {
      d.records[0].fields.push_back(test::text_field("second", "s3cond"));
      d.records[0].fields.back().ai_enabled = true;
      test::number_slots(d);
    });
  }

  vault::SecretField& second() { return document().records[0].fields[3]; }

  RelayTables relay() {
    return relay_over(*vault_.shared_vault());
  }
  RelayTables relay_over(vault::SharedVault& vault) {
    return RelayTables{vault,         [this](std::uint64_t epoch) { cleanups_.push_back(epoch); },
                       approvals_,    requests_,
                       run_logs_,     connection_requests_,
                       vault_.clock()};
  }

  ToolSpec tool_with_extras() {
    ToolSpec tool = test::deploy_tool();
    tool.bindings.push_back(ToolBinding{bound().handle, "BOUND", vault::Carrier::Env, {}});
    tool.bindings.push_back(ToolBinding{second().handle, "SECOND", vault::Carrier::File, {}});
    return tool;
  }

  // A run request as the relay queues it, with its request record waiting for it.
  ApprovalRequest queue_run(ToolSpec tool, std::vector<std::string> args) {
    ApprovalRequest request;
    request.id = Uuid::v4();
    request.connection_id = connection_id_;
    request.client_name = "Claude Code";
    request.field_id = token().handle;
    request.record = "Build server";
    request.field = "token";
    for (const ToolBinding& b : tool.bindings) {
      request.extra_fields.push_back(
          ApprovalExtraField{b.field_id, "Build server", "x", b.env_name, b.carrier, b.hosts});
    }
    request.tool = std::move(tool);
    request.args = std::move(args);
    request.created_ms = wall_.now_ms();
    auto revisions =
        vault::collect_session_field_revisions(manager(), approval_request_field_ids(request));
    EXPECT_TRUE(revisions);
    if (revisions) request.field_revisions = *revisions;
    request.queued_at = vault_.clock().now();
    request.lock_epoch = manager().lock_epoch;
    (*approvals_.lock())->push_back(request);
    (*requests_.lock())
        ->push_back(relay::RequestRecord{connection_id_, test::request_id_at(kAiNowMs),
                                         request.lock_epoch, relay::RequestState::AwaitingApproval,
                                         request.id, request.field_revisions});
    return request;
  }

  std::vector<ApprovalRequest> queued() { return **approvals_.lock(); }

  std::vector<const AiGrant*> grants_of(const Uuid& field) {
    std::vector<const AiGrant*> out;
    for (const AiGrant& g : document().ai.approvals) {
      if (g.field_id == field) out.push_back(&g);
    }
    return out;
  }

  // The ids listed by pending_ai_approvals, read back with the program's own JSON reader.
  std::vector<std::string> listed_ids() {
    const RelayTables tables = relay();
    auto parsed = json::parse(std::string_view(list_pending_approvals(&tables)));
    EXPECT_TRUE(parsed);
    std::vector<std::string> ids;
    if (parsed) {
      for (const auto& entry : *parsed) ids.emplace_back(entry["id"].get<SecretString>());
    }
    return ids;
  }

  std::expected<ApprovalResolution, std::string_view> resolve(const Uuid& id, bool approve,
                                                              std::optional<std::uint64_t> duration,
                                                              bool once) {
    const RelayTables tables = relay();
    return resolve_approval_request(&tables, id, approve, duration, once);
  }

  relay::ApprovalQueue approvals_;
  relay::RequestTable requests_;
  relay::RunLogHistory run_logs_;
  relay::ConnectionRequestLog connection_requests_;
  std::vector<std::uint64_t> cleanups_;
};

TEST_F(ApprovalsTest, ListingRemovesExpiredStaleAndChangedRequestsForGood) {
  const ApprovalRequest kept = queue_run(test::deploy_tool(), {"a"});
  vault_.clock().advance(seconds(1));
  const ApprovalRequest edited = queue_run(tool_with_extras(), {"b"});
  ApprovalRequest denied = queue_run(test::deploy_tool(), {"c"});
  (*approvals_.lock())->back().status = ApprovalStatus::Denied;
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{kept.id.to_string(), edited.id.to_string()}));

  // An extra field edited after queueing invalidates its card for good.
  edit_value(second().handle, "changed");
  EXPECT_EQ(listed_ids(), std::vector<std::string>{kept.id.to_string()});
  EXPECT_EQ(queued().size(), 2u);  // the denied entry stays, unlisted

  // 600 s after queueing the entry is gone; 599 s is still fine.
  vault_.clock().advance(seconds(598));
  EXPECT_EQ(listed_ids(), std::vector<std::string>{kept.id.to_string()});
  vault_.clock().advance(seconds(1));
  EXPECT_TRUE(listed_ids().empty());
  EXPECT_EQ(queued().size(), 1u);  // the denied entry, queued a second later
  EXPECT_EQ(resolve(kept.id, true, std::nullopt, false).error(), kApprovalGoneMessage);
  vault_.clock().advance(seconds(1));
  EXPECT_TRUE(listed_ids().empty());
  EXPECT_TRUE(queued().empty());
}

TEST_F(ApprovalsTest, AiAccessOffOrALockDropsTheQueue) {
  queue_run(test::deploy_tool(), {});
  change([&](VaultDocument& d) { d.records[0].fields[1].ai_enabled = false; });
  EXPECT_TRUE(listed_ids().empty());

  change([&](VaultDocument& d) { d.records[0].fields[1].ai_enabled = true; });
  queue_run(test::deploy_tool(), {});
  // Locked: nothing is listed and everything goes.
  ASSERT_TRUE(vault::close_vault_session(manager(), "manual"));
  EXPECT_TRUE(listed_ids().empty());
  EXPECT_TRUE(queued().empty());
}

TEST_F(ApprovalsTest, LockedAndUnlockedSinceQueueingAnswersLocked) {
  const ApprovalRequest request = queue_run(test::deploy_tool(), {});
  ASSERT_TRUE(vault::close_vault_session(manager(), "manual"));
  ASSERT_TRUE(test::open_with_password(manager()));
  EXPECT_EQ(resolve(request.id, true, std::nullopt, false).error(), kVaultLockedMessage);
  // The claim was released: the request is still there until the next listing drops it.
  ASSERT_EQ(queued().size(), 1u);
  EXPECT_FALSE(queued()[0].claimed);
  EXPECT_TRUE(listed_ids().empty());
  EXPECT_TRUE(queued().empty());
}

TEST_F(ApprovalsTest, DenialMarksTheWaitingRequestAndChangesNothingInTheVault) {
  const ApprovalRequest request = queue_run(test::deploy_tool(), {"x"});
  const std::size_t audit = document().audit.size();
  const auto file_before = test::read_file(vault_.vault_file());
  ASSERT_TRUE(resolve(request.id, false, 600'000, true));
  EXPECT_TRUE(queued().empty());
  EXPECT_EQ((*requests_.lock())->front().state, relay::RequestState::Denied);
  EXPECT_EQ(document().audit.size(), audit);
  EXPECT_EQ(test::read_file(vault_.vault_file()), file_before);
  EXPECT_TRUE(document().ai.approvals.empty());
  EXPECT_EQ(resolve(request.id, false, std::nullopt, false).error(), kApprovalGoneMessage);
}

TEST_F(ApprovalsTest, DurationsGiveTheirExpiries) {
  struct Case {
    std::string name;
    bool once;
    std::optional<std::uint64_t> duration;
    std::optional<std::uint64_t> expires_after;  // ms after the approval; none: never
  };
  const std::vector<Case> cases = {
      {"once", true, std::nullopt, 600'000},
      {"once asked for 24 hours", true, 86'400'000, 600'000},
      {"10 minutes", false, 600'000, 600'000},
      {"24 hours", false, 86'400'000, 86'400'000},
      {"always", false, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    wall_.advance_ms(1'000);
    const ApprovalRequest request = queue_run(tool_with_extras(), {c.name});
    ASSERT_TRUE(resolve(request.id, true, c.duration, c.once)) << c.name;
    for (const Uuid& field : approval_request_field_ids(request)) {
      const auto grants = grants_of(field);
      ASSERT_EQ(grants.size(), 1u) << c.name;  // each approval replaces the equal grant
      const std::optional<std::uint64_t> expected =
          c.expires_after ? std::optional<std::uint64_t>(wall_.now_ms() + *c.expires_after)
                          : std::nullopt;
      EXPECT_EQ(grants[0]->expires_at_ms, expected) << c.name;
      EXPECT_EQ(grants[0]->one_shot_args_mac.has_value(), c.once) << c.name;
    }
    EXPECT_TRUE(queued().empty()) << c.name;
    EXPECT_EQ(resolve(request.id, true, c.duration, c.once).error(), kApprovalGoneMessage);
  }
}

TEST_F(ApprovalsTest, OnceLetsExactlyOneRunThroughWithEveryField) {
  const ToolSpec tool = tool_with_extras();
  const OperationScope scope = OperationScope::run(tool);
  const OperationWireInput approved_args = OperationWireInput::run({"--prod"}, false);
  const OperationWireInput other_args = OperationWireInput::run({"--wipe"}, false);
  const ApprovalRequest request = queue_run(tool, {"--prod"});
  const std::size_t audit = document().audit.size();
  ASSERT_TRUE(resolve(request.id, true, std::nullopt, true));

  // Three grants, saved together, each bound to the approved arguments.
  const Digest32 mac = *compute_grant_args_mac(document(), approved_args);
  for (const Uuid& field : {token().handle, bound().handle, second().handle}) {
    const auto grants = grants_of(field);
    ASSERT_EQ(grants.size(), 1u);
    ASSERT_TRUE(grants[0]->one_shot_args_mac);
    EXPECT_EQ(crypto::hex_lower(*grants[0]->one_shot_args_mac), crypto::hex_lower(mac));
  }
  EXPECT_EQ(audit_count("ai-grant"), 3u);
  EXPECT_EQ(document().audit.size(), audit + 3);

  const auto grant_for = [&](const Uuid& field) {
    auto found = vault::find_grant_for_request(manager(), connection_id_, digest_, field, scope,
                                               approved_args);
    EXPECT_TRUE(found);
    return found ? *found : std::nullopt;
  };
  const auto bound_fields = std::vector<Uuid>{bound().handle, second().handle};
  const Uuid token_grant = *grant_for(token().handle);
  const Uuid bound_grant = *grant_for(bound().handle);

  // Another run before the approved one: refused, whichever field stands in as the primary.
  EXPECT_FALSE(vault::accept_ai_attempt(manager(), connection_id_, digest_, bound_grant,
                                        test::request_id_at(kAiNowMs), other_args));
  EXPECT_FALSE(vault::find_operation_grant(document(), connection_id_, digest_, scope, bound_fields,
                                           other_args, wall_.now_ms()));

  // The approved run: accepted, and its bound values are handed out.
  auto accepted = vault::accept_ai_attempt(manager(), connection_id_, digest_, token_grant,
                                           test::request_id_at(kAiNowMs), approved_args);
  ASSERT_TRUE(accepted) << vault::debug_vault_error(accepted.error());
  auto values = vault::find_operation_grant(document(), connection_id_, digest_, scope,
                                            bound_fields, approved_args, wall_.now_ms());
  ASSERT_TRUE(values) << vault::debug_vault_error(values.error());
  EXPECT_EQ((*values)[0].view(), test::kBoundValue);

  // Every grant of the approval is used up by that one run.
  for (const Uuid& field : {token().handle, bound().handle, second().handle}) {
    EXPECT_TRUE(grants_of(field)[0]->consumed);
    EXPECT_EQ(grant_for(field), std::nullopt);
  }
  for (const OperationWireInput& args : {approved_args, other_args}) {
    EXPECT_FALSE(vault::accept_ai_attempt(manager(), connection_id_, digest_, bound_grant,
                                          test::request_id_at(kAiNowMs), args));
    EXPECT_FALSE(vault::accept_ai_attempt(manager(), connection_id_, digest_, token_grant,
                                          test::request_id_at(kAiNowMs), args));
  }
  EXPECT_FALSE(vault::find_operation_grant(document(), connection_id_, digest_, scope, bound_fields,
                                           other_args, wall_.now_ms()));
}

TEST_F(ApprovalsTest, AnApprovalIsWrittenWholeOrNotAtAll) {
  const ToolSpec tool = tool_with_extras();
  // The primary field's grant will replace an equal one; the list is otherwise full, so the
  // second field's new grant cannot be added.
  add_grant(token().handle, OperationScope::run(tool));
  change([&](VaultDocument& d) {
    for (int i = 0; d.ai.approvals.size() < kMaxAiGrants; ++i) {
      AiGrant g = d.ai.approvals.front();
      g.id = Uuid::v4();
      g.scope = OperationScope::run(test::deploy_tool());
      g.scope.tool().program = "/bin/tool" + std::to_string(i);
      d.ai.approvals.push_back(std::move(g));
    }
  });
  const Uuid old_primary = document().ai.approvals.front().id;
  const ApprovalRequest request = queue_run(tool, {});
  const std::size_t audit = document().audit.size();
  EXPECT_EQ(resolve(request.id, true, std::nullopt, false).error(), kApprovalSaveFailedMessage);
  EXPECT_EQ(document().ai.approvals.size(), kMaxAiGrants);
  EXPECT_EQ(document().ai.approvals.front().id, old_primary);
  EXPECT_EQ(document().audit.size(), audit);
  // Still queued, claim released: it can be resolved again.
  ASSERT_EQ(queued().size(), 1u);
  EXPECT_FALSE(queued()[0].claimed);
  ASSERT_TRUE(resolve(request.id, false, std::nullopt, false));
}

TEST_F(ApprovalsTest, AFailedSaveKeepsNothingAndTheRequestPending) {
  auto ops = std::make_shared<test::FaultyFileOps>();
  manager().file_ops = ops;
  const ApprovalRequest request = queue_run(tool_with_extras(), {});
  ops->fail(test::FaultyFileOps::Op::Rename, 1);
  EXPECT_EQ(resolve(request.id, true, std::nullopt, true).error(), kApprovalSaveFailedMessage);
  EXPECT_TRUE(document().ai.approvals.empty());
  EXPECT_EQ(audit_count("ai-grant"), 0u);
  EXPECT_EQ(listed_ids(), std::vector<std::string>{request.id.to_string()});
  ASSERT_TRUE(resolve(request.id, true, std::nullopt, true));
  EXPECT_EQ(document().ai.approvals.size(), 3u);
}

TEST_F(ApprovalsTest, ExpiryOutOfBoundsFailsAndKeepsTheRequest) {
  const ApprovalRequest request = queue_run(test::deploy_tool(), {});
  EXPECT_EQ(resolve(request.id, true, kMaxApprovalDurationMs + 1, false).error(),
            kApprovalSaveFailedMessage);
  EXPECT_EQ(resolve(request.id, true, 0, false).error(), kApprovalSaveFailedMessage);
  EXPECT_TRUE(document().ai.approvals.empty());
  EXPECT_EQ(listed_ids(), std::vector<std::string>{request.id.to_string()});
  ASSERT_TRUE(resolve(request.id, true, kMaxApprovalDurationMs, false));
  EXPECT_EQ(document().ai.approvals[0].expires_at_ms, wall_.now_ms() + kMaxApprovalDurationMs);
}

TEST_F(ApprovalsTest, AChangedScriptReplacesTheOldToolsGrant) {
  ToolSpec old_tool = test::deploy_tool();
  old_tool.script_hash = vault::ScriptHash{"deploy.sh", "old"};
  add_grant(token().handle, OperationScope::run(old_tool));
  ToolSpec new_tool = old_tool;
  new_tool.script_hash = vault::ScriptHash{"deploy.sh", "new"};
  const ApprovalRequest request = queue_run(new_tool, {});
  ASSERT_TRUE(resolve(request.id, true, std::nullopt, false));
  const auto grants = grants_of(token().handle);
  ASSERT_EQ(grants.size(), 1u);
  EXPECT_EQ(grants[0]->scope, OperationScope::run(new_tool));
  EXPECT_EQ(audit_count("ai-tool-changed"), 1u);
}

TEST_F(ApprovalsTest, AnEpochMovedDuringTheApprovalRunsTheCleanUp) {
  const ApprovalRequest request = queue_run(test::deploy_tool(), {});
  vault::install_idle_auto_lock(manager());
  manager().auto_lock_after = seconds(30);
  vault_.clock().advance(seconds(31));  // the idle lock fires inside the approval
  const std::uint64_t before = manager().lock_epoch;
  EXPECT_EQ(resolve(request.id, true, std::nullopt, false).error(), kApprovalSaveFailedMessage);
  EXPECT_FALSE(manager().session);
  EXPECT_EQ(cleanups_, std::vector<std::uint64_t>{before + 1});
}

TEST_F(ApprovalsTest, UnavailableRelayPoisonedLocksAndCorruptRequests) {
  EXPECT_EQ(resolve_approval_request(nullptr, Uuid::v4(), true, std::nullopt, false).error(),
            kRelayUnavailableMessage);
  EXPECT_EQ(std::string(list_pending_approvals(nullptr)), "[]");

  ApprovalRequest corrupt = queue_run(test::deploy_tool(), {});
  (*approvals_.lock())->back().tool.reset();
  EXPECT_EQ(resolve(corrupt.id, true, std::nullopt, false).error(), kApprovalCorruptMessage);
  EXPECT_FALSE(queued().back().claimed);

  // A poisoned request table refuses a denial and leaves the request queued.
  const ApprovalRequest request = queue_run(test::deploy_tool(), {"x"});
  try {
    auto guard = requests_.lock();
    throw std::runtime_error("unwinding");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(resolve(request.id, false, std::nullopt, false).error(),
            kApprovalRequestsUnavailableMessage);
  EXPECT_EQ(queued().size(), 2u);

  // A poisoned vault mutex lists nothing and fails an approval.
  const auto poisoned = test::poisoned_shared_vault(vault_.dir().parent_path() / "poisoned",
                                                    vault_.shared_keychain(), vault_.clock());
  ASSERT_TRUE(poisoned);
  const RelayTables tables = relay_over(*poisoned);
  EXPECT_EQ(std::string(list_pending_approvals(&tables)), "[]");
  EXPECT_EQ(resolve_approval_request(&tables, request.id, true, std::nullopt, false).error(),
            kApprovalSaveFailedMessage);

  // A poisoned queue.
  try {
    auto guard = approvals_.lock();
    throw std::runtime_error("unwinding");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(listed_ids().empty());
  EXPECT_EQ(resolve(request.id, true, std::nullopt, false).error(),
            kApprovalQueueUnavailableMessage);
}

TEST_F(ApprovalsTest, AHolderThatUnwindsPoisonsTheVaultMutex) {
  vault::SharedVault& shared = *vault_.shared_vault();
  {
    auto lease = shared.lock();
    ASSERT_TRUE(lease);
    EXPECT_EQ(&**lease, &manager());
  }
  try {
    auto lease = shared.lock();
    ASSERT_TRUE(lease);
    throw std::runtime_error("unwinding");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(shared.poisoned());
  EXPECT_FALSE(shared.lock());
  const RelayTables tables = relay();
  EXPECT_EQ(std::string(list_pending_approvals(&tables)), "[]");
}

// The relay's intake of one request, as far as the queue goes: an identical queued entry is
// bound again, else a new card is queued and bound.
Uuid intake(relay::ApprovalQueue& queue, relay::RequestTable& requests, ApprovalRequest candidate,
            const Uuid& request_id, MonoTime now) {
  auto entries = queue.lock();
  prune_expired_approval_requests(**entries, now);
  auto records = requests.lock();
  if (ApprovalRequest* same = find_identical_approval_request(**entries, candidate)) {
    (void)relay::bind_approval_to_request(**records, candidate.connection_id, request_id,
                                          candidate.lock_epoch, same->id, now);
    return same->id;
  }
  candidate.id = Uuid::v4();
  candidate.queued_at = now;
  (void)relay::bind_approval_to_request(**records, candidate.connection_id, request_id,
                                        candidate.lock_epoch, candidate.id, now);
  (*entries)->push_back(candidate);
  return candidate.id;
}

TEST_F(ApprovalsTest, ResendsWhilePendingMakeOneCard) {
  ApprovalRequest candidate;
  candidate.connection_id = connection_id_;
  candidate.field_id = token().handle;
  candidate.tool = test::deploy_tool();
  candidate.field_revisions =
      *vault::collect_session_field_revisions(manager(), std::vector<Uuid>{token().handle});
  candidate.lock_epoch = manager().lock_epoch;
  const Uuid request_id = test::request_id_at(kAiNowMs);
  (*requests_.lock())
      ->push_back(relay::RequestRecord{connection_id_, request_id, candidate.lock_epoch,
                                       relay::RequestState::New, std::nullopt,
                                       candidate.field_revisions});
  const Uuid first = intake(approvals_, requests_, candidate, request_id, vault_.clock().now());
  for (int i = 0; i < 5; ++i) {
    vault_.clock().advance(seconds(3));
    EXPECT_EQ(intake(approvals_, requests_, candidate, request_id, vault_.clock().now()), first);
  }
  EXPECT_EQ(listed_ids(), std::vector<std::string>{first.to_string()});
  EXPECT_EQ((*requests_.lock())->front().approval_id, first);
  vault_.clock().advance(seconds(1));
  auto denied = resolve(first, false, std::nullopt, false);
  ASSERT_TRUE(denied);
  EXPECT_TRUE(denied->call_waiting);
  EXPECT_EQ((*requests_.lock())->front().state, relay::RequestState::Denied);
}

// The resolution tells the window whether the assistant's call still waits for the answer (it
// goes through at the next resend) or has stopped asking (the assistant must send it again).
TEST_F(ApprovalsTest, ApprovalSaysWhetherTheCallStillWaits) {
  for (const bool still_asking : {true, false}) {
    ApprovalRequest candidate;
    candidate.connection_id = connection_id_;
    candidate.field_id = token().handle;
    candidate.tool = test::deploy_tool();
    candidate.field_revisions =
        *vault::collect_session_field_revisions(manager(), std::vector<Uuid>{token().handle});
    candidate.lock_epoch = manager().lock_epoch;
    const Uuid request_id = Uuid::v4();
    (*requests_.lock())
        ->push_back(relay::RequestRecord{connection_id_, request_id, candidate.lock_epoch,
                                         relay::RequestState::New, std::nullopt,
                                         candidate.field_revisions});
    const Uuid card = intake(approvals_, requests_, candidate, request_id, vault_.clock().now());
    vault_.clock().advance(seconds(3));
    (void)intake(approvals_, requests_, candidate, request_id, vault_.clock().now());
    vault_.clock().advance(still_asking ? seconds(2) : seconds(30));
    auto approved = resolve(card, true, std::nullopt, false);
    ASSERT_TRUE(approved) << approved.error();
    EXPECT_EQ(approved->call_waiting, still_asking);
    EXPECT_TRUE(queued().empty());
  }
}

}  // namespace
}  // namespace tamberlyn::ai
