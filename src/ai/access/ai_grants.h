// What the relay, the broker and the AI connections features ask of the vault beyond the
// attempt checks (ai_access.h): whether a field may be used by AI at all, which grant covers a
// request, the grant made at once under automatic approval, the paged list of approved
// operations and the list of AI-enabled fields an assistant may see, this device's connections,
// the names on an approval card, the field revisions of a pending approval, the audit of a
// field read, and the connection secret kept in the keychain.
//
// Every function except load_ai_connection_key requires the vault mutex held by the caller;
// collect_pending_request_revisions takes the request table's mutex inside it (vault mutex
// first, always).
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
#include "ai/connection_keychain.h"
#include "ai/operation.h"
#include "ai/tables/request_table.h"
#include "ai/views.h"
#include "common/bytes.h"
#include "common/uuid.h"
#include "vault/model/ai.h"
#include "vault/model/audit_log.h"
#include "vault/model/document.h"
#include "vault/model/error.h"
#include "vault/model/scopes.h"

namespace tamberlyn::platform {
class Keychain;
}  // namespace tamberlyn::platform

namespace tamberlyn::vault {

struct VaultManager;

// Page limits of list_connection_operations: views, and bytes of their compact JSON with one
// separator byte after each.
inline constexpr std::size_t kMaxOperationsPerPage = 32;
inline constexpr std::size_t kMaxOperationPageBytes = 49'152;

struct OperationPage {
  std::vector<broker::AiOperationView> operations;  // in the order of the grants
  std::uint64_t server_time_ms = 0;                 // the vault's clock, for minting request ids
  std::optional<Uuid> next_after;  // present: more follow, starting after this grant
};

struct AiConnectionSummary {
  Uuid id;
  std::string client_name;
  std::optional<AiHost> host;
  ConnectionApproval approval = ConnectionApproval::Pending;

  bool operator==(const AiConnectionSummary&) const = default;
};

// The names an approval card shows.
struct ConnectionFieldNames {
  std::string client_name;
  std::string record_label;
  std::string field_label;

  bool operator==(const ConnectionFieldNames&) const = default;
};

// Why a pending request's revisions were not handed out; the broker answers UNAVAILABLE or
// DENIED.
enum class PendingRevisionsRefusal { Unavailable, Denied };

// The AI-access gate, then some field with this handle has AI access on and kind text.
[[nodiscard]] std::expected<void, VaultError> require_field_ai_enabled(VaultManager& manager,
                                                                       const Uuid& field_id);

// The first grant, in order, for this field with a scope of the same kind and equal content
// that is active at now and admits `operation` (a one-shot grant only its own arguments); none
// as well when the connection is not proven.
[[nodiscard]] std::optional<Uuid> grant_matches_operation(
    const VaultDocument& document, const Uuid& connection_id, const Digest32& digest,
    const OperationScope& scope, const Uuid& field_id, const ai::OperationWireInput& operation,
    std::uint64_t now_ms);

// The grant covering a request for `operation`, or none when it still needs the user's
// approval. Refused when the connection is not bound (kAiListRefusal) or the field may not be
// used by AI.
[[nodiscard]] std::expected<std::optional<Uuid>, VaultError> find_grant_for_request(
    VaultManager& manager, const Uuid& connection_id, const Digest32& digest, const Uuid& field_id,
    const OperationScope& scope, const ai::OperationWireInput& operation);

// A copy of the value of each field bound into a run, in order; every one needs its own grant
// with an equal scope that serves `operation`: an active grant without a one-shot binding, or a
// grant bound to exactly these arguments that is active but for being consumed (the attempt's
// acceptance consumed it). The first missing grant or field refuses with kAiAccessRefusal.
[[nodiscard]] std::expected<std::vector<SecretBytes>, VaultError> find_operation_grant(
    const VaultDocument& document, const Uuid& connection_id, const Digest32& digest,
    const OperationScope& scope, std::span<const Uuid> field_ids,
    const ai::OperationWireInput& operation, std::uint64_t now_ms);

// With automatic approval on: a grant without expiry or one-shot binding, marked automatic,
// audited ("ai-grant" and then "ai-grant-auto") and saved. Refused with
// kAutoApproveOffRefusal otherwise; a failure leaves the vault unchanged.
[[nodiscard]] std::expected<Uuid, VaultError> create_auto_grant(VaultManager& manager,
                                                                const Uuid& field_id,
                                                                OperationScope scope);

// One page of the operations that active grants allow, starting after `cursor`, for a bound
// and proven connection. A page ends at 32 views or before the view that would take the
// views' JSON past 49,152 bytes. A view too large for any page ends a page of its own with no
// views and next_after naming it, so the listing goes on past it. An unknown cursor, like an
// unbound or unproven connection, refuses with kAiListRefusal. Changes nothing.
[[nodiscard]] std::expected<OperationPage, VaultError> list_connection_operations(
    VaultManager& manager, const Uuid& connection_id, const Digest32& digest,
    const std::optional<Uuid>& cursor);

// Every field with AI access on, of any kind, in document order; the listing is audited
// (agent, read, "agent-list", "ok") and saved, and its failure drops the views.
[[nodiscard]] std::expected<std::vector<broker::AgentFieldView>, VaultError> list_agent_fields(
    VaultManager& manager);

// The connections of this device and vault, whatever their approval, in order.
[[nodiscard]] std::expected<std::vector<AiConnectionSummary>, VaultError>
list_device_ai_connections(VaultManager& manager);

// The connection's client name (any device, any approval) and the labels of the field and its
// record. kUnknownConnectionRefusal / kUnknownFieldRefusal when not found.
[[nodiscard]] std::expected<ConnectionFieldNames, VaultError> resolve_field_for_connection(
    VaultManager& manager, const Uuid& connection_id, const Uuid& field_id);

// collect_field_revisions on the session document; Locked without a session.
[[nodiscard]] std::expected<std::vector<FieldRevision>, VaultError> collect_session_field_revisions(
    VaultManager& manager, std::span<const Uuid> field_ids);

// For a request that waited for approval: its record in the request table (same connection
// and request id) exists, carries the request's lock epoch and is neither denied nor
// invalidated, and the fields shown to the user are unchanged. A failure of the collection or
// a difference marks the record invalidated; every refusal is Denied, and Unavailable when the
// table cannot be locked.
[[nodiscard]] std::expected<std::vector<FieldRevision>, PendingRevisionsRefusal>
collect_pending_request_revisions(relay::RequestTable& table, VaultManager& manager,
                                  const Uuid& connection_id, const Uuid& request_id,
                                  std::uint64_t lock_epoch, std::span<const Uuid> field_ids);

// Counts a use of the field (access_count + 1, saturating; nothing counted for an unknown
// handle), appends the entry (the given actor and action, the handle, `result`) and saves.
[[nodiscard]] std::expected<void, VaultError> record_audit_event_for_field(VaultManager& manager,
                                                                           AuditActorKind actor,
                                                                           AuditAction action,
                                                                           const Uuid& field_id,
                                                                           std::string_view result);

// The connection's 32-byte credential from the keychain. Any failure, a missing item and an
// item of another length included, is the same permission-denied error; bytes read are wiped.
// Needs no vault mutex.
[[nodiscard]] std::expected<Key32, ai::AiKeychainError> load_ai_connection_key(
    platform::Keychain& keychain, const Uuid& connection_id);

}  // namespace tamberlyn::vault
