#include "ai/access/ai_access.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include "ai/grants.h"
#include "ai/request_validation.h"
#include "ai/tables/connections.h"
#include "common/crypto.h"
#include "common/result.h"
#include "vault/manager/manager.h"
#include "vault/manager/save.h"
#include "vault/model/audit_log.h"

namespace tamberlyn::vault {

namespace {

std::unexpected<VaultError> refuse() { return std::unexpected(ai_access_refusal()); }

// The first attempt of this connection for this request id.
const AiAttempt* find_attempt(const VaultDocument& document, const Uuid& connection_id,
                              const Uuid& request_id, std::size_t* index = nullptr) {
  const auto& attempts = document.ai.attempts;
  for (std::size_t i = 0; i < attempts.size(); ++i) {
    if (attempts[i].connection_id == connection_id && attempts[i].request_id == request_id) {
      if (index != nullptr) *index = i;
      return &attempts[i];
    }
  }
  return nullptr;
}

std::optional<std::size_t> find_grant_index(const VaultDocument& document, const Uuid& grant_id) {
  const auto& grants = document.ai.approvals;
  for (std::size_t i = 0; i < grants.size(); ++i) {
    if (grants[i].id == grant_id) return i;
  }
  return std::nullopt;
}

// The 48-bit big-endian milliseconds at the start of a version 7 id.
std::uint64_t request_time_ms(const Uuid& request_id) {
  std::uint64_t t = 0;
  for (std::size_t i = 0; i < 6; ++i) t = (t << 8) | request_id.bytes[i];
  return t;
}

}  // namespace

VaultError ai_access_refusal() { return VaultError::invalid_input(kAiAccessRefusal); }

bool grant_serves_operation(std::span<const VaultRecord> records, const AiGrant& grant,
                            const Digest32& args_mac, std::uint64_t now_ms) {
  if (!grant.one_shot_args_mac) return ai::grant_is_active(records, grant, now_ms);
  if (!crypto::constant_time_equal(*grant.one_shot_args_mac, args_mac)) return false;
  if (grant.revoked || grant.operation_version != ai::kGrantOperationVersion) return false;
  if (grant.expires_at_ms && !(now_ms < *grant.expires_at_ms)) return false;
  return ai::grant_matches_field(records, grant, ai::AiAccess::Required);
}

std::expected<std::string, VaultError> ai_device_id(VaultManager& manager) {
  if (!manager.device_id) {
    auto id = manager.read_device_identity();
    if (!id) {
      return std::unexpected(
          VaultError::storage(std::make_error_code(std::errc::io_error), id.error().message));
    }
    manager.device_id = id->to_string();
  }
  return *manager.device_id;
}

std::expected<AiAccessIdentity, VaultError> require_ai_access_identity(VaultManager& manager) {
  TMBL_TRY_VOID(require_unlocked_vault(manager, manager.monotonic_clock->now()));
  if (!manager.envelope) return std::unexpected(VaultError(VaultErrorKind::Locked));
  std::string device_id = TMBL_TRY(ai_device_id(manager));
  return AiAccessIdentity{std::move(device_id), manager.envelope->vault_id,
                          manager.wall_clock->now_ms()};
}

bool connection_is_bound(const VaultDocument& document, const Uuid& connection_id,
                         const AiAccessIdentity& identity) {
  return relay::find_bound_ai_connection(document.ai.connections, connection_id, identity.device_id,
                                         identity.vault_id);
}

bool verify_connection_credential(std::span<const AiConnection> connections,
                                  const Uuid& connection_id, const Digest32& digest) {
  auto it = std::find_if(connections.begin(), connections.end(),
                         [&](const AiConnection& c) { return c.id == connection_id; });
  if (it == connections.end()) return false;
  if (it->approval != ConnectionApproval::Approved) return false;
  return crypto::constant_time_equal(digest, it->credential_digest);
}

std::optional<std::uint64_t> check_request_id_fresh(const Uuid& request_id, std::uint64_t now_ms) {
  if (request_id.version() != 7 || (request_id.bytes[8] & 0xC0) != 0x80) return std::nullopt;
  const std::uint64_t t = request_time_ms(request_id);
  if (t > now_ms && t - now_ms > kRequestFutureToleranceMs) return std::nullopt;
  const std::uint64_t expires = t + kRequestLifetimeMs;  // t < 2^48: no overflow
  if (!(now_ms < expires)) return std::nullopt;
  return expires;
}

std::vector<Uuid> grant_operation_field_ids(const AiGrant& grant) {
  std::vector<Uuid> ids{grant.field_id};
  if (grant.scope.is_run()) {
    std::vector<Uuid> bound = relay::collect_binding_field_ids(grant.scope.tool().bindings);
    ids.insert(ids.end(), bound.begin(), bound.end());
  }
  return ids;
}

std::expected<bool, VaultError> check_attempt_for_connection(
    const VaultDocument& document, const Uuid& connection_id, const Digest32& digest,
    const Uuid& request_id, const Uuid& grant_id, const ai::OperationWireInput& operation,
    std::uint64_t now_ms) {
  if (!check_request_id_fresh(request_id, now_ms)) return refuse();
  if (!verify_connection_credential(document.ai.connections, connection_id, digest)) {
    return refuse();
  }
  const AiAttempt* attempt = find_attempt(document, connection_id, request_id);
  if (attempt == nullptr) return false;
  if (attempt->grant_id != grant_id) return refuse();
  Digest32 mac = TMBL_TRY(ai::compute_grant_args_mac(document, operation));
  if (!crypto::constant_time_equal(mac, attempt->args_mac)) return refuse();
  return true;
}

std::expected<bool, VaultError> check_task_approval(VaultManager& manager,
                                                    const Uuid& connection_id,
                                                    const Digest32& digest, const Uuid& request_id,
                                                    const Uuid& grant_id,
                                                    const ai::OperationWireInput& operation) {
  AiAccessIdentity identity = TMBL_TRY(require_ai_access_identity(manager));
  const VaultDocument& document = manager.session->document;
  if (!connection_is_bound(document, connection_id, identity)) return refuse();
  return check_attempt_for_connection(document, connection_id, digest, request_id, grant_id,
                                      operation, identity.now_ms);
}

std::expected<bool, VaultError> accept_ai_attempt(VaultManager& manager, const Uuid& connection_id,
                                                  const Digest32& digest, const Uuid& grant_id,
                                                  const Uuid& request_id,
                                                  const ai::OperationWireInput& operation) {
  AiAccessIdentity identity = TMBL_TRY(require_ai_access_identity(manager));
  if (!connection_is_bound(manager.session->document, connection_id, identity)) return refuse();

  VaultSession working = clone_vault_session(*manager.session);
  VaultSessionRelease release(working);
  VaultDocument& document = working.document;
  const std::uint64_t now = identity.now_ms;

  // A repeat of an accepted request is answered without a change, an entry or a save.
  if (TMBL_TRY(check_attempt_for_connection(document, connection_id, digest, request_id, grant_id,
                                            operation, now))) {
    return true;
  }

  auto grant_index = find_grant_index(document, grant_id);
  if (!grant_index) return refuse();
  {
    const AiGrant& grant = document.ai.approvals[*grant_index];
    if (!ai::grant_is_active(document.records, grant, now)) return refuse();
    if (!ai::operation_matches_scope_kind(operation, grant.scope)) return refuse();
  }

  auto mac = ai::compute_grant_args_mac(document, operation);
  if (const auto& one_shot = document.ai.approvals[*grant_index].one_shot_args_mac) {
    if (!mac || !crypto::constant_time_equal(*mac, *one_shot)) return refuse();
  }
  if (!mac) return std::unexpected(std::move(mac).error());

  auto& attempts = document.ai.attempts;
  std::erase_if(attempts, [now](const AiAttempt& a) { return a.expires_at_ms <= now; });
  if (attempts.size() >= kMaxHeldAttempts) {
    return std::unexpected(VaultError::invalid_input(kAiIntakeLimitRefusal));
  }

  AiGrant& grant = document.ai.approvals[*grant_index];
  std::vector<Uuid> field_ids = grant_operation_field_ids(grant);
  std::vector<FieldRevision> revisions = TMBL_TRY(ai::collect_field_revisions(document, field_ids));
  if (grant.one_shot_args_mac) grant.consumed = true;
  // A once-approval binds the grant of every field of the run to the same arguments: this one
  // attempt uses all of them up, so no other field can stand in as the primary for a rerun.
  if (grant.scope.is_run()) {
    const OperationScope& scope = grant.scope;
    for (const Uuid& bound : relay::collect_binding_field_ids(scope.tool().bindings)) {
      for (AiGrant& other : document.ai.approvals) {
        if (other.field_id == bound && other.one_shot_args_mac && !other.consumed &&
            ai::operation_scopes_equal(other.scope, scope) &&
            crypto::constant_time_equal(*other.one_shot_args_mac, *mac) &&
            ai::grant_is_active(document.records, other, now)) {
          other.consumed = true;
        }
      }
    }
  }

  AiAttempt attempt;
  attempt.request_id = request_id;
  attempt.connection_id = connection_id;
  attempt.grant_id = grant_id;
  attempt.args_mac = *mac;
  attempt.field_revisions = std::move(revisions);
  attempt.expires_at_ms = *check_request_id_fresh(request_id, now);
  attempt.dispatch_claimed = false;
  attempts.push_back(std::move(attempt));

  TMBL_TRY_VOID(append_audit_event(document, AuditActorKind::Agent, AuditAction::Update,
                                   request_id.to_string(), "ai-accept", *manager.wall_clock));
  TMBL_TRY_VOID(save_unlocked_vault(manager, std::move(working)));
  return false;
}

std::expected<AttemptMatch, VaultError> find_valid_attempt(const VaultDocument& document,
                                                           const Uuid& connection_id,
                                                           const Digest32& digest,
                                                           std::uint64_t now_ms,
                                                           const Uuid& request_id) {
  std::size_t attempt_index = 0;
  const AiAttempt* attempt = find_attempt(document, connection_id, request_id, &attempt_index);
  if (attempt == nullptr) return refuse();
  if (!(attempt->expires_at_ms > now_ms)) return refuse();
  if (!ai::field_revisions_unchanged(document, attempt->field_revisions)) return refuse();
  if (!verify_connection_credential(document.ai.connections, connection_id, digest)) {
    return refuse();
  }
  auto grant_index = find_grant_index(document, attempt->grant_id);
  if (!grant_index) return refuse();
  const AiGrant& grant = document.ai.approvals[*grant_index];
  // `consumed` is not looked at: this attempt's own acceptance consumed a one-shot grant.
  if (grant.revoked) return refuse();
  if (grant.expires_at_ms && !(*grant.expires_at_ms > now_ms)) return refuse();
  if (grant.operation_version != ai::kGrantOperationVersion) return refuse();
  if (!ai::grant_matches_field(document.records, grant, ai::AiAccess::Required)) return refuse();

  const std::vector<Uuid> expected = grant_operation_field_ids(grant);
  const auto& recorded = attempt->field_revisions;
  if (!std::equal(expected.begin(), expected.end(), recorded.begin(), recorded.end(),
                  [](const Uuid& id, const FieldRevision& r) { return id == r.handle; })) {
    return refuse();
  }
  return AttemptMatch{attempt_index, *grant_index};
}

std::expected<AttemptMatch, VaultError> verify_attempt_dispatch(
    const VaultDocument& document, const Uuid& connection_id, const Digest32& digest,
    const ai::OperationWireInput& operation, const Uuid& request_id, std::uint64_t now_ms,
    Claimed claimed) {
  AttemptMatch match =
      TMBL_TRY(find_valid_attempt(document, connection_id, digest, now_ms, request_id));
  const AiAttempt& attempt = document.ai.attempts[match.attempt];
  const AiGrant& grant = document.ai.approvals[match.grant];
  if (attempt.dispatch_claimed != (claimed == Claimed::Yes)) return refuse();
  if (!ai::operation_matches_scope_kind(operation, grant.scope)) return refuse();
  Digest32 mac = TMBL_TRY(ai::compute_grant_args_mac(document, operation));
  if (!crypto::constant_time_equal(mac, attempt.args_mac)) return refuse();
  return match;
}

std::expected<AttemptStanding, VaultError> check_operation_attempt(VaultManager& manager,
                                                                   const Uuid& connection_id,
                                                                   const Digest32& digest,
                                                                   std::uint64_t lock_epoch,
                                                                   const Uuid& request_id) {
  AiAccessIdentity identity = TMBL_TRY(require_ai_access_identity(manager));
  const VaultDocument& document = manager.session->document;
  if (manager.lock_epoch != lock_epoch || !connection_is_bound(document, connection_id, identity)) {
    return refuse();
  }
  AttemptMatch match =
      TMBL_TRY(find_valid_attempt(document, connection_id, digest, identity.now_ms, request_id));
  return AttemptStanding{document.ai.approvals[match.grant].scope.is_send(),
                         document.ai.attempts[match.attempt].expires_at_ms};
}

std::expected<DispatchClaim, VaultError> claim_attempt_dispatch(
    VaultManager& manager, const Uuid& connection_id, const Digest32& digest,
    const Uuid& request_id, const ai::OperationWireInput& operation, std::uint64_t lock_epoch) {
  AiAccessIdentity before = TMBL_TRY(require_ai_access_identity(manager));
  if (manager.lock_epoch != lock_epoch) return refuse();
  if (!manager.session) return std::unexpected(VaultError(VaultErrorKind::Locked));
  if (!connection_is_bound(manager.session->document, connection_id, before)) return refuse();

  VaultSession working = clone_vault_session(*manager.session);
  VaultSessionRelease release(working);
  VaultDocument& document = working.document;

  // Claimed must be false: an attempt hands out its value at most once.
  AttemptMatch match = TMBL_TRY(verify_attempt_dispatch(document, connection_id, digest, operation,
                                                        request_id, before.now_ms, Claimed::No));
  const AiGrant& grant = document.ai.approvals[match.grant];
  const SecretField* field = ai::find_field(document.records, grant.field_id);
  if (field == nullptr) return refuse();

  DispatchClaim claim{SecretBytes(std::span<const std::uint8_t>(field->value)), grant.scope,
                      operation};
  document.ai.attempts[match.attempt].dispatch_claimed = true;

  if (auto audited = append_audit_event(document, AuditActorKind::Agent, AuditAction::Update,
                                        request_id.to_string(), "ai-dispatch", *manager.wall_clock);
      !audited) {
    relay::drop_dispatch_claim(claim);
    return std::unexpected(std::move(audited).error());
  }
  if (auto saved = save_unlocked_vault(manager, std::move(working)); !saved) {
    relay::drop_dispatch_claim(claim);
    return std::unexpected(std::move(saved).error());
  }
  // The value leaves only for the same device and vault that the checks were made for.
  auto after = require_ai_access_identity(manager);
  if (!after) {
    relay::drop_dispatch_claim(claim);
    return std::unexpected(std::move(after).error());
  }
  if (after->device_id != before.device_id || after->vault_id != before.vault_id) {
    relay::drop_dispatch_claim(claim);
    return refuse();
  }
  return claim;
}

bool check_attempt_still_authorized(VaultManager& manager, const Uuid& connection_id,
                                    const Digest32& digest, const Uuid& request_id,
                                    const ai::OperationWireInput& operation,
                                    std::uint64_t lock_epoch) {
  if (!manager.session || manager.lock_epoch != lock_epoch) return false;
  if (manager.auto_lock_after != std::chrono::nanoseconds::zero() && manager.last_activity_at) {
    // Locking is the auto-lock worker's job; a run past the idle time only stops here.
    const MonoTime now = manager.monotonic_clock->now();
    const auto idle = now > *manager.last_activity_at ? now - *manager.last_activity_at
                                                      : MonoTime::duration::zero();
    if (idle >= manager.auto_lock_after) return false;
  }
  if (!manager.envelope) return false;
  auto device_id = ai_device_id(manager);
  if (!device_id) return false;
  const AiAccessIdentity identity{std::move(*device_id), manager.envelope->vault_id,
                                  manager.wall_clock->now_ms()};
  const VaultDocument& document = manager.session->document;
  if (!connection_is_bound(document, connection_id, identity)) return false;
  return verify_attempt_dispatch(document, connection_id, digest, operation, request_id,
                                 identity.now_ms, Claimed::Yes)
      .has_value();
}

}  // namespace tamberlyn::vault
