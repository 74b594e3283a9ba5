#include "app/core/setup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "app/core/clipboard.h"
#include "app/core/lock.h"
#include "app/core/relay_runtime.h"
#include "app/core/startup.h"
#include "chatgpt_tunnel/runtime.h"
#include "relay/execution/maintenance.h"
#include "vault/backup/backup.h"
#include "vault/file/envelope.h"
#include "vault/file/storage.h"
#include "vault/manager/anchor.h"
#include "vault/manager/auto_lock.h"
#include "vault/manager/device_unlock.h"
#include "vault/manager/security_journal.h"
#include "vault/manager/unlock_throttle.h"

namespace tamberlyn::commands {

namespace {

std::string vault_error_text(const vault::VaultError& error) {
  return vault::display_vault_error(error);
}

// Whether vault.tmbl exists in the opened directory (the storage refused a link there).
std::expected<bool, vault::VaultError> vault_file_exists(const vault::VaultStorage& storage) {
  auto st = fs::stat_at(storage.dir_fd.get(), std::string(vault::kVaultFileName), fs::Follow::No);
  if (st) {
    if (S_ISLNK(st->st_mode))
      return std::unexpected(vault::VaultError(vault::VaultErrorKind::UnsafePath));
    return true;
  }
  if (st.error().is_not_found()) return false;
  return std::unexpected(vault::VaultError::storage_errno(st.error().err, "stat vault.tmbl"));
}

std::expected<std::optional<vault::VaultEnvelope>, vault::VaultError> read_existing_envelope(
    const vault::VaultStorage& storage) {
  auto exists = vault_file_exists(storage);
  if (!exists) return std::unexpected(std::move(exists).error());
  if (!*exists) return std::optional<vault::VaultEnvelope>();
  auto read = vault::read_vault_envelope(storage.dir, storage.vault_path);
  if (!read) return std::unexpected(std::move(read).error());
  return std::optional<vault::VaultEnvelope>(std::move(*read));
}

// What reopen_vault_storage re-reads, applied only when every part succeeded.
std::expected<void, vault::VaultError> reread_storage(vault::VaultManager& manager,
                                                      AppState& state) {
  if (!fs::lock_exclusive(manager.storage.lock_file.get())) {
    return std::unexpected(vault::VaultError(vault::VaultErrorKind::AlreadyOpen));
  }
  if (auto mode = fs::set_mode(manager.storage.dir_fd.get(), 0700); !mode) {
    return std::unexpected(
        vault::VaultError::storage_errno(mode.error().err, "chmod vault directory"));
  }
  auto journal =
      vault::open_storage_security_journal(manager.storage, state.keychain, *manager.wall_clock);
  if (!journal) return std::unexpected(std::move(journal).error());
  std::optional<vault::VaultEnvelope> envelope;
  // An open session's document is newer than anything on disk; its envelope stays.
  if (!manager.session) {
    auto read = read_existing_envelope(manager.storage);
    if (!read) return std::unexpected(std::move(read).error());
    envelope = std::move(*read);
  }
  const vault::UnlockThrottle throttle = vault::rebuild_unlock_throttle(
      journal->events(), manager.wall_clock->now_ms(), manager.monotonic_clock->now());

  manager.journal = std::move(*journal);
  if (!manager.session) {
    manager.envelope = std::move(envelope);
    manager.envelope_stale = false;
  }
  manager.unlock_throttle = throttle;
  return {};
}

}  // namespace

AppServices default_app_services(std::shared_ptr<platform::Keychain> keychain) {
  AppServices services;
  services.keychain = std::move(keychain);
  services.spawn_session_keeper = [](std::shared_ptr<BrokerPort>) {
    return std::unique_ptr<ManagedHandle>();
  };
  services.open_general_pasteboard =
      []() -> std::expected<std::unique_ptr<SecurePasteboard>, std::string> {
    return std::make_unique<ProcessPasteboard>();
  };
  services.spawn_clipboard_expiry_worker = [](const AppHandle& app, const MonotonicClock& clock) {
    return spawn_clipboard_expiry_worker(app, clock);
  };
  services.load_updater_preferences = [](const std::optional<std::filesystem::path>& data_dir) {
    return load_updater_preferences(data_dir);
  };
  services.start_execution_runtime = [](std::shared_ptr<SharedVault> vault, const AppHandle& app) {
    return start_execution_relay(std::move(vault), app);
  };
  services.start_broker_server =
      [](std::shared_ptr<BrokerPort>,
         std::shared_ptr<RelayPort>) -> std::expected<std::unique_ptr<ManagedHandle>, std::string> {
    return std::unique_ptr<ManagedHandle>();
  };
  services.build_tray_menu = [](const AppHandle&) -> std::expected<void, std::string> {
    return {};
  };
  services.start_session_watch =
      [](const AppHandle&) -> std::expected<std::unique_ptr<ManagedHandle>, std::string> {
    return std::unique_ptr<ManagedHandle>();
  };
  services.run_startup_update_task = [](const AppHandle& app) { run_startup_update_task(app); };
  const auto program = platform::running_executable();
  const auto autostart_dir =
      platform::autostart_directory(platform::ConfigEnvironment::from_process());
  if (program && autostart_dir) {
    services.launch_at_login = std::make_shared<platform::XdgAutostart>(
        *autostart_dir, *program, std::string(kAutostartArgument));
  }
  services.installed = program && platform::is_installed_in_applications(*program);
  return services;
}

std::expected<std::filesystem::path, std::string> resolve_vault_dir(const AppServices& services) {
  auto dir = platform::vault_directory(services.dirs);
  if (!dir) return std::unexpected(std::string(kDataDirectoryUnavailableText));
  return *dir;
}

std::expected<std::string, Refusal> read_login_session(
    const platform::LoginSessionSources& sources) {
  auto boot_id = platform::read_boot_id(sources.boot_id_path);
  auto session_id = platform::read_logind_session_id(sources);
  if (!boot_id || !session_id) {
    return std::unexpected(kLoginSessionUnavailableText);
  }
  std::string text = vault::format_login_session(*boot_id, *session_id);
  if (text.empty() || text.size() > vault::kLoginSessionMaxBytes) {
    return std::unexpected(kLoginSessionUnavailableText);
  }
  return text;
}

void reopen_vault_storage(AppState& state, StorageReopen /*when*/) {
  std::optional<Refusal> failure;
  {
    auto guard = state.vault->lock();
    if (!guard) return;
    vault::VaultManager& manager = **guard;
    if (auto reread = reread_storage(manager, state); !reread) {
      failure = Refusal(kStorageErrorPrefix, vault::format_vault_error_json(reread.error()));
    } else if (state.broker) {
      (void)rotate_broker_session(*state.broker, manager.lock_epoch);
    }
  }
  if (auto stored = state.storage_error.lock()) **stored = std::move(failure);
}

std::expected<void, std::string> setup_app(const AppHandle& app, AppServices services) {
  AppHost& host = app.host();
  // 1. The window and a web view without data from an earlier run.
  if (!host.has_main_window()) return std::unexpected(std::string(kMainWindowUnavailableText));
  // The start needs the answer, however long a loaded machine takes to give it.
  if (auto cleared = host.clear_browsing_data(std::nullopt); !cleared) {
    return std::unexpected(std::move(cleared).error());
  }

  // 2-5. The vault directory, the legacy file name and vault.lock under an exclusive lock.
  auto dir = resolve_vault_dir(services);
  if (!dir) return std::unexpected(std::move(dir).error());
  auto storage = vault::open_vault_storage(*dir);
  if (!storage) return std::unexpected(vault_error_text(storage.error()));

  // 6. The journal, and the vault file when there is one: an unreadable one ends the start.
  auto journal =
      vault::open_storage_security_journal(*storage, services.keychain, *services.wall_clock);
  if (!journal) return std::unexpected(vault_error_text(journal.error()));
  auto envelope = read_existing_envelope(*storage);
  if (!envelope) return std::unexpected(vault_error_text(envelope.error()));

  // 7-8. The throttle as the journal left it, and the manager behind the vault mutex.
  const vault::UnlockThrottle throttle = vault::rebuild_unlock_throttle(
      journal->events(), services.wall_clock->now_ms(), services.monotonic_clock->now());
  auto shared_vault = std::make_shared<SharedVault>(
      std::in_place, std::move(*storage), std::move(*journal), std::move(*envelope), throttle,
      std::make_shared<vault::KeychainAnchorStore>(services.keychain));
  std::uint64_t lock_epoch = 0;
  {
    auto manager = shared_vault->lock();
    if (!manager) return std::unexpected(std::string(kVaultLockPoisonedText));
    (*manager)->kdf_policy = services.kdf_policy;
    (*manager)->monotonic_clock = services.monotonic_clock;
    (*manager)->wall_clock = services.wall_clock;
    vault::install_idle_auto_lock(**manager);
    // An unlock of a body in an older format keeps the stored file as a backup first.
    vault::install_reason_backups(**manager);
    lock_epoch = (*manager)->lock_epoch;
  }

  // 9. The broker's runtime with its first session, and its keeper.
  auto runtime_dir = platform::runtime_directory(services.dirs);
  if (!runtime_dir) return std::unexpected(std::string(kRuntimeDirectoryUnavailableText));
  if (!services.create_broker_runtime) {
    return std::unexpected(std::string(kBrokerRuntimeUnavailableText));
  }
  auto broker = services.create_broker_runtime(*runtime_dir, lock_epoch);
  if (!broker) return std::unexpected(std::move(broker).error());
  std::unique_ptr<ManagedHandle> keeper = services.spawn_session_keeper(*broker);

  // 10. The worker that clears a copied secret, then the pasteboard; without a pasteboard the
  // worker stops again.
  auto clipboard_expiry = services.spawn_clipboard_expiry_worker(app, *services.monotonic_clock);
  if (!clipboard_expiry) return std::unexpected(std::move(clipboard_expiry).error());
  auto pasteboard = services.open_general_pasteboard();
  if (!pasteboard) {
    clipboard_expiry->reset();
    return std::unexpected(std::string(kPasteboardFailedText));
  }

  // 11-13.
  auto vault_dir = resolve_vault_dir(services);
  if (!vault_dir) return std::unexpected(std::move(vault_dir).error());
  auto login_session = read_login_session(services.login_session);
  auto updater =
      services.load_updater_preferences(platform::application_data_directory(services.dirs));

  // 14. The state, registered.
  auto state = std::make_shared<AppState>();
  state->vault_dir = std::move(*vault_dir);
  state->vault = shared_vault;
  state->broker = *broker;
  state->monotonic_clock = services.monotonic_clock;
  state->clipboard_expiry = std::move(*clipboard_expiry);
  if (auto slot = state->pasteboard.lock()) **slot = std::move(*pasteboard);
  if (login_session) state->login_session = std::move(*login_session);
  if (updater) state->updater = std::move(*updater);
  state->keychain = services.keychain;
  state->launch_at_login = std::move(services.launch_at_login);
  state->installed = services.installed;
  state->unlock_follow_ups = std::move(services.unlock_follow_ups);
  state->chatgpt_environment = std::move(services.chatgpt_tunnel_environment);
  state->chatgpt_environment.keychain = state->keychain.get();
  if (!state->unlock_follow_ups.start_chatgpt_tunnel_runtime) {
    // The state owns the hook, so the environment outlives every call of it.
    state->unlock_follow_ups.start_chatgpt_tunnel_runtime =
        [environment = &state->chatgpt_environment](std::optional<TunnelProcess>& slot,
                                                    const Uuid& connection_id) {
          (void)chatgpt_tunnel::start_chatgpt_tunnel_runtime(*environment, slot, connection_id);
        };
  }
  if (!app.manage_state(state))
    return std::unexpected(std::string("application state already managed"));
  if (keeper) app.manage(std::move(keeper));

  // From here a failure also drops what was registered, stopping its threads.
  auto fail = [&app](std::string text) -> std::expected<void, std::string> {
    app.drop_managed_state();
    return std::unexpected(std::move(text));
  };

  // 15. The storage read again under the mutex; its failure is for vault_status to report.
  reopen_vault_storage(*state, StorageReopen::AtStartup);

  // 16. The idle auto-lock worker.
  auto auto_lock = spawn_auto_lock_worker(state->vault, app.weak(), services.auto_lock_tick);
  if (!auto_lock) return fail(std::move(auto_lock).error());
  app.manage(std::make_unique<ManagedValue<vault::AutoLockWorker>>(std::move(*auto_lock)));

  // 17-18. The relay and the broker's listener that hands it requests. First what a killed
  // earlier start left running: the vault's lock, held since steps 2-5, keeps every other live
  // process off this runtime directory.
  relay::execution::recover_runs_of_earlier_start(*runtime_dir);
  (void)chatgpt_tunnel::remove_run_directories_of_earlier_start(state->chatgpt_environment);
  auto relay = services.start_execution_runtime(state->vault, app);
  if (!relay) return fail(std::move(relay).error());
  state->set_relay(*relay);
  auto server = services.start_broker_server(state->broker, *relay);
  if (!server) return fail(std::move(server).error());
  if (*server) app.manage(std::move(*server));

  // 19-20. The tray, then the session watch.
  if (auto tray = services.build_tray_menu(app); !tray) return fail(std::move(tray).error());
  auto watch = services.start_session_watch(app);
  if (!watch) return fail(std::move(watch).error());
  if (*watch) {
    app.manage(std::move(*watch));
    state->session_watch_active.store(true);
  }

  // 21. The start-up task, detached on the host's pool.
  if (services.run_startup_update_task) {
    host.run_task([weak = app.weak(), task = std::move(services.run_startup_update_task)] {
      if (auto handle = weak.lock()) task(*handle);
    });
  }
  return {};
}

}  // namespace tamberlyn::commands
