// The vault's decisions on one AI request, from its intake to its execution: the AI-access gate
// and the identity AI records are bound to, the connection's binding and proof, the freshness
// of a request id, the acceptance of a request as an attempt under a grant, the checks of an
// accepted attempt, the one-time claim that hands the granted value to the relay, and the
// re-check that a running program may go on.
//
// Every refusal is InvalidInput with kAiAccessRefusal (or kAiIntakeLimitRefusal), so that a
// caller learns nothing about which check failed; connection digests and argument MACs are
// compared in constant time.
//
// Every function that takes a manager requires the vault mutex held by the caller; the others
// work on a document or list that the caller reads under that mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/access/messages.h"
#include "ai/operation.h"
#include "ai/tables/dispatch_claim.h"
#include "common/bytes.h"
#include "common/uuid.h"
#include "vault/model/ai.h"
#include "vault/model/document.h"
#include "vault/model/error.h"

namespace tamberlyn::vault {

struct VaultManager;

// A request time may run ahead of the vault's clock by this much.
inline constexpr std::uint64_t kRequestFutureToleranceMs = 30'000;
// A request id is fresh for this long after its time, and its attempt lives as long.
inline constexpr std::uint64_t kRequestLifetimeMs = 86'400'000;
// A new attempt is refused while this many unexpired attempts are held (all connections).
inline constexpr std::size_t kMaxHeldAttempts = 2'048;

// The device, the vault and the time every AI check of one operation uses.
struct AiAccessIdentity {
  std::string device_id;  // this device's identity, as stored in new connections
  Uuid vault_id;          // of the vault file the manager holds
  std::uint64_t now_ms = 0;

  bool operator==(const AiAccessIdentity&) const = default;
};

// The granted value handed to the relay exactly once; see ai/tables/dispatch_claim.h.
using DispatchClaim = relay::DispatchClaim;

// What check_operation_attempt tells of an accepted attempt.
struct AttemptStanding {
  bool send = false;  // the grant's scope is a send scope
  std::uint64_t expires_at_ms = 0;

  bool operator==(const AttemptStanding&) const = default;
};

// Where a verified attempt and its grant sit in the document's AI state.
struct AttemptMatch {
  std::size_t attempt = 0;  // index in ai.attempts
  std::size_t grant = 0;    // index in ai.approvals

