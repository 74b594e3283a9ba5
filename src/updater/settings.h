// What the updater is built with: the running version, the release target, the product's web
// site, the trust anchor and the two signing contexts. The product uses
// built_in_updater_settings() only; tests build their own (a key pair of their own, a local
// HTTPS site with its own roots, a temporary installed tree), so no setting comes from the
// environment.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/version.h"
#include "updater/messages.h"

namespace tamberlyn::updater {

inline constexpr std::string_view kProductName = "Tamberlyn";
inline constexpr std::string_view kRunningVersion = kAppVersion;

#if defined(__x86_64__)
inline constexpr std::string_view kReleaseTarget = "linux-x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view kReleaseTarget = "linux-aarch64";
#else
inline constexpr std::string_view kReleaseTarget = "linux-unknown";
#endif

// The folder at the top of a release archive that holds the installed tree (bin/, share/).
inline constexpr std::string_view kArchiveBundleDir = "Tamberlyn";
// The signature over the bundle's file list, at the bundle's top; never installed.
inline constexpr std::string_view kBundleSignatureName = "release.sig";
// Where the installed program and its launcher entry sit under the install prefix.
inline constexpr std::string_view kInstalledProgram = "bin/tamberlyn";
inline constexpr std::string_view kInstalledDesktopEntry =
    "share/applications/com.wendrop.tamberlyn.desktop";

struct UpdaterSettings {
  // The trust anchor as JSON text (parse_trust_anchor).
  std::string trust_json;
  // 29 ASCII characters and a zero byte, put before the payload that a manifest signature
  // covers.
  std::string manifest_context;
  // The same for the signature over a release bundle's file list.
  std::string bundle_context;
  // An https origin without a trailing slash.
  std::string site_origin;
  std::string running_version{kRunningVersion};
  std::string release_target{kReleaseTarget};
  // Roots that verify the site instead of the system's (tests).
  std::optional<std::string> ca_pem;
  // The running program; load_updater_preferences fills it from /proc/self/exe at start-up
  // when it is not given (tests give an installed tree of their own).
  std::optional<std::filesystem::path> executable;
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds request_timeout{120'000};
  // How long each verification command of a new bundle may run.
  std::chrono::milliseconds verification_timeout{30'000};
  // Called before each step of an install that changes the installed tree (tree_swap.h);
  // empty in the program, tests end the process there.
  std::function<void(std::string_view step)> install_step;
};

// The settings of this build: its trust anchor (the release keys are build settings; without
// them the updater reports itself unavailable), the product's web site and the contexts.
[[nodiscard]] const UpdaterSettings& built_in_updater_settings();

}  // namespace tamberlyn::updater
