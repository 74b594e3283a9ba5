// AI grants over the document's fields: the MAC that binds a one-shot grant or an accepted
// attempt to its exact arguments, whether a grant is well formed and still active, the field
// revisions that an attempt or an approval records, grant creation, and the field look-ups the
// vault's AI checks use.
//
// Pure functions over a document or records the caller owns; when that is a session's
// document (or its working copy) the caller holds the vault mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/messages.h"
#include "ai/operation.h"
#include "common/bytes.h"
#include "common/time.h"
#include "common/uuid.h"
#include "vault/model/document.h"
#include "vault/model/error.h"

namespace tamberlyn::ai {

// The MAC input starts with this label and one zero byte (27 bytes in all).
inline constexpr std::string_view kGrantArgsMacLabel = "tamberlyn/ai-grant-args/v1";

inline constexpr std::size_t kMaxAiGrants = 1'024;
inline constexpr std::size_t kMaxFieldRevisions = 65;  // the primary field and 64 extra
inline constexpr std::size_t kMaxSendScopeHosts = 16;
inline constexpr std::uint32_t kGrantOperationVersion = 1;

// Whether grant_matches_field also requires the field's AI access to be on.
enum class AiAccess { Required, NotRequired };

// HMAC-SHA-256 under the document's audit key over the label, one zero byte and the canonical
// JSON of the input. The same document and input always give the same bytes. InvalidFormat
// when a text of the input is not well-formed UTF-8 (it has no canonical form). The JSON text
// and the MAC state are wiped.
[[nodiscard]] std::expected<Digest32, vault::VaultError> compute_grant_args_mac(
    const vault::VaultDocument& document, const OperationWireInput& input);

// The scope is well formed (a send scope: 1 to 16 host patterns of at most 253 bytes of
// "a"-"z", "0"-"9", ".", "-", "*"; a run scope: its tool passes validate_tool_spec), and some
// field has the grant's handle and revision, kind text, and AI access on when required.
[[nodiscard]] bool grant_matches_field(std::span<const vault::VaultRecord> records,
                                       const vault::AiGrant& grant, AiAccess access);

// Not revoked, not consumed, no expiry or now strictly before it, operation version 1, and
// grant_matches_field with AI access required.
[[nodiscard]] bool grant_is_active(std::span<const vault::VaultRecord> records,
                                   const vault::AiGrant& grant, std::uint64_t now_ms);

// One (handle, revision) per handle, in the given order, from the first field with that handle
// that has AI access on and kind text. InvalidInput "작업 데이터를 확인하세요" for fewer than 1
// or more than 65 handles, "작업 데이터가 변경되었습니다" when a handle has no such field.
[[nodiscard]] std::expected<std::vector<vault::FieldRevision>, vault::VaultError>
collect_field_revisions(const vault::VaultDocument& document, std::span<const Uuid> handles);

// Collecting the same handles again gives exactly these pairs in this order. False on any
// difference or error (an empty list included).
[[nodiscard]] bool field_revisions_unchanged(const vault::VaultDocument& document,
                                             std::span<const vault::FieldRevision> revisions);

// Adds a grant to the working document: a new version 4 id, the field's current revision,
// operation version 1, the scope and expiry, the one-shot MAC when `one_shot` is given, every
// flag false. A grant of the same field with an equal scope is replaced in place; otherwise the
// grant is appended. Appends the audit entry (user, update, the grant id, "ai-grant"), stamped
// by `clock`. Does not save. InvalidInput with kGrantNotAllowedMessage (no such field, or the
// grant would not match its field), kOneShotKindMessage or kGrantLimitMessage (1,024 held and
// none replaced, after dropping the revoked grants and those expired by `clock`, save one spent
// send grant of each field that has no other send grant: it keeps the field bound to its
// service); the MAC's and the append's errors pass through.
[[nodiscard]] std::expected<Uuid, vault::VaultError> create_ai_grant(
    vault::VaultDocument& working, const Uuid& field_id, vault::OperationScope scope,
    std::optional<std::uint64_t> expires_at_ms, const std::optional<OperationWireInput>& one_shot,
    const WallClock& clock = system_wall_clock());

// Revokes every grant with this id on the working document: a send grant is kept, marked
// revoked and consumed, without its one-shot MAC; a run grant is removed. Appends the audit
// entry (user, update, the grant id, "ai-revoke") when some grant had the id. Does not save.
// True when some grant had the id; the append's error passes through.
[[nodiscard]] std::expected<bool, vault::VaultError> revoke_grant_by_id(
    vault::VaultDocument& working, const Uuid& grant_id,
    const WallClock& clock = system_wall_clock());

// Removes from the working document the run grants of the field whose tool is the same tool as
// `tool` (same_tool_identity) under a scope that is no longer equal to it: an approval of a
// changed executable or script replaces what was approved for the old one. When any was
// removed, appends the audit entry (user, update, the field id, "ai-tool-changed"). Does not
// save. Returns how many were removed; the append's error passes through.
[[nodiscard]] std::expected<std::size_t, vault::VaultError> drop_grants_for_changed_tool(
    vault::VaultDocument& working, const Uuid& field_id, const vault::ToolSpec& tool,
    const WallClock& clock = system_wall_clock());

struct FieldLabels {
  std::string record_label;
  std::string field_label;

  bool operator==(const FieldLabels&) const = default;
};

// The labels of the first field with this handle and of its record, or none.
[[nodiscard]] std::optional<FieldLabels> find_field_labels(
    std::span<const vault::VaultRecord> records, const Uuid& field_id);

// Some field with this handle has AI access on and kind text (any revision).
[[nodiscard]] bool field_is_ai_enabled(std::span<const vault::VaultRecord> records,
                                       const Uuid& field_id);

// The first field with this handle, records and fields in order, or null.
[[nodiscard]] const vault::SecretField* find_field(std::span<const vault::VaultRecord> records,
                                                   const Uuid& field_id);

}  // namespace tamberlyn::ai
