// The life of one AI request on a real vault: intake as an attempt, the checks of an accepted
// attempt, the one-time claim of the granted value, the re-check of a running operation, and
// what invalidates each of them (lock epoch, field edits, grants, connections, time).
#include "ai/access/ai_access.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vault/ai_access/ai_vault_fixture.h"
#include "vault/manager/unlock.h"

namespace tamberlyn::vault {
namespace {

using namespace std::chrono_literals;
using ai::OperationWireInput;
using test::AiVaultTest;
using test::kAiNowMs;
using test::kTokenValue;
using test::refused_with;
using test::request_id_at;

class AiAccessTest : public AiVaultTest {
 protected:
  std::expected<bool, VaultError> accept(const Uuid& grant, const Uuid& request,
                                         const OperationWireInput& op) {
    return accept_ai_attempt(manager(), connection_id_, digest_, grant, request, op);
  }
  std::expected<DispatchClaim, VaultError> claim(const Uuid& request, const OperationWireInput& op,
                                                 std::uint64_t epoch) {
    return claim_attempt_dispatch(manager(), connection_id_, digest_, request, op, epoch);
  }
  bool still_authorized(const Uuid& request, const OperationWireInput& op, std::uint64_t epoch) {
    return check_attempt_still_authorized(manager(), connection_id_, digest_, request, op, epoch);
  }
  std::expected<AttemptStanding, VaultError> standing(const Uuid& request, std::uint64_t epoch) {
    return check_operation_attempt(manager(), connection_id_, digest_, epoch, request);
  }

