// The three commands that carry the vault through its life on this device, each answering the
// vault status: initialize_vault creates the one vault from a master password and a display
// name and leaves it open; unlock_vault opens it with the master password and then wakes the
// AI work that waits for an open vault; destroy_vault checks the password once more and removes
// the vault file, the internal backups, the restore snapshots, the attachment files and the
// rollback anchor. The password argument is a wiping buffer, released on every path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "app/core/command.h"
#include "app/core/messages.h"
#include "platform/keychain.h"
#include "vault/model/document.h"
#include "vault/model/error.h"

namespace tamberlyn::vault {
struct VaultManager;
}  // namespace tamberlyn::vault

namespace tamberlyn::commands {

inline constexpr std::size_t kMaxDisplayNameBytes = 200;
inline constexpr std::uint64_t kNewVaultAutoLockSeconds = 300;
inline constexpr std::string_view kVaultAuditTarget = "vault";
// The security journal's category of destroy_vault, and the result of a failed anchor removal.
inline constexpr std::string_view kDestroyJournalCategory = "destroy";
inline constexpr std::string_view kAnchorRemoveFailedResult = "anchor-remove-failed";
// The host kind of a connection served through the ChatGPT tunnel.
inline constexpr std::string_view kChatgptTunnelHostKind = "chatgpt_tunnel";

// The first document of a new vault: format 14, epoch 1, created `now_ms`, one folder
// "나의 폴더", no records, an empty AI state and audit log, and the default settings (idle lock
// after 300 s, sort "default", language "system", both AI switches off).
[[nodiscard]] vault::VaultDocument new_vault_document(std::string display_name,
                                                      std::uint64_t now_ms);

// initialize_vault's work under the vault mutex: refuses an existing vault, a bad display name
// and a weak password, seals and saves the new vault, checks that it opens again, and installs
// it open. Nothing is installed on any failure, and no vault.tmbl is left behind.
[[nodiscard]] std::expected<void, vault::VaultError> create_new_vault(
    vault::VaultManager& manager, std::span<const std::uint8_t> password,
    std::string_view display_name);

// destroy_vault's work under the vault mutex: an open vault, the password checked (a failure
// journaled "destroy" / "authentication-failed" and answered AuthenticationFailed, the unlock
// throttle untouched), the device credential deleted, the vault closed in memory (lock epoch
// raised, no audit entry), then the files removed and the anchor deleted. A failure after the
// close leaves the vault closed with whatever files were not yet removed.
[[nodiscard]] std::expected<void, vault::VaultError> destroy_stored_vault(
    vault::VaultManager& manager, platform::Keychain& keychain,
    std::span<const std::uint8_t> password);

// The page commands.
CommandReply initialize_vault_command(CommandCall& call, SecretBytes password,
                                      std::string_view display_name);
CommandReply unlock_vault_command(CommandCall& call, SecretBytes password);
CommandReply destroy_vault_command(CommandCall& call, SecretBytes password);

}  // namespace tamberlyn::commands
