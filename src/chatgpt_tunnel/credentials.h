// The tunnel credentials of a ChatGPT connection (the tunnel id and the runtime key the user
// copies from the tunnel service), kept as one keychain item per connection and never in the
// vault; and the tunnel status the page reads.
//
// The runtime key is a secret: every buffer that held it is wiped, and it is written nowhere but
// the keychain and the client's environment. Every operation that takes the tunnel slot
// requires its mutex; the keychain is called while it is held.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "chatgpt_tunnel/messages.h"
#include "chatgpt_tunnel/process.h"
#include "common/bytes.h"
#include "common/uuid.h"

namespace tamberlyn::platform {
class Keychain;
}  // namespace tamberlyn::platform

namespace tamberlyn::chatgpt_tunnel {

inline constexpr std::string_view kTunnelKeychainService = "tamberlyn-openai-tunnel-v1";
inline constexpr std::size_t kMaxSavedCredentialBytes = 2'400;

// The saved credentials; the key is wiped when released.
struct SavedTunnelCredentials {
  std::string tunnel_id;
  SecretString runtime_key;
};

// The tunnel id is "tunnel_" and 32 lower-case hex digits; the runtime key 16 to 2,048 bytes of
// printable ASCII without a space. The id is checked first.
[[nodiscard]] std::expected<void, Refusal> validate_tunnel_credentials(
    std::string_view tunnel_id, std::string_view runtime_key);

// None when there is no item; a malformed item answers kTunnelKeychainText, an item whose values
// break the rules the rule's message.
[[nodiscard]] std::expected<std::optional<SavedTunnelCredentials>, Refusal> load_tunnel_credentials(
    platform::Keychain* keychain, const Uuid& connection_id);

struct TunnelStatus {
  Uuid connection_id;
  std::optional<std::string> tunnel_id;
  bool configured = false;
  bool running = false;
  bool runtime_ready = false;
  bool cloud_connected = false;
  std::uint64_t requests_received = 0;
  std::optional<std::string> error;

  bool operator==(const TunnelStatus&) const = default;
};

// Compact JSON, every key always written, in this order: connection_id, tunnel_id, configured,
// running, runtime_ready, cloud_connected, requests_received, error.
[[nodiscard]] std::string tunnel_status_json(const TunnelStatus& status);

// The saved credentials and, when the slot holds this connection's client, whether it still
// runs and what its health record says.
[[nodiscard]] std::expected<TunnelStatus, Refusal> read_tunnel_status(
    platform::Keychain* keychain, std::optional<TunnelProcess>& slot, const Uuid& connection_id);

// Validates, stops whatever client the slot holds, stores the credentials (replacing an item),
// reads them back and answers the connection's status.
[[nodiscard]] std::expected<TunnelStatus, Refusal> save_tunnel_credentials(
    platform::Keychain* keychain, std::optional<TunnelProcess>& slot, const Uuid& connection_id,
    std::string_view tunnel_id, std::string_view runtime_key);

struct TunnelDeletion {
  bool dry_run = false;
  bool running = false;  // the slot held this connection's client (stopped unless a dry run)
  Uuid connection_id;
};

// A dry run changes nothing. Otherwise stops this connection's client when the slot holds it,
// then deletes the item whatever the stop gave (a missing item counts as deleted); the stop's
// failure is the answer before the deletion's.
enum class DryRun : bool { No, Yes };
[[nodiscard]] std::expected<TunnelDeletion, Refusal> delete_tunnel_credentials(
    platform::Keychain* keychain, std::optional<TunnelProcess>& slot, const Uuid& connection_id,
    DryRun dry_run);

// {"dry_run","running","connection_id"}.
[[nodiscard]] std::string tunnel_deletion_json(const TunnelDeletion& deletion);

}  // namespace tamberlyn::chatgpt_tunnel
