// Device unlock: the vault's root key kept in a keychain item of the current user, so that the
// vault opens by itself once per operating-system login session without the master password.
// The item also holds a fingerprint of the vault file's key wrapping (a new password or a new
// wrapping makes it stale) and the login session in which it was last made or used.
//
// Item service "com.wendrop.tamberlyn.device-unlock", account the vault id; its data is the
// Credential as compact JSON. Keychain failures are AnchorUnavailable. The item-level
// functions need no lock; the manager-level ones require the vault mutex. Note that on Linux
// any process of the same user can read the item.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/uuid.h"
#include "platform/keychain.h"
#include "vault/model/error.h"
#include "vault/model/json_io.h"

namespace tamberlyn::vault {

struct VaultEnvelope;
struct VaultManager;

inline constexpr std::string_view kDeviceUnlockService = "com.wendrop.tamberlyn.device-unlock";
inline constexpr std::uint32_t kDeviceCredentialFormat = 2;
inline constexpr std::size_t kDeviceCredentialMaxBytes = 4'096;
inline constexpr std::size_t kLoginSessionMaxBytes = 128;

// The item's content. Everything in it is wiped when it is released. Move-only.
struct Credential {
  std::uint32_t format = kDeviceCredentialFormat;
  Key32 root;
  Digest32 wrapping_fingerprint{};
  std::string login_session;  // 1 to 128 bytes
  bool consumed = false;

  Credential() = default;
  Credential(Credential&&) noexcept = default;
  Credential& operator=(Credential&&) noexcept = default;
  Credential(const Credential&) = delete;
  Credential& operator=(const Credential&) = delete;
  ~Credential();
};

// The login session text: "linux:" + the boot id + ":" + the logind session id (session ids
// repeat after a reboot, hence the boot id). Empty when either part is empty.
[[nodiscard]] std::string format_login_session(std::string_view boot_id,
                                               std::string_view session_id);

// The compact JSON of the item, members in the order format, root, wrapping_fingerprint,
// login_session, consumed; byte strings as arrays of numbers.
[[nodiscard]] SecretString write_device_credential_json(const Credential& credential);

// The strict reader: an object holding exactly the five keys once each, or an array of the five
// members in order, white space around it at most; format 2 and a login session of 1 to 128
// bytes. Anything else is refused (the message is for diagnostics only).
[[nodiscard]] ReadResult<Credential> parse_device_credential(std::span<const std::uint8_t> bytes);

// The item of a vault: none when there is no item, and none (the item deleted) when it cannot
// be read as a credential; InvalidFormat, the item left in place, when it holds more than
// 4,096 bytes. The bytes read are wiped.
[[nodiscard]] std::expected<std::optional<Credential>, VaultError> load_device_credential(
    platform::Keychain& keychain, const Uuid& vault_id);
// Creates or replaces the item and reads it back; data that does not match is AnchorUnavailable.
[[nodiscard]] std::expected<void, VaultError> store_device_credential(platform::Keychain& keychain,
                                                                      const Uuid& vault_id,
                                                                      const Credential& credential);
// Deletes the item and checks that it is gone; a missing item is ok.
[[nodiscard]] std::expected<void, VaultError> delete_device_credential(platform::Keychain& keychain,
                                                                       const Uuid& vault_id);

// SHA-256 of the compact JSON array [magic, format_version, vault_id, kdf, salt, wrap_nonce,
// wrapped_root_key] of a validated envelope: changes with the password, the KDF and the
// wrapping of the root key, not with the body or the attachments.
[[nodiscard]] std::expected<Digest32, VaultError> compute_wrapping_fingerprint(
    const VaultEnvelope& envelope);

enum class DeviceCredentialDecision { Use, Skip };

// Skip when the fingerprint differs, or when the item was already used in this login session.
[[nodiscard]] DeviceCredentialDecision check_device_credential(const Credential& credential,
                                                               const Digest32& current_fingerprint,
                                                               std::string_view login_session);

// The automatic opening at start-up: true when the item opened the vault, false when there was
// nothing to do (no session text, already unlocked, no vault, no item, item skipped). Before
// it is used the item is marked consumed for this login session, so it opens the vault at most
// once per session whatever follows. UnlockThrottled, the item untouched, while the throttle's
// delay runs. Requires the vault mutex.
[[nodiscard]] std::expected<bool, VaultError> open_vault_with_device_credential(
    VaultManager& manager, platform::Keychain& keychain, std::string_view login_session);

// After a password unlock in this login session: marks the item consumed for this session so it
// does not open the vault again in it. An item that cannot be loaded or stored is deleted.
// Requires the vault mutex.
[[nodiscard]] std::expected<void, VaultError> refresh_device_unlock_credential(
    VaultManager& manager, platform::Keychain& keychain, std::string_view login_session);

// Deletes the item of the manager's vault; ok when there is no vault. Requires the vault mutex.
[[nodiscard]] std::expected<void, VaultError> delete_device_unlock_credential(
    VaultManager& manager, platform::Keychain& keychain);

}  // namespace tamberlyn::vault
