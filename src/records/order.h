// Moving a record within the vault's one record list, and a field within its record or into
// another group. Only positions and membership change: no id, value, label, revision or time
// stamp, and no tombstone (a standalone record emptied by a move simply goes); a field that
// changes record leaves its placement mark (document_edits.h) for pairing.
//
// Both commands require the vault mutex held by the caller, which has run the frame's access
// check; a refusal is audited user / denied / the target / "failed" (audited_change.h).
#pragma once

#include <expected>
#include <optional>

#include "common/uuid.h"
#include "vault/model/error.h"

namespace tamberlyn::vault {
struct VaultManager;
}  // namespace tamberlyn::vault

namespace tamberlyn::records {

// The record put right in front of `before`, or last when none; `before` equal to the record
// saves the vault unchanged without an audit entry. Audit update / the record id.
[[nodiscard]] std::expected<void, vault::VaultError> move_record_before(
    vault::VaultManager& manager, const Uuid& record_id, const std::optional<Uuid>& before);

// The field `handle` put in front of the field `before` of the group `target_record_id`, or at
// its end when none; `before` equal to the handle saves unchanged without an audit entry. A
// group from another record takes at most 120 fields and 20 image or file fields. Audit
// update / the handle.
[[nodiscard]] std::expected<void, vault::VaultError> move_field(vault::VaultManager& manager,
                                                                const Uuid& handle,
                                                                const Uuid& target_record_id,
                                                                const std::optional<Uuid>& before);

}  // namespace tamberlyn::records
