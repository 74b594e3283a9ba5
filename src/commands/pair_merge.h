// Adoption and merge of a vault received from a pairing peer, with the writes they make:
// adopt_received_vault installs it on a device without a vault; merge_received_vault merges its
// document into the open vault after a pre-merge backup. Both re-check the transfer
// (recheck_pair_session) right before each step that changes the disk.
//
// Every function requires the vault mutex held by the caller and takes no other lock.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "commands/pair_state.h"
#include "pair/merge_types.h"
#include "pair/received_vault.h"
#include "vault/file/envelope.h"
#include "vault/manager/manager.h"
#include "vault/model/error.h"

namespace tamberlyn::commands {

using pair::MergeChoices;
using pair::MergeOutcome;
using pair::PairConflict;
using pair::PairConflictKind;

// The names of pre-merge backups start with this.
// Sent with no payload after a transfer changed the records.
inline constexpr std::string_view kRecordsChangedEvent = "tamberlyn://records-changed";
inline constexpr std::string_view kPreMergeBackupPrefix = "tamberlyn-before-merge-";
// How many pre-merge backups stay.
inline constexpr std::size_t kPreMergeBackupsKept = 3;
// The detail of the InvalidInput that adoption answers when this device has a vault.
inline constexpr std::string_view kVaultAlreadyHereText = "이 기기에는 이미 금고가 있습니다";

// Locked when, in this order: the transfer's flag is set; the application is quitting; the
// session generation moved since the flow noted it; the login session is not unlocked.
[[nodiscard]] std::expected<void, vault::VaultError> recheck_pair_session(
    const PairGuardContext& guard);

// Makes the received vault this device's vault, unlocked, with its id, keys and password
// unchanged, its AI state cleared and a merge point for `device`. InvalidInput
// (kVaultAlreadyHereText) when a vault exists here; RestoreFailed when the password does not
// open it. The manager is changed only after everything is on disk; a failed save leaves no
// vault file behind.
[[nodiscard]] std::expected<void, vault::VaultError> adopt_received_vault(
    vault::VaultManager& manager, std::string_view device, const pair::ReceivedVault& received,
    std::span<const std::uint8_t> password, const PairGuardContext& guard);

// Merges the received vault's document into the open one (same vault id), writes a pre-merge
// backup of the stored vault and saves the result. Another vault id or a password that does not
// open it records a denied "merge" audit event and fails with RestoreFailed. `reported` are the
// conflicts that an earlier merge of the same received vault left open (pair_resolve): their
// local side still counts as changed here, so that `choices` decides them.
[[nodiscard]] std::expected<MergeOutcome, vault::VaultError> merge_received_vault(
    vault::VaultManager& manager, std::string_view device, const pair::ReceivedVault& received,
    std::span<const std::uint8_t> password, std::uint64_t remote_base, const MergeChoices& choices,
    const PairGuardContext& guard, std::span<const PairConflict> reported = {});

// Removes the oldest pre-merge backups (by modification time; unreadable times first) so that
// three remain, `just_written` among them; it is never removed. Never fails.
void prune_pre_merge_backups(vault::VaultManager& manager, std::string_view just_written);

}  // namespace tamberlyn::commands
