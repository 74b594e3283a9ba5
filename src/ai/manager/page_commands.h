// The bodies of the window's AI commands: connections, grants, the approval queue, the bridge
// connection requests and the run log. Each takes its arguments already read and returns the
// command's JSON value as compact text, or its error.
//
// The command frame runs around them. A `*_in_frame` body (and every body without the suffix)
// runs inside it, with the vault mutex held; its vault error is what the frame journals and
// answers. An `*_after_frame` part runs once the frame has released the vault mutex (and run
// the lock clean-up when the epoch moved), and only when the in-frame body succeeded; it
// answers its JSON value or a plain sentence. The after-frame parts take the relay's tables,
// null when the relay is unavailable.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string_view>

#include "ai/manager/approvals.h"
#include "ai/manager/messages.h"
#include "common/bytes.h"
#include "common/uuid.h"
#include "vault/model/error.h"

namespace tamberlyn::platform {
class Keychain;
}  // namespace tamberlyn::platform

namespace tamberlyn::vault {
struct VaultManager;
}  // namespace tamberlyn::vault

namespace tamberlyn::ai {

// ai_connections: the access check, then this device's connections in document order:
// [{"id","client_name","host":null|{"kind","location"},"approval"}].
[[nodiscard]] std::expected<SecretString, vault::VaultError> ai_connections(
    vault::VaultManager& manager);

// connect_ai {clientName, id (optional)}: the access check and the lock epoch noted; with an id,
// approves this device's host-less connection of that id (clientName unused); without one,
// creates a connection named clientName and approves it, discarding it again when the approval
// fails. Answers the id as a JSON string.
[[nodiscard]] std::expected<SecretString, vault::VaultError> connect_ai(
    vault::VaultManager& manager, platform::Keychain& keychain, std::string_view client_name,
    const std::optional<Uuid>& id);

// disconnect_ai {id}, in the frame: the access check, then remove_ai_connection.
[[nodiscard]] std::expected<void, vault::VaultError> disconnect_ai_in_frame(
    vault::VaultManager& manager, const Uuid& id);

// What disconnect_ai clears outside the vault; an empty member has nothing to clear.
struct ConnectionCleanup {
  // Releases the connection's waiter in the application's wait registry.
  std::function<void(const Uuid& connection_id)> release_waiter;
  // Revokes the connection's project grants and stops their runs.
  std::function<void(const Uuid& connection_id)> revoke_project_grants;
  // Removes the connection's registration from the assistant hosts' configuration.
  std::function<std::expected<void, vault::VaultError>(const Uuid& connection_id)>
      remove_host_entries;
};

// disconnect_ai after the frame: the waiter and the project grants, then the keychain item and
// the host entries, both attempted. "null", or kDisconnectCleanupMessage when either of the last
// two failed (the connection stays removed from the vault).
[[nodiscard]] std::expected<SecretString, std::string_view> disconnect_ai_after_frame(
    platform::Keychain& keychain, const Uuid& id, const ConnectionCleanup& cleanup);

// ai_approvals: the access check, then the grants as
// [{"id","field_id","record","field","scope","expires_at_ms":n|null,"active","paused",
//   "one_shot","auto"}].
[[nodiscard]] std::expected<SecretString, vault::VaultError> ai_approvals(
    vault::VaultManager& manager);

// revoke_ai_grant {id}: the access check, revoke_grant_by_id on a working copy, saved also when
// no grant had the id. Answers "null".
[[nodiscard]] std::expected<SecretString, vault::VaultError> revoke_ai_grant(
    vault::VaultManager& manager, const Uuid& id);

// pending_ai_approvals, in the frame: list_device_ai_connections alone checks access (the
// page's polling is no user activity), its list discarded.
[[nodiscard]] std::expected<void, vault::VaultError> pending_ai_approvals_in_frame(
    vault::VaultManager& manager);
// After the frame: list_pending_approvals.
[[nodiscard]] SecretString pending_ai_approvals_after_frame(const RelayTables* relay);

// resolve_ai_approval {id, approve, durationMs (optional), once (optional)}, in the frame: the
// access check, then list_device_ai_connections, its list discarded.
[[nodiscard]] std::expected<void, vault::VaultError> resolve_ai_approval_in_frame(
    vault::VaultManager& manager);
// After the frame: resolve_approval_request; {"call_waiting": whether a bridge call still waits
// for the answer} or its sentence.
[[nodiscard]] std::expected<SecretString, std::string_view> resolve_ai_approval_after_frame(
    const RelayTables* relay, const Uuid& id, bool approve,
    std::optional<std::uint64_t> duration_ms, std::optional<bool> once);

// ai_connection_requests, in the frame: the access check, then list_device_ai_connections.
[[nodiscard]] std::expected<void, vault::VaultError> ai_connection_requests_in_frame(
    vault::VaultManager& manager);
// After the frame: the entries of the current lock epoch, newest first,
// [{"registration_id","request_id","last_request_ms","code","reason":word|null}]; "[]" without
// a relay or when the log is poisoned.
[[nodiscard]] SecretString ai_connection_requests_after_frame(const RelayTables* relay);

// tool_run_logs, in the frame: the access check, then list_device_ai_connections.
[[nodiscard]] std::expected<void, vault::VaultError> tool_run_logs_in_frame(
    vault::VaultManager& manager);
// After the frame: the run log, newest first, [{"attempt_id","client_name","program","args",
// "exit_code":n|null,"log","log_to_ai","timed_out","created_ms"}]; "[]" without a relay or when
// the history is poisoned.
[[nodiscard]] SecretString tool_run_logs_after_frame(const RelayTables* relay);

}  // namespace tamberlyn::ai
