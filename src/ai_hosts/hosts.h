// The assistant hosts as the AI screen sees them: the host kinds and their labels, the local
// location ("linux") and the WSL ones, the parts of the page commands `ai_host_connect`,
// `ai_host_disconnect`, `ai_hosts_discover` and `ai_claude_registrations`, and the removal of
// a connection's keychain credential and host entries.
//
// A `*_in_frame` part runs inside the command frame with the vault mutex held (its vault error
// is what the frame journals and answers); the other parts run with the vault mutex released,
// since they read host files and run host tools for up to 15 s each.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/access/ai_grants.h"
#include "ai_hosts/host_files.h"
#include "ai_hosts/messages.h"
#include "common/bytes.h"
#include "common/uuid.h"
#include "vault/model/ai.h"
#include "vault/model/error.h"

namespace tamberlyn::platform {
class Keychain;
}  // namespace tamberlyn::platform

namespace tamberlyn::vault {
struct VaultManager;
}  // namespace tamberlyn::vault

namespace tamberlyn::ai_hosts {

// The location of this machine's own hosts, and its place in connection names.
inline constexpr std::string_view kLocalLocation = "linux";
inline constexpr std::string_view kLocalPlace = "Linux";
inline constexpr std::string_view kWslPrefix = "wsl:";

// The label of a host kind: "Claude Code", "Codex", "Antigravity", "Grok", "Claude 앱",
// "ChatGPT 앱"; "AI" for "chatgpt_tunnel" and any other kind.
[[nodiscard]] std::string_view host_kind_label(std::string_view kind) noexcept;

// One of the six kinds that carry a label of their own.
[[nodiscard]] bool is_connectable_host_kind(std::string_view kind) noexcept;

// "linux", or "wsl:" followed by a valid distribution name.
[[nodiscard]] bool is_valid_host_location(std::string_view location) noexcept;

// The name of a connection made for a host: the kind's label and the place in parentheses,
// "Claude Code (Linux)" or "Codex (WSL: Ubuntu)".
[[nodiscard]] std::string host_client_name(std::string_view kind, std::string_view location);

// Whether the host application is found here: `claude` or `codex` by their searches, the
// Claude desktop application by its configuration folder; false for any other kind.
[[nodiscard]] bool host_installed(std::string_view kind);

// What the first frame of ai_host_connect leaves for the rest of the command.
struct HostConnectStart {
  Uuid connection_id;
  bool created = false;          // made by this command, taken back when a later step fails
  std::uint64_t lock_epoch = 0;  // as the frame left
};

// ai_host_connect, first frame: the access check, the kind (kUnknownHostKindMessage) and the
// location (kBadHostLocationMessage), then this device's connection of that host (the first
// approved one, else the first), or a new pending one named by host_client_name. Requires the
// vault mutex.
[[nodiscard]] std::expected<HostConnectStart, vault::VaultError> host_connect_in_frame(
    vault::VaultManager& manager, platform::Keychain& keychain, std::string_view kind,
    std::string_view location);

// ai_host_connect, between the frames: registers the bridge in the host's configuration and
// answers the note to show. A WSL location fails with kWslMessage, a kind without a
// registration here with kUnknownHostKindMessage.
[[nodiscard]] std::expected<std::string_view, vault::VaultError> register_host(
    std::string_view kind, std::string_view location, const Uuid& connection_id,
    const HostOptions& options = {});

// The answer of ai_host_connect: {"connection_id","note"}.
[[nodiscard]] SecretString host_connect_answer(const Uuid& connection_id, std::string_view note);

// Taking back a connection the command created, under the vault mutex without an access check:
// when the lock epoch is still `lock_epoch` and the connection is among this device's and not
// approved, it is removed. Answers whether it was.
[[nodiscard]] std::expected<bool, vault::VaultError> take_back_host_connection_in_frame(
    vault::VaultManager& manager, const Uuid& connection_id, std::uint64_t lock_epoch);

// ai_host_disconnect, in the frame: the access check, then this device's connection with the
// id (kUnknownHostConnectionMessage when there is none) and every connection of the current
// vault that serves the same host, removed from the vault in one save with an "ai-disconnect"
// audit entry each. Answers the removed connections in document order.
[[nodiscard]] std::expected<std::vector<vault::AiConnectionSummary>, vault::VaultError>
host_disconnect_in_frame(vault::VaultManager& manager, const Uuid& connection_id);

// Deletes the connection's keychain credential, then removes its entries: for a connection
// without a host from Claude Code and Codex; for a WSL host nothing more; else from its host's
// configuration. Both parts run; the credential's failure comes first.
[[nodiscard]] std::expected<void, vault::VaultError> remove_host_registrations(
    platform::Keychain& keychain, const std::optional<vault::AiHost>& host,
    const Uuid& connection_id, const HostOptions& options = {});

// The connection's entries in Claude Code, then in Codex; both are attempted and the first
// failure is answered. For the clean-up of a connection made by hand.
[[nodiscard]] std::expected<void, vault::VaultError> remove_connection_host_entries(
    const Uuid& connection_id, const HostOptions& options = {});

// One row of ai_hosts_discover.
struct DiscoveryRow {
  std::string kind;
  std::string name;
  std::string location;
  bool installed = false;
  std::optional<Uuid> connection_id;

  bool operator==(const DiscoveryRow&) const = default;
};

// The rows for this device's connections (in document order): Claude Code, Codex (also served
// by a "chatgpt" connection) and the Claude desktop application here, then one row for each
// further host of a connection (not "chatgpt_tunnel"). `installed` tells for a kind whether
// its application is found.
[[nodiscard]] std::vector<DiscoveryRow> discovery_rows(
    const std::vector<vault::AiConnectionSummary>& connections,
    bool (*installed)(std::string_view kind) = host_installed);

// The rows as a compact JSON array of {"kind","name","location","installed","connection_id"}.
[[nodiscard]] SecretString discovery_rows_json(const std::vector<DiscoveryRow>& rows);

// ai_claude_registrations, in the frame: this device's connections; an `id` among them fails
// with kCurrentVaultConnectionMessage. Requires the vault mutex.
[[nodiscard]] std::expected<void, vault::VaultError> claude_registrations_in_frame(
    vault::VaultManager& manager, const std::optional<Uuid>& id);

// ai_claude_registrations, after the frame: the location checks, then the program's Claude
// Code entries as a JSON array of connection ids; with an `id` in that list and `dry_run`
// false, its entries are removed and the list as found is answered.
[[nodiscard]] std::expected<SecretString, vault::VaultError> claude_registrations_after_frame(
    std::string_view location, const std::optional<Uuid>& id, bool dry_run,
    const HostOptions& options = {});

}  // namespace tamberlyn::ai_hosts
