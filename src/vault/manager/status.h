// VaultStatus: the summary of the vault's state that the page renders from: whether a vault
// exists, whether it is locked, its id, the settings the page needs first, the lock epoch and
// the unlock throttle's remaining wait. The reply of vault_status and of every command that
// opens, creates, locks, restores or destroys a vault; the terminal client and the broker's
// agent status read it too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/bytes.h"
#include "common/uuid.h"

namespace tamberlyn::vault {

struct VaultManager;

struct VaultStatus {
  bool initialized = false;
  bool locked = true;
  std::optional<Uuid> vault_id;
  std::uint64_t auto_lock_seconds = 0;
  std::string all_items_sort = "default";
  bool ai_auto_approve = false;
  bool new_fields_ai_enabled = false;
  std::string ui_language = "system";
  std::uint64_t lock_epoch = 0;
  std::uint64_t created_at_ms = 0;
  std::optional<std::string> display_name;
  std::uint64_t unlock_retry_after_seconds = 0;
};

// Applies the idle auto-lock at the manager's monotonic clock (its error dropped), then reads
// the state: the settings, creation time and display name of the open document, or the locked
// defaults. Records no activity. Requires the vault mutex.
[[nodiscard]] VaultStatus build_vault_status(VaultManager& manager);

// The compact JSON object with all twelve members in the order of VaultStatus; an absent
// vault id or display name is null.
[[nodiscard]] SecretString serialize_vault_status(const VaultStatus& status);

}  // namespace tamberlyn::vault
