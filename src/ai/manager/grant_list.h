// The grants as the window lists them: the field's record and label, the scope, the expiry,
// and whether each grant is active, paused because the field's AI access is off, one-shot or
// made by automatic approval. Revoked grants are not listed.
//
// Requires the vault mutex held by the caller.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "common/uuid.h"
#include "vault/model/error.h"
#include "vault/model/scopes.h"

namespace tamberlyn::vault {
struct VaultManager;
}  // namespace tamberlyn::vault

namespace tamberlyn::ai {

struct GrantView {
  Uuid id;
  Uuid field_id;
  std::string record;  // empty when the field is gone
  std::string field;
  vault::OperationScope scope;
  std::optional<std::uint64_t> expires_at_ms;
  bool active = false;
  bool paused = false;  // would be active but for the field's AI access being off
  bool one_shot = false;
  bool auto_approved = false;

  bool operator==(const GrantView&) const = default;
};

// One view per grant that is not revoked, in list order, judged at the manager's wall-clock
// time. The AI-access identity's error is returned.
[[nodiscard]] std::expected<std::vector<GrantView>, vault::VaultError> list_grant_views(
    vault::VaultManager& manager);

}  // namespace tamberlyn::ai
