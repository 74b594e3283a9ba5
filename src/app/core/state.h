// AppState: the one state object of the desktop application, built by setup_app and shared by
// every command, the lock path, the workers and the exit handling for the life of the process.
//
// Locks: the vault mutex (around the VaultManager) comes first and guards a whole vault
// operation; every other member that needs one has a mutex of its own, taken one at a time and,
// on the lock path and at exit, only after the vault mutex is released. Each mutex is a
// PoisonMutex: a holder that unwound by an exception leaves it poisoned, and its users then
// refuse (commands) or skip themselves (clean-up).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/messages.h"
#include "app/core/pair_state.h"
#include "app/core/services.h"
#include "app/core/wait_registry.h"
#include "chatgpt_tunnel/release.h"
#include "common/poison_mutex.h"
#include "common/refusal.h"
#include "platform/keychain.h"
#include "platform/launch_at_login.h"
#include "vault/manager/manager.h"

namespace tamberlyn::commands {

// The vault manager behind the vault mutex, shared with the relay and the auto-lock worker.
using SharedVault = vault::SharedVault;

class AppHandle;
struct AppState;

// What a successful unlock starts in the AI subsystems beside this one: the refresh of the
// bridge and the skill file, and the ChatGPT tunnel of the first approved tunnel connection.
// An empty member does nothing.
struct UnlockFollowUps {
  // Runs with no lock held.
  std::function<void(const AppHandle&, AppState&)> refresh_ai_bridge;
  // Runs under the vault mutex and then the tunnel slot's mutex; its outcome is discarded.
  std::function<void(std::optional<TunnelProcess>& slot, const Uuid& connection_id)>
      start_chatgpt_tunnel_runtime;
};

struct AppState {
  // The application data directory joined with "vault". Immutable.
  std::filesystem::path vault_dir;
  std::shared_ptr<SharedVault> vault;
  // The last failure to re-open the vault storage (kStorageErrorPrefix with the error's JSON
  // text as its detail).
  PoisonMutex<std::optional<Refusal>> storage_error;
  ConnectionWaitRegistry connection_waiters;
  PoisonMutex<std::optional<TunnelProcess>> chatgpt_tunnel;
  // The tunnel client's release and what its start needs; its keychain is `keychain`.
  // Immutable after setup.
  chatgpt_tunnel::TunnelEnvironment chatgpt_environment;
  std::shared_ptr<BrokerPort> broker;
  PoisonMutex<UiSecurityState> ui_security;
  PoisonMutex<ClipboardTracker> clipboard;
  // The clock of the reveal grants' and the copied secret's deadlines (the vault manager's).
  // Immutable; it outlives the state.
  const MonotonicClock* monotonic_clock = &system_monotonic_clock();
  std::shared_ptr<ClipboardExpiryWorker> clipboard_expiry;
  // Emptied at exit, when the pasteboard handle is released.
  PoisonMutex<std::unique_ptr<SecurePasteboard>> pasteboard;
  // "linux:" + boot id + ":" + logind session id; none when it could not be read. Immutable.
  std::optional<std::string> login_session;
  // None when the data directory could not be resolved or the update preferences could not be
  // read. Immutable (the state has its own locks).
  std::shared_ptr<UpdaterState> updater;
  // What restarts the application into an installed update; empty: the desktop host's relaunch
  // (tests set their own before any command runs).
  std::function<void(const AppHandle&)> restart_after_update;
  // Set once by setup (set_relay); null before that.
  std::atomic<std::shared_ptr<RelayPort>> relay;
  PoisonMutex<std::optional<PendingEnvImport>> env_import;
  PoisonMutex<std::optional<PendingPairResolution>> pending_pair;
  PoisonMutex<std::optional<PairTransferSlot>> pair_transfer;
  // Raised by every operating-system lock, sleep and session switch since start.
  std::atomic<std::uint64_t> session_generation{0};
  // Set once the application shuts down or installs an update.
  std::atomic<bool> quitting{false};
  // Set at the end of setup, once the session watch runs.
  std::atomic<bool> session_watch_active{false};

  // The keychain of the journal, the anchors, the device credential and the AI connections'
  // secrets. Immutable.
  std::shared_ptr<platform::Keychain> keychain;
  // Immutable after setup.
  UnlockFollowUps unlock_follow_ups;
  // Launch at login (null: none known) and whether the program runs from its installed place.
  // Immutable after setup.
  std::shared_ptr<platform::LaunchAtLogin> launch_at_login;
  bool installed = false;

  AppState() = default;
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // The relay context, or null while none is set.
  [[nodiscard]] std::shared_ptr<RelayPort> relay_context() const {
    return relay.load(std::memory_order_acquire);
  }
  // Sets the relay context once; false when one is set already.
  bool set_relay(std::shared_ptr<RelayPort> context);
};

// Whether device unlock can be offered. Never here: the Secret Service gives every program of
// the user (an assistant's own shell included) the same access to an item, so a stored root key
// would open the vault to all of them. The vault manager's device-unlock switch stays off.
[[nodiscard]] constexpr bool device_unlock_available(const AppState&) noexcept { return false; }

}  // namespace tamberlyn::commands
