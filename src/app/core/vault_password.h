// The master password change: the vault's root key, unchanged, is wrapped anew under a key
// derived from the new password with a fresh salt and nonce, so the body, the attachments and
// the audit chain stay as they are and backups made earlier still open with the old password.
// A device-unlock credential was bound to the old wrapping and is removed.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "app/core/command.h"
#include "platform/keychain.h"
#include "vault/file/envelope.h"
#include "vault/file/password.h"
#include "vault/model/error.h"

namespace tamberlyn::vault {
struct VaultManager;
}  // namespace tamberlyn::vault

namespace tamberlyn::commands {

inline constexpr std::string_view kMasterPasswordAuditTarget = "master-password";

// A copy of `current` whose root key, unwrapped with `old_password` (the attachment files
// checked), is wrapped under `new_password`: a new salt and wrap nonce and the policy's KDF
// parameters for new vaults (InvalidKdf when the policy refuses its own). The body is left as
// it is. AuthenticationFailed for a wrong old password. Keys are wiped on every path.
[[nodiscard]] std::expected<vault::VaultEnvelope, vault::VaultError> rewrap_root_key(
    const vault::VaultEnvelope& current, std::span<const std::uint8_t> old_password,
    std::span<const std::uint8_t> new_password, const vault::KdfPolicy& policy);

// change_password's work under the vault mutex. A failure of the re-wrap (a wrong old password
// included) is first recorded in the live vault as user / denied / "master-password" /
// "failed"; the unlock throttle is neither asked nor counted.
[[nodiscard]] std::expected<void, vault::VaultError> change_master_password(
    vault::VaultManager& manager, platform::Keychain& keychain,
    std::span<const std::uint8_t> old_password, std::span<const std::uint8_t> new_password);

CommandReply change_password_command(CommandCall& call, SecretBytes old_password,
                                     SecretBytes new_password);

}  // namespace tamberlyn::commands