  bool operator==(const AttemptMatch&) const = default;
};

// This device's identity as text (the lower-case form of what the manager's
// read_device_identity gives), read once and kept in the manager. Storage when it cannot be
// determined. Requires the vault mutex.
[[nodiscard]] std::expected<std::string, VaultError> ai_device_id(VaultManager& manager);

// The gate (require_unlocked_vault at the manager's monotonic clock, recording no activity),
// then Locked without a vault file; the identity with the manager's wall-clock time.
[[nodiscard]] std::expected<AiAccessIdentity, VaultError> require_ai_access_identity(
    VaultManager& manager);

// The first connection with this id is approved and its credential digest equals `digest`
// (constant time).
[[nodiscard]] bool verify_connection_credential(std::span<const AiConnection> connections,
                                                const Uuid& connection_id, const Digest32& digest);

// The request time of a fresh id (a version 7 UUID of the RFC 4122 variant whose time is at
// most 30 s after now and less than 24 h before it) plus 24 h: the expiry of its attempt. None
// when the id is not fresh.
[[nodiscard]] std::optional<std::uint64_t> check_request_id_fresh(const Uuid& request_id,
                                                                  std::uint64_t now_ms);

// Whether this connection already sent this request: true when an attempt exists for the same
// grant and arguments, false when there is none yet. Refused when the id is not fresh, the
// connection is not proven, or an attempt exists for another grant or other arguments.
[[nodiscard]] std::expected<bool, VaultError> check_attempt_for_connection(
    const VaultDocument& document, const Uuid& connection_id, const Digest32& digest,
    const Uuid& request_id, const Uuid& grant_id, const ai::OperationWireInput& operation,
    std::uint64_t now_ms);

// The same on the session document, after the gate and the binding check. Changes nothing.
[[nodiscard]] std::expected<bool, VaultError> check_task_approval(
    VaultManager& manager, const Uuid& connection_id, const Digest32& digest,
    const Uuid& request_id, const Uuid& grant_id, const ai::OperationWireInput& operation);

// Records the request as an attempt under an active grant of its kind and saves: false when
// accepted now; true when this connection had already sent the same request (nothing changed).
// A one-shot grant must match the arguments and becomes consumed; so do the active one-shot
// grants of the run's bound fields with an equal scope that are bound to these arguments. Expired
// attempts are pruned first; 2,048 remaining refuse the request with kAiIntakeLimitRefusal. On any
// error the vault is left as it was.
[[nodiscard]] std::expected<bool, VaultError> accept_ai_attempt(
    VaultManager& manager, const Uuid& connection_id, const Digest32& digest, const Uuid& grant_id,
    const Uuid& request_id, const ai::OperationWireInput& operation);

// The connection's attempt for this request, still unexpired, its fields at the recorded
// revisions, the connection proven, and its grant not revoked, unexpired, of version 1 and
// matching its field with AI access on (a consumed one-shot grant still qualifies).
[[nodiscard]] std::expected<AttemptMatch, VaultError> find_valid_attempt(
    const VaultDocument& document, const Uuid& connection_id, const Digest32& digest,
    std::uint64_t now_ms, const Uuid& request_id);

// Whether the attempt checked must already have handed out its value.
enum class Claimed { No, Yes };

// find_valid_attempt, then the claimed flag as `claimed` says, the operation of the grant's kind
// and with the attempt's arguments MAC.
[[nodiscard]] std::expected<AttemptMatch, VaultError> verify_attempt_dispatch(
    const VaultDocument& document, const Uuid& connection_id, const Digest32& digest,
    const ai::OperationWireInput& operation, const Uuid& request_id, std::uint64_t now_ms,
    Claimed claimed);

// The standing of an accepted attempt, for the lock epoch at which the relay accepted it.
[[nodiscard]] std::expected<AttemptStanding, VaultError> check_operation_attempt(
    VaultManager& manager, const Uuid& connection_id, const Digest32& digest,
    std::uint64_t lock_epoch, const Uuid& request_id);

// Claims an unclaimed attempt once: marks it claimed, audits and saves, and only then hands out
// a copy of the granted value with the scope and the operation. Nothing is handed out when the
// save fails or the vault's identity changed across it (the claim stays recorded).
[[nodiscard]] std::expected<DispatchClaim, VaultError> claim_attempt_dispatch(
    VaultManager& manager, const Uuid& connection_id, const Digest32& digest,
    const Uuid& request_id, const ai::OperationWireInput& operation, std::uint64_t lock_epoch);

// Whether a claimed operation may go on: unlocked at the same lock epoch, not idle for the
// auto-lock time (checked without locking or recording activity), the connection bound, and
// verify_attempt_dispatch of the claimed attempt passing. Never an error.
[[nodiscard]] bool check_attempt_still_authorized(VaultManager& manager, const Uuid& connection_id,
                                                  const Digest32& digest, const Uuid& request_id,
                                                  const ai::OperationWireInput& operation,
                                                  std::uint64_t lock_epoch);

// Whether the grant may carry out an operation whose arguments MAC is `args_mac` at now: a grant
// without a one-shot binding must be active; a bound one must be bound to these arguments and
// active but for being consumed (an attempt's acceptance consumes it).
[[nodiscard]] bool grant_serves_operation(std::span<const VaultRecord> records,
                                          const AiGrant& grant, const Digest32& args_mac,
                                          std::uint64_t now_ms);

// The refusal all checks above answer.
[[nodiscard]] VaultError ai_access_refusal();

// Whether the connection is bound to the identity's device and vault in `document`.
[[nodiscard]] bool connection_is_bound(const VaultDocument& document, const Uuid& connection_id,
                                       const AiAccessIdentity& identity);

// The fields an operation under this grant uses: the grant's field, then for a run scope each
// binding's field in order.
[[nodiscard]] std::vector<Uuid> grant_operation_field_ids(const AiGrant& grant);

}  // namespace tamberlyn::vault
