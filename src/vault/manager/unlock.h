// Unlocking the vault with the master password, and the completion that every unlock shares
// (the device credential's too): the rollback check, the removal of anchors of replaced vaults,
// a "format-14" backup of a vault whose body is still in an older format, the audit entry, the
// throttle reset and the save that installs the session.
//
// Every function requires the vault mutex held by the caller, for the whole unlock: the
// Argon2id derivation and the save included, so that two attempts are serialised and the second
// sees the first one's throttle.
#pragma once

#include <expected>
#include <string_view>

#include "common/bytes.h"
#include "vault/model/error.h"

namespace tamberlyn::vault {

struct VaultManager;
struct VaultSession;

// The reason of the backup kept before an older body is saved in the current format.
inline constexpr std::string_view kFormatUpgradeBackupReason = "format-14";
inline constexpr std::string_view kUnlockAuditTarget = "vault";
inline constexpr std::string_view kUnlockAnchorMissingResult = "anchor-missing";
inline constexpr std::string_view kUnlockIntegrityFailedResult = "integrity-failed";

// Opens the vault with `password`, which is taken over and wiped on every path. Reads
// vault.tmbl again first when the cached envelope is stale; ok at once when already unlocked;
// InvalidFormat without a vault; UnlockThrottled (nothing tried, nothing journaled) while the
// throttle's delay runs. A wrong password is journaled and counted and answers
// AuthenticationFailed, or UnlockThrottled from the fifth consecutive failure on; other errors
// of the opening leave the throttle alone.
[[nodiscard]] std::expected<void, VaultError> unlock_vault_with_password(VaultManager& manager,
                                                                         SecretBytes password);

// Completes an unlock with a freshly opened session, which it takes over in every outcome: on
// success it becomes the manager's session (auto_lock_after from the document, unlocked_at and
// last_activity_at now); on failure it is released with its keys wiped and the vault stays
// locked, while what earlier steps did (anchors removed, the backup, journal entries, the
// throttle reset) stays done. The backup of a body in an older format is the manager's
// reason_backup; without one installed such an unlock fails with Storage.
[[nodiscard]] std::expected<void, VaultError> finish_vault_unlock(VaultManager& manager,
                                                                  VaultSession session);

}  // namespace tamberlyn::vault