  const OperationWireInput prod_ = OperationWireInput::run({"--prod"}, false);
};

TEST_F(AiAccessTest, AnAttemptFromIntakeToClaimAndPastALock) {
  const Uuid grant = add_grant(token().handle, OperationScope::run(test::deploy_tool()));
  const Uuid request = request_id_at(kAiNowMs - 5);
  const std::uint64_t epoch = manager().lock_epoch;

  EXPECT_EQ(check_task_approval(manager(), connection_id_, digest_, request, grant, prod_), false);
  auto accepted = accept(grant, request, prod_);
  ASSERT_TRUE(accepted) << debug_vault_error(accepted.error());
  EXPECT_FALSE(*accepted);
  ASSERT_EQ(document().ai.attempts.size(), 1u);
  const AiAttempt attempt = document().ai.attempts[0];
  EXPECT_EQ(attempt.request_id, request);
  EXPECT_EQ(attempt.connection_id, connection_id_);
  EXPECT_EQ(attempt.grant_id, grant);
  EXPECT_EQ(crypto::hex_lower(attempt.args_mac),
            crypto::hex_lower(*ai::compute_grant_args_mac(document(), prod_)));
  EXPECT_EQ(attempt.field_revisions,
            (std::vector<FieldRevision>{{token().handle, token().revision}}));
  EXPECT_EQ(attempt.expires_at_ms, kAiNowMs - 5 + kRequestLifetimeMs);
  EXPECT_FALSE(attempt.dispatch_claimed);
  EXPECT_EQ(document().audit.back().result, "ai-accept");
  EXPECT_EQ(document().audit.back().target_handle, request.to_string());
  EXPECT_TRUE(document().audit.back().actor.starts_with("agent:"));

  // The same request again: answered from the record, nothing written.
  const auto file_before = test::read_file(vault_.vault_file());
  EXPECT_EQ(check_task_approval(manager(), connection_id_, digest_, request, grant, prod_), true);
  EXPECT_EQ(accept(grant, request, prod_), true);
  EXPECT_EQ(document().ai.attempts.size(), 1u);
  EXPECT_EQ(audit_count("ai-accept"), 1u);
  EXPECT_EQ(test::read_file(vault_.vault_file()), file_before);

  EXPECT_EQ(standing(request, epoch), (AttemptStanding{false, attempt.expires_at_ms}));
  EXPECT_FALSE(still_authorized(request, prod_, epoch));  // not claimed yet

  auto claimed = claim(request, prod_, epoch);
  ASSERT_TRUE(claimed) << debug_vault_error(claimed.error());
  EXPECT_EQ(claimed->value.view(), kTokenValue);
  EXPECT_EQ(claimed->scope, OperationScope::run(test::deploy_tool()));
  EXPECT_EQ(claimed->operation, prod_);
  EXPECT_TRUE(document().ai.attempts[0].dispatch_claimed);
  EXPECT_EQ(document().audit.back().result, "ai-dispatch");
  relay::drop_dispatch_claim(*claimed);
  EXPECT_TRUE(claimed->value.empty());

  EXPECT_TRUE(still_authorized(request, prod_, epoch));
  EXPECT_FALSE(still_authorized(request, OperationWireInput::run({"--dev"}, false), epoch));
  EXPECT_TRUE(refused_with(claim(request, prod_, epoch), kAiAccessRefusal));
  EXPECT_EQ(audit_count("ai-dispatch"), 1u);

  // Lock and unlock: the attempt is still in the vault, the old epoch no longer opens it.
  ASSERT_TRUE(close_vault_session(manager(), "manual"));
  EXPECT_EQ(claim(request, prod_, epoch).error().kind(), VaultErrorKind::Locked);
  EXPECT_FALSE(still_authorized(request, prod_, epoch));
  auto unlocked = unlock_vault_with_password(manager(), SecretBytes(as_bytes(test::kPassword)));
  ASSERT_TRUE(unlocked) << debug_vault_error(unlocked.error());
  const std::uint64_t new_epoch = manager().lock_epoch;
  ASSERT_NE(new_epoch, epoch);
  ASSERT_EQ(document().ai.attempts.size(), 1u);

  EXPECT_TRUE(refused_with(claim(request, prod_, epoch), kAiAccessRefusal));
  EXPECT_TRUE(refused_with(standing(request, epoch), kAiAccessRefusal));
  EXPECT_FALSE(still_authorized(request, prod_, epoch));
  EXPECT_TRUE(standing(request, new_epoch));
  EXPECT_TRUE(still_authorized(request, prod_, new_epoch));
}

TEST(RequestIdFreshness, Boundaries) {
  const std::uint64_t now = kAiNowMs;
  const auto with_variant_bits = [](Uuid id, std::uint8_t bits) {
    id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | bits);
    return id;
  };
  struct Case {
    std::string name;
    Uuid id;
    bool fresh;
  };
  const std::vector<Case> cases = {
      {"now", Uuid::v7(now), true},
      {"30,000 ms ahead", Uuid::v7(now + 30'000), true},
      {"30,001 ms ahead", Uuid::v7(now + 30'001), false},
      {"86,400,000 ms old", Uuid::v7(now - 86'400'000), false},
      {"86,399,999 ms old", Uuid::v7(now - 86'399'999), true},
      {"version 4", Uuid::v4(), false},
      {"variant bits 11", with_variant_bits(Uuid::v7(now), 0xC0), false},
      {"variant bits 00", with_variant_bits(Uuid::v7(now), 0x00), false},
      {"variant bits 10", with_variant_bits(Uuid::v7(now), 0x80), true},
  };
  for (const Case& c : cases) {
    const auto expiry = check_request_id_fresh(c.id, now);
    EXPECT_EQ(expiry.has_value(), c.fresh) << c.name;
  }
  EXPECT_EQ(check_request_id_fresh(Uuid::v7(now - 7), now), now - 7 + 86'400'000);
  // The tolerance does not overflow at the end of the clock's range.
  EXPECT_FALSE(check_request_id_fresh(Uuid::v7(now), UINT64_MAX).has_value());
}

TEST_F(AiAccessTest, StaleOrMalformedRequestIdsAreRefusedAtIntake) {
  const Uuid grant = add_grant(token().handle, OperationScope::run(test::deploy_tool()));
  for (const Uuid& request :
       {request_id_at(kAiNowMs + 30'001), request_id_at(kAiNowMs - 86'400'000), Uuid::v4()}) {
    EXPECT_TRUE(refused_with(accept(grant, request, prod_), kAiAccessRefusal));
  }
  EXPECT_TRUE(document().ai.attempts.empty());
}

TEST_F(AiAccessTest, ARequestIdReusedForOtherArgumentsOrAnotherGrant) {
  const Uuid grant = add_grant(token().handle, OperationScope::run(test::deploy_tool()));
  const Uuid other =
      add_grant(token().handle, OperationScope::send(OriginScope{{"a.example.com"}}));
  const Uuid request = request_id_at(kAiNowMs);
  ASSERT_EQ(accept(grant, request, prod_), false);
  EXPECT_TRUE(refused_with(accept(grant, request, OperationWireInput::run({"--dev"}, false)),
                           kAiAccessRefusal));
  EXPECT_TRUE(refused_with(accept(grant, request, OperationWireInput::run({"--prod"}, true)),
                           kAiAccessRefusal));
  ai::SendRequest send;
  send.method = "GET";
  send.url = "https://a.example.com/";
  EXPECT_TRUE(
      refused_with(accept(other, request, OperationWireInput::send(send)), kAiAccessRefusal));
  EXPECT_EQ(document().ai.attempts.size(), 1u);
}

TEST_F(AiAccessTest, GrantsThatDoNotCoverTheRequest) {
  const Uuid run_grant = add_grant(token().handle, OperationScope::run(test::deploy_tool()));
  const Uuid expiring =
      add_grant(token().handle, OperationScope::send(OriginScope{{"x.example.com"}}), std::nullopt,
                kAiNowMs + 10);
  ai::SendRequest send;
  send.method = "GET";
  send.url = "https://x.example.com/";
  const OperationWireInput send_op = OperationWireInput::send(send);

  EXPECT_TRUE(refused_with(accept(Uuid::v4(), request_id_at(kAiNowMs), prod_), kAiAccessRefusal));
  EXPECT_TRUE(refused_with(accept(run_grant, request_id_at(kAiNowMs), send_op), kAiAccessRefusal));
  wall_.advance_ms(10);
  EXPECT_TRUE(refused_with(accept(expiring, request_id_at(kAiNowMs), send_op), kAiAccessRefusal));
  // AI access switched off.
  change([&](VaultDocument& d) { d.records[0].fields[1].ai_enabled = false; });
  EXPECT_TRUE(refused_with(accept(run_grant, request_id_at(kAiNowMs), prod_), kAiAccessRefusal));
  EXPECT_TRUE(document().ai.attempts.empty());
}

TEST_F(AiAccessTest, ConnectionMustBeBoundApprovedAndProven) {
  const Uuid grant = add_grant(token().handle, OperationScope::run(test::deploy_tool()));
  const auto pending = add_connection(ConnectionApproval::Pending, device_id_);
  const auto elsewhere = add_connection(ConnectionApproval::Approved, "another-device");
  const auto other_vault = add_connection(ConnectionApproval::Approved, device_id_, Uuid::v4());
  struct Case {
    std::string name;
    Uuid connection;
    Digest32 digest;
  };
  Digest32 wrong = digest_;
  wrong[31] ^= 1;
  const std::vector<Case> cases = {
      {"wrong digest", connection_id_, wrong},
      {"pending connection", pending.id, pending.digest},
      {"another device", elsewhere.id, elsewhere.digest},
      {"another vault", other_vault.id, other_vault.digest},
      {"unknown connection", Uuid::v4(), digest_},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(refused_with(
        accept_ai_attempt(manager(), c.connection, c.digest, grant, request_id_at(kAiNowMs), prod_),
        kAiAccessRefusal))
        << c.name;
  }
  EXPECT_TRUE(document().ai.attempts.empty());
  EXPECT_TRUE(verify_connection_credential(document().ai.connections, connection_id_, digest_));
  EXPECT_FALSE(verify_connection_credential(document().ai.connections, connection_id_, wrong));
}

TEST_F(AiAccessTest, AOneShotGrantAdmitsOneAttempt) {
  const Uuid grant = add_grant(token().handle, OperationScope::run(test::deploy_tool()), prod_);
  const Uuid first = request_id_at(kAiNowMs);
  EXPECT_TRUE(refused_with(accept(grant, first, OperationWireInput::run({"--dev"}, false)),
                           kAiAccessRefusal));
  ASSERT_EQ(accept(grant, first, prod_), false);
  EXPECT_TRUE(document().ai.approvals[0].consumed);
  EXPECT_TRUE(refused_with(accept(grant, request_id_at(kAiNowMs + 1), prod_), kAiAccessRefusal));
  // The accepted attempt still goes through although its grant is consumed.
  auto claimed = claim(first, prod_, manager().lock_epoch);
  ASSERT_TRUE(claimed) << debug_vault_error(claimed.error());
  EXPECT_EQ(claimed->value.view(), kTokenValue);
}

TEST_F(AiAccessTest, IntakeStopsAt2048HeldAttemptsUntilSomeExpire) {
  const Uuid grant = add_grant(token().handle, OperationScope::run(test::deploy_tool()));
  change([&](VaultDocument& d) {
    for (std::size_t i = 0; i < kMaxHeldAttempts - 1; ++i) {
      AiAttempt attempt;
      attempt.request_id = Uuid::v7(kAiNowMs - 1);
      attempt.connection_id = Uuid::v4();  // the limit counts every connection's attempts
      attempt.grant_id = grant;
      attempt.field_revisions = {{d.records[0].fields[1].handle, d.records[0].fields[1].revision}};
      attempt.expires_at_ms = i < 3 ? kAiNowMs + 1'000 : kAiNowMs + 3'600'000;
      d.ai.attempts.push_back(std::move(attempt));
    }
  });
  ASSERT_EQ(accept(grant, request_id_at(kAiNowMs), prod_), false);
  EXPECT_EQ(document().ai.attempts.size(), 2048u);
  EXPECT_TRUE(
      refused_with(accept(grant, request_id_at(kAiNowMs + 1), prod_), kAiIntakeLimitRefusal));
  EXPECT_EQ(document().ai.attempts.size(), 2048u);

  wall_.advance_ms(1'000);
  ASSERT_EQ(accept(grant, request_id_at(kAiNowMs + 2), prod_), false);
  EXPECT_EQ(document().ai.attempts.size(), 2046u);
}

TEST_F(AiAccessTest, EditingABoundFieldInvalidatesTheAttempt) {
  ToolSpec tool = test::deploy_tool();
  ToolBinding extra;
  extra.field_id = bound().handle;
  extra.env_name = "EXTRA";
  tool.bindings.push_back(extra);
  const Uuid grant = add_grant(token().handle, OperationScope::run(tool));
  const Uuid request = request_id_at(kAiNowMs);
  ASSERT_EQ(accept(grant, request, prod_), false);
  EXPECT_EQ(document().ai.attempts[0].field_revisions,
            (std::vector<FieldRevision>{{token().handle, token().revision},
                                        {bound().handle, bound().revision}}));
  const std::uint64_t epoch = manager().lock_epoch;
  ASSERT_TRUE(standing(request, epoch));

  edit_value(bound().handle, "new value");
  EXPECT_TRUE(refused_with(standing(request, epoch), kAiAccessRefusal));
  EXPECT_TRUE(refused_with(claim(request, prod_, epoch), kAiAccessRefusal));
  EXPECT_FALSE(document().ai.attempts[0].dispatch_claimed);
}

TEST_F(AiAccessTest, ARunStopsBeingAuthorizedAtTheIdleTime) {
  const Uuid grant = add_grant(token().handle, OperationScope::run(test::deploy_tool()));
  const Uuid request = request_id_at(kAiNowMs);
  ASSERT_EQ(accept(grant, request, prod_), false);
  const std::uint64_t epoch = manager().lock_epoch;
  ASSERT_TRUE(claim(request, prod_, epoch));

  manager().auto_lock_after = 60s;
  manager().last_activity_at = vault_.clock().now();
  vault_.clock().advance(59s);
  EXPECT_TRUE(still_authorized(request, prod_, epoch));
  vault_.clock().advance(1s);
  EXPECT_FALSE(still_authorized(request, prod_, epoch));
  EXPECT_TRUE(manager().session.has_value());  // locking is the auto-lock worker's job
  EXPECT_EQ(manager().last_activity_at, vault_.clock().now() - 60s);
}

TEST_F(AiAccessTest, ALockedVaultAnswersLocked) {
  const Uuid grant = add_grant(token().handle, OperationScope::run(test::deploy_tool()));
  end_vault_session(manager());
  EXPECT_EQ(accept(grant, request_id_at(kAiNowMs), prod_).error().kind(), VaultErrorKind::Locked);
  EXPECT_EQ(require_ai_access_identity(manager()).error().kind(), VaultErrorKind::Locked);
  EXPECT_EQ(standing(request_id_at(kAiNowMs), manager().lock_epoch).error().kind(),
            VaultErrorKind::Locked);
}

TEST_F(AiAccessTest, IdentityIsThisDeviceThisVaultAndTheVaultClock) {
  auto identity = require_ai_access_identity(manager());
  ASSERT_TRUE(identity);
  EXPECT_EQ(*identity, (AiAccessIdentity{device_id_, vault_id(), kAiNowMs}));
  EXPECT_EQ(Uuid::parse(identity->device_id)->to_string(), identity->device_id);
}

// The identity comes from the manager's reader, read once; a reader that fails is Storage and
// is asked again next time.
int identity_reads = 0;
bool identity_fails = false;
std::expected<Uuid, platform::DeviceIdentityError> counted_identity() {
  ++identity_reads;
  if (identity_fails) return std::unexpected(platform::DeviceIdentityError{"no machine id"});
  return *Uuid::parse("0f0e0d0c-0b0a-4908-8706-050403020100");
}

TEST_F(AiAccessTest, DeviceIdentityIsInjectedAndReadOnce) {
  manager().device_id.reset();
  manager().read_device_identity = counted_identity;
  identity_reads = 0;
  identity_fails = true;
  auto failed = require_ai_access_identity(manager());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), VaultErrorKind::Storage);

  identity_fails = false;
  for (int i = 0; i < 3; ++i) {
    auto identity = require_ai_access_identity(manager());
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->device_id, "0f0e0d0c-0b0a-4908-8706-050403020100");
  }
  EXPECT_EQ(identity_reads, 2);
}

}  // namespace
}  // namespace tamberlyn::vault
