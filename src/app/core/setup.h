// Desktop start-up: setup_app opens the vault storage, builds AppState and starts every worker
// in a fixed order, once, before the event loop runs. The desktop host calls it with its
// handle; tests call it headless.
//
// The parts that belong to other subsystems come in through AppServices. Its defaults are the
// relay's execution runtime, an in-process pasteboard, no broker keeper or listener and no tray
// or session watch; the broker's runtime has no default (the program's entry installs the
// broker's services), and the host replaces the parts it owns (tray, session watch, pasteboard).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/app_handle.h"
#include "app/core/messages.h"
#include "app/core/services.h"
#include "app/core/state.h"
#include "common/refusal.h"
#include "common/time.h"
#include "platform/data_dirs.h"
#include "platform/keychain.h"
#include "platform/launch_at_login.h"
#include "platform/login_session.h"
#include "vault/file/password.h"
#include "vault/manager/auto_lock.h"

namespace tamberlyn::commands {

inline constexpr std::string_view kMainWindowUnavailableText = "main window unavailable";
inline constexpr std::string_view kDataDirectoryUnavailableText = "data directory unavailable";
inline constexpr std::string_view kVaultLockPoisonedText = "vault lock";
inline constexpr std::string_view kRuntimeDirectoryUnavailableText =
    "runtime directory unavailable";
inline constexpr std::string_view kBrokerRuntimeUnavailableText = "broker runtime unavailable";
inline constexpr std::string_view kAutostartArgument = "--autostart";

struct AppServices {
  // The keychain of the security journal, the rollback anchors and the device credential.
  std::shared_ptr<platform::Keychain> keychain;
  // Where the application data directory is.
  platform::DirsEnvironment dirs = platform::DirsEnvironment::from_process();
  platform::LoginSessionSources login_session = platform::LoginSessionSources::from_process();
  // The clocks of the vault manager; they must outlive the application.
  const MonotonicClock* monotonic_clock = &system_monotonic_clock();
  const WallClock* wall_clock = &system_wall_clock();
  vault::KdfPolicy kdf_policy{};
  std::chrono::nanoseconds auto_lock_tick = vault::kAutoLockTick;

  // Required: set-up fails with kBrokerRuntimeUnavailableText without it.
  std::function<std::expected<std::shared_ptr<BrokerPort>, std::string>(
      const std::filesystem::path& runtime_dir, std::uint64_t lock_epoch)>
      create_broker_runtime;
  // The keeper that renews an expired broker session; none when the broker keeps no thread.
  std::function<std::unique_ptr<ManagedHandle>(std::shared_ptr<BrokerPort>)> spawn_session_keeper;
  std::function<std::expected<std::unique_ptr<SecurePasteboard>, std::string>()>
      open_general_pasteboard;
  // Started before the pasteboard is opened; its deadlines are read on `clock`.
  std::function<std::expected<std::shared_ptr<ClipboardExpiryWorker>, std::string>(
      const AppHandle&, const MonotonicClock& clock)>
      spawn_clipboard_expiry_worker;
  std::function<std::optional<std::shared_ptr<UpdaterState>>(
      const std::optional<std::filesystem::path>& data_dir)>
      load_updater_preferences;
  // The relay gets the shared vault and the handle its lock-epoch callback is built around.
  std::function<std::expected<std::shared_ptr<RelayPort>, std::string>(std::shared_ptr<SharedVault>,
                                                                       const AppHandle&)>
      start_execution_runtime;
  // The broker's listener, answering with the relay; dropping the handle stops it.
  std::function<std::expected<std::unique_ptr<ManagedHandle>, std::string>(
      std::shared_ptr<BrokerPort>, std::shared_ptr<RelayPort>)>
      start_broker_server;
  std::function<std::expected<void, std::string>(const AppHandle&)> build_tray_menu;
  std::function<std::expected<std::unique_ptr<ManagedHandle>, std::string>(const AppHandle&)>
      start_session_watch;
  // Runs once on the host's pool at the end of setup.
  std::function<void(const AppHandle&)> run_startup_update_task;
  // What a successful unlock starts; an empty tunnel start becomes the tunnel's own.
  UnlockFollowUps unlock_follow_ups;
  // The tunnel client's release, the bridge's place and installer (the keychain is `keychain`).
  chatgpt_tunnel::TunnelEnvironment chatgpt_tunnel_environment =
      chatgpt_tunnel::default_tunnel_environment(nullptr);
  // Launch at login; null where no configuration folder is known.
  std::shared_ptr<platform::LaunchAtLogin> launch_at_login;
  // Whether the program runs from its installed place.
  bool installed = false;
};

// The defaults above, over `keychain`, with no broker runtime.
[[nodiscard]] AppServices default_app_services(std::shared_ptr<platform::Keychain> keychain);

// The application data directory joined with "vault".
[[nodiscard]] std::expected<std::filesystem::path, std::string> resolve_vault_dir(
    const AppServices& services);

// "linux:" + the boot id + ":" + the logind session id, or "OS 로그인 세션을 확인하지 못했습니다".
[[nodiscard]] std::expected<std::string, Refusal> read_login_session(
    const platform::LoginSessionSources& sources);

// When the storage is read again: at set-up or later (both read the same).
enum class StorageReopen { AtStartup, Again };

// Re-reads, under the vault mutex, what the held storage keeps on disk: the lock is taken again
// on the open vault.lock, the directory's mode set to 0700, the security journal opened again,
// vault.tmbl read again (unless a session is open) and the unlock throttle rebuilt; then the
// broker session is rotated for the lock epoch. A failure leaves the manager as it was and
// stores kStorageErrorPrefix with the error's JSON text as its detail in `storage_error`.
void reopen_vault_storage(AppState& state, StorageReopen when);

// The set-up step. On success AppState is registered with the handle and every worker runs;
// on failure nothing stays started and the text says which step failed (a vault error as its
// Korean message).
[[nodiscard]] std::expected<void, std::string> setup_app(const AppHandle& app,
                                                         AppServices services);

}  // namespace tamberlyn::commands
