// How a record is shown rather than what it holds: dropping its icon (an audited change that
// stamps the record) and whether the page shows a group unfolded (saved silently: neither the
// change nor a refusal is audited, and the record is not stamped).
//
// Both require the vault mutex held by the caller, which has run the frame's access check.
#pragma once

#include <expected>
#include <string_view>

#include "common/uuid.h"
#include "vault/model/error.h"

namespace tamberlyn::vault {
struct VaultManager;
}  // namespace tamberlyn::vault

namespace tamberlyn::records {

inline constexpr std::string_view kIconClearedResult = "icon-cleared";

// The record's icon dropped (also when it has none) and the record stamped. Audit update / the
// record id / "icon-cleared"; a refusal is audited user / denied / the record id / "failed".
[[nodiscard]] std::expected<void, vault::VaultError> clear_record_icon(vault::VaultManager& manager,
                                                                       const Uuid& record_id);

// The record's folded state set and the vault saved, also when it did not change.
[[nodiscard]] std::expected<void, vault::VaultError> set_record_expanded(
    vault::VaultManager& manager, const Uuid& record_id, bool expanded);

}  // namespace tamberlyn::records
