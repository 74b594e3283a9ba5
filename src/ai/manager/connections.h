// The life of an AI connection: its creation (a 32-byte credential kept only in the keychain,
// its SHA-256 in the vault, bound to this device and vault), its approval, the check of a
// credential a bridge presents, its removal with the keychain item, and the selection of a
// host's connections. The credential never enters the vault document, the audit log or a
// reply; every copy of it is wiped.
//
// Functions that take a manager require the vault mutex held by the caller; the keychain calls
// of creation and approval run under it too, so nothing else touches the vault between a
// connection's save and its keychain write. The keychain is thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ai/access/ai_access.h"
#include "ai/access/ai_grants.h"
#include "ai/manager/messages.h"
#include "ai/status.h"
#include "common/bytes.h"
#include "common/time.h"
#include "common/uuid.h"
#include "vault/model/ai.h"
#include "vault/model/document.h"
#include "vault/model/error.h"

namespace tamberlyn::platform {
class Keychain;
}  // namespace tamberlyn::platform

namespace tamberlyn::vault {
struct VaultManager;
}  // namespace tamberlyn::vault

namespace tamberlyn::ai {

inline constexpr std::size_t kMaxAiConnections = 64;
inline constexpr std::size_t kMaxClientNameBytes = 80;
inline constexpr std::size_t kMaxHostKindBytes = 32;
inline constexpr std::size_t kMaxHostLocationBytes = 128;
inline constexpr std::size_t kConnectionCredentialBytes = 32;

// Audit results, each with the action update, the actor user and the connection id as target.
inline constexpr std::string_view kAuditConnect = "ai-connect";
inline constexpr std::string_view kAuditConnectionPending = "ai-connection-pending";
inline constexpr std::string_view kAuditConnectionApproved = "ai-connection-approved";
inline constexpr std::string_view kAuditDisconnect = "ai-disconnect";

// A kind over 32 bytes, a location over 128 bytes, or a control character (below U+0020, or
// U+007F to U+009F) in either. Empty texts pass.
[[nodiscard]] bool ai_host_is_malformed(const vault::AiHost& host);

// What check_connection_registration found: registered with the user's decision on the
// connection, or refused with the reason.
class RegistrationCheck {
 public:
  static RegistrationCheck registered(vault::ConnectionApproval approval) noexcept {
    return RegistrationCheck(approval, std::nullopt);
  }
  static RegistrationCheck refused(DenialReason reason) noexcept {
    return RegistrationCheck(std::nullopt, reason);
  }

  bool is_registered() const noexcept { return approval_.has_value(); }
  // Require is_registered() / !is_registered().
  vault::ConnectionApproval approval() const noexcept { return *approval_; }
  DenialReason reason() const noexcept { return *reason_; }

  bool operator==(const RegistrationCheck&) const = default;

 private:
  RegistrationCheck(std::optional<vault::ConnectionApproval> approval,
                    std::optional<DenialReason> reason) noexcept
      : approval_(approval), reason_(reason) {}
  std::optional<vault::ConnectionApproval> approval_;
  std::optional<DenialReason> reason_;
};

// Why the relay refuses a bridge request with this check: none for a registered, approved
// connection; connection_not_approved (pending), connection_request_denied (denied), or the
// refusal's own reason.
[[nodiscard]] std::optional<DenialReason> registration_denial(const RegistrationCheck& check);

// Sets the connection approved or pending on the working document and appends the matching
// audit entry. InvalidInput kConnectionCheckMessage when no connection has the id. Does not save.
[[nodiscard]] std::expected<void, vault::VaultError> set_connection_approval(
    vault::VaultDocument& working, const Uuid& id, bool approved,
    const WallClock& clock = system_wall_clock());

// Creates a pending connection (audited "ai-connect" then "ai-connection-pending") and saves
// it, then writes its credential into the keychain and reads it back. Refused, before anything
// is saved, with kConnectionInputRangeMessage when 64 connections exist (of every device), the
// name is blank, over 80 bytes or holds a control character, the identity is incomplete, or the
// host is malformed. When the keychain step fails the connection is discarded again and the
// step's message is the detail: kKeychainUnusableMessage (no keychain), kKeychainWriteFailed-
// Message (the write failed), kConnectionCheckMessage (the read-back failed) or
// kKeychainCheckMessage (what was read back differs). The name is stored as given.
[[nodiscard]] std::expected<Uuid, vault::VaultError> create_ai_connection(
    vault::VaultManager& manager, platform::Keychain& keychain, std::string_view client_name,
    std::optional<vault::AiHost> host);

// Approves the connection once the keychain still holds its credential: kKeychainCheckMessage
// when it cannot be read; Locked when the manager's lock epoch is no longer `noted_epoch`;
// kConnectionCheckMessage when the registration check refuses. An approved connection is left
// as it is (no audit, no save); otherwise "ai-connection-approved" is audited and saved.
[[nodiscard]] std::expected<void, vault::VaultError> approve_ai_connection(
    vault::VaultManager& manager, platform::Keychain& keychain, const Uuid& id,
    std::uint64_t noted_epoch);

// The check of a presented credential digest: the identity's error, Locked without a session;
// otherwise registered with the connection's approval, or refused (registration_not_found,
// credential_mismatch compared in constant time, wrong_vault for another device or vault).
[[nodiscard]] std::expected<RegistrationCheck, vault::VaultError> check_connection_registration(
    vault::VaultManager& manager, const Uuid& id, const Digest32& digest);

// Removes every connection with the id, audits "ai-disconnect" (also when none was removed)
// and saves. Locked without a session.
[[nodiscard]] std::expected<void, vault::VaultError> remove_ai_connection(
    vault::VaultManager& manager, const Uuid& id);

// Deletes the connection's keychain item; a missing item is no error. kKeychainUnusableMessage
// without a keychain, kKeychainCleanupFailedMessage when the delete fails. Needs no vault mutex.
[[nodiscard]] std::expected<void, vault::VaultError> delete_connection_secret(
    platform::Keychain& keychain, const Uuid& id);

// remove_ai_connection, then, only when it succeeded, delete_connection_secret; the first
// failure is returned. Undoes a connection whose set-up failed.
[[nodiscard]] std::expected<void, vault::VaultError> discard_ai_connection(
    vault::VaultManager& manager, platform::Keychain& keychain, const Uuid& id);

// The connections of the identity's vault that belong to the host: the one with the id, and
// those whose host has the wanted host's location (byte for byte) and its kind, or, outside
// WSL, a kind of "chatgpt" or "codex" when the wanted one is either. In document order.
[[nodiscard]] std::vector<vault::AiConnectionSummary> select_host_connections(
    std::span<const vault::AiConnection> connections, const vault::AiAccessIdentity& identity,
    const Uuid& id, const std::optional<vault::AiHost>& wanted);

}  // namespace tamberlyn::ai
