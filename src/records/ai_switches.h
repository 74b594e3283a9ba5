// The two per-field switches that decide what AI connections may do with a field: `ai_enabled`
// (an assistant may see the field and ask to use its value) and `ai_value_shared` (it may read
// the value itself). A switch that really changes gives the field a fresh revision; the grant
// step then keeps the user's standing grants on the field and uses up its one-shot grants.
//
// The commands require the vault mutex held by the caller, which has already run the command
// frame's access check; each works on one staged copy, appends its audit entry, validates the
// copy and saves it, and on any failure leaves the session's document as it was. The document
// steps work on a staged copy the caller owns and neither save nor lock.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "common/time.h"
#include "common/uuid.h"
#include "records/messages.h"
#include "vault/model/document.h"
#include "vault/model/error.h"

namespace tamberlyn::vault {
struct VaultManager;
}  // namespace tamberlyn::vault

namespace tamberlyn::records {

inline constexpr std::string_view kAllFieldsAuditTarget = "fields:ai-access";

// The first field with that handle, records and fields in stored order; null when none.
[[nodiscard]] vault::SecretField* find_field(vault::VaultDocument& document, const Uuid& handle);

// After the revision of the field `handle` moved from `old_revision` to `new_revision`: grants
// that involve the field (as their own field or a run binding) and carry a one-shot MAC are
// consumed; the field's own standing grants (version 1, not revoked, not consumed, not one-shot)
// on the old revision move to the new one. Nothing when the revisions are equal.
void carry_grants_to_new_revision(std::span<vault::AiGrant> grants, const Uuid& handle,
                                  const Uuid& old_revision, const Uuid& new_revision);

// Sets one field's value-sharing switch on a staged document and audits it ("ai-value-share-on"
// or "-off", also when nothing changed). Turning it on needs `expected_revision` equal to the
// field's revision ("정보가 변경되었습니다. 다시 확인하세요" otherwise). Returns the field's
// revision after the step. Grants are not carried.
[[nodiscard]] std::expected<Uuid, vault::VaultError> apply_field_value_share(
    vault::VaultDocument& document, const Uuid& handle, bool enabled,
    const std::optional<Uuid>& expected_revision, const WallClock& clock = system_wall_clock());

// The page commands. Replies: the field's revision after the call (JSON string), and for the
// bulk switch the number of fields whose switch changed (JSON number).
[[nodiscard]] std::expected<Uuid, vault::VaultError> set_field_ai_access(
    vault::VaultManager& manager, const Uuid& handle, bool enabled);
[[nodiscard]] std::expected<std::uint64_t, vault::VaultError> set_all_fields_ai_access(
    vault::VaultManager& manager, bool enabled);
[[nodiscard]] std::expected<Uuid, vault::VaultError> set_field_ai_value_shared(
    vault::VaultManager& manager, const Uuid& handle, bool enabled,
    const std::optional<Uuid>& expected_revision);

}  // namespace tamberlyn::records
