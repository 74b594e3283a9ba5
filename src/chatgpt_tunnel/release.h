// The pinned release of the tunnel client and what the connector's operations are given by the
// application: the release, where the bridge (and so the data directory) is, the bridge
// installer, the keychain and the clock of the health checks.
//
// The program uses built_in_tunnel_release(), whose values come from the build's settings
// (src/chatgpt_tunnel/CMakeLists.txt); tests build their own release around an archive they
// made. Immutable once built; shared by any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chatgpt_tunnel/messages.h"
#include "common/time.h"
#include "vault/model/error.h"

namespace tamberlyn::platform {
class Keychain;
}  // namespace tamberlyn::platform

namespace tamberlyn::chatgpt_tunnel {

inline constexpr std::string_view kTunnelExecutableEntry = "tunnel-client-runtime";

struct TunnelRelease {
  // HTTPS base of the release downloads: "/" + version + "/" + archive name follows.
  std::string download_base;
  // The one host besides the base's own that a download may be redirected to.
  std::string asset_host;
  std::string version;
  std::string platform;
  // SHA-256 of the archive and of the client executable in it, 64 lower-case hex digits each.
  std::string archive_sha256;
  std::string executable_sha256;
  // The licence entries of the archive, in the order they are installed.
  std::vector<std::string> licence_files;
  // HTTPS origin of the tunnel service's control plane, written into the client's configuration.
  std::string api_origin;
  // Roots that verify the download host; none: the system's.
  std::optional<std::string> ca_pem;

  // Both digests are 64 lower-case hex digits and the base is an https URL.
  [[nodiscard]] bool available() const;
  // "tunnel-client-runtime-" + version + "-" + platform + ".zip".
  [[nodiscard]] std::string archive_name() const;
  // download_base + "/" + version + "/" + archive_name().
  [[nodiscard]] std::string download_url() const;
  // The host of download_base, as the URL parser gives it; empty when it has none.
  [[nodiscard]] std::string code_host() const;
  // version + "-" + entry.
  [[nodiscard]] std::string installed_name(std::string_view entry) const;
  [[nodiscard]] std::string executable_name() const {
    return installed_name(kTunnelExecutableEntry);
  }
};

// The release the build pins.
[[nodiscard]] TunnelRelease built_in_tunnel_release();

inline constexpr std::chrono::milliseconds kHealthPollInterval{3'000};

struct TunnelEnvironment {
  TunnelRelease release = built_in_tunnel_release();
  // The installed bridge's path, whose grandparent is the application data directory.
  std::function<std::expected<std::filesystem::path, vault::VaultError>()> bridge_executable_path;
  // Installs the bridge the program carries and answers its path.
  std::function<std::expected<std::filesystem::path, vault::VaultError>()> install_bridge;
  // The keychain of the tunnel credentials; null: none usable.
  platform::Keychain* keychain = nullptr;
  // The wall clock the health checks compare the client's last poll with; outlives the tunnel.
  const WallClock* wall_clock = &system_wall_clock();
  std::chrono::milliseconds poll_interval = kHealthPollInterval;
};

// The built-in release with the program's bridge path and installer, over `keychain`.
[[nodiscard]] TunnelEnvironment default_tunnel_environment(platform::Keychain* keychain);

}  // namespace tamberlyn::chatgpt_tunnel
