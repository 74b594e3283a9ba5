// Adoption and merge of a vault received from a pairing peer, with the writes they make:
// adopt_received_vault installs it on a device without a vault; merge_received_vault merges its
// document into the open vault after a pre-merge backup. Both run the caller's re-check of the
// transfer right before each step that changes the disk.
//
// Every function requires the vault mutex held by the caller and takes no other lock.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <functional>

#include "pair/merge_types.h"
#include "pair/messages.h"
#include "pair/received_vault.h"
#include "vault/file/envelope.h"
#include "vault/manager/manager.h"
#include "vault/model/error.h"
#include "vault/model/vault_or_refusal.h"

namespace tamberlyn::pair {

// The names of pre-merge backups start with this.
inline constexpr std::string_view kPreMergeBackupPrefix = "tamberlyn-before-merge-";
// How many pre-merge backups stay.
inline constexpr std::size_t kPreMergeBackupsKept = 3;

// The transfer re-checked right before a write: the application's check that the transfer is
// still current and the login session unchanged; Locked when not.
using PairWriteCheck = std::function<std::expected<void, vault::VaultError>()>;

// Makes the received vault this device's vault, unlocked, with its id, keys and password
// unchanged, its AI state cleared and a merge point for `device`. InvalidInput
// (kVaultAlreadyHereText) when a vault exists here; RestoreFailed when the password does not
// open it. The manager is changed only after everything is on disk; a failed save leaves no
// vault file behind.
[[nodiscard]] std::expected<void, vault::VaultError> adopt_received_vault(
    vault::VaultManager& manager, std::string_view device, const ReceivedVault& received,
    std::span<const std::uint8_t> password, const PairWriteCheck& recheck);

// Whether a merge failed because the received vault did not open (with the same vault id: the
// password typed for it).
[[nodiscard]] inline bool is_restore_failure(const VaultOrRefusal& error) {
  const vault::VaultError* vault_error = error.vault_error();
  return vault_error && *vault_error == vault::VaultErrorKind::RestoreFailed;
}

// Merges the received vault's document into the open one (same vault id), writes a pre-merge
// backup of the stored vault and saves the result. Another vault id or a password that does not
// open it records a denied "merge" audit event and fails with RestoreFailed; a merged document
// that breaks a rule of the vault document is not saved, and the failure is the refusal that
// names the rule (merged_document_refusal).
// `reported` are the conflicts that an earlier merge of the same received vault left open
// (pair_resolve): their local side still counts as changed here, so that `choices` decides them.
[[nodiscard]] std::expected<MergeOutcome, VaultOrRefusal> merge_received_vault(
    vault::VaultManager& manager, std::string_view device, const ReceivedVault& received,
    std::span<const std::uint8_t> password, std::uint64_t remote_base, const MergeChoices& choices,
    const PairWriteCheck& recheck, std::span<const PairConflict> reported = {});

// Removes the oldest pre-merge backups (by modification time; unreadable times first) so that
// three remain, `just_written` among them; it is never removed. Never fails.
void prune_pre_merge_backups(vault::VaultManager& manager, std::string_view just_written);

}  // namespace tamberlyn::pair
