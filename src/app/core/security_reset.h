// The security reset, the answer to a suspected leak of the vault file or the master password:
// the open vault becomes a new vault (new id, root key and wrapping under a new password, every
// field's AI switches off, no AI connections, grants or attempts, a fresh audit log) that keeps
// the records, folders and display name. The old vault file is kept first as an internal backup
// that still opens with the old password. The command ends with the vault locked.
//
// On disk the order makes every interruption recoverable: the backup, then the new vault's
// anchor (stored and read back), then the new vault file written over the old one; only then
// the old vault's anchor goes. Until the new file is in place the old one opens with the old
// password; from then on the new one opens with the new password.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/core/command.h"
#include "app/core/messages.h"
#include "platform/keychain.h"
#include "vault/model/error.h"

namespace tamberlyn::vault {
struct VaultManager;
}  // namespace tamberlyn::vault

namespace tamberlyn::commands {

// Under the vault mutex. With `dry_run` every check and the sealing and re-opening of the new
// vault run, nothing is written and the vault stays open: none. Otherwise the internal backup's
// file name; the vault is locked in every outcome from the save on, and a save that did not
// complete answers SecurityResetNotApplied (the old vault is on disk, its backup removed),
// SecurityResetIncomplete (the new vault is on disk) or SecurityResetUncertain (the file cannot
// be read back; it is read again at the next unlock).
[[nodiscard]] std::expected<std::optional<std::string>, vault::VaultError> reset_security(
    vault::VaultManager& manager, platform::Keychain& keychain,
    std::span<const std::uint8_t> old_password, std::span<const std::uint8_t> new_password,
    bool dry_run);

CommandReply reset_vault_security_command(CommandCall& call, SecretBytes old_password,
                                          SecretBytes new_password, bool dry_run);

}  // namespace tamberlyn::commands
