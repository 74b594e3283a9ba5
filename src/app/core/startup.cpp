#include "app/core/startup.h"

#include <memory>
#include <optional>
#include <string>

#include "app/core/frame.h"
#include "app/core/lock.h"
#include "app/core/setup.h"
#include "app/core/update_commands.h"
#include "updater/check.h"
#include "updater/install.h"
#include "vault/manager/device_unlock.h"
#include "vault/manager/locked_vault.h"
#include "vault/manager/manager.h"

namespace tamberlyn::commands {

namespace {

// The page reads the vault's state as it loads, so this event only confirms a lock. A window
// shown before this task came (the tray's, a second launch's, a test's WebDriver session) may
// have opened the vault meanwhile, and its page must not be sent to the unlock screen of an open
// vault. Looked at under the mutex, so that no unlock passes between the look and the event.
void tell_page_still_locked(const AppHandle& app, AppState& state) {
  auto locked = vault::LockedVault::lock(*state.vault, {});
  if (!locked || (*locked)->session) return;
  (void)emit_app_event(app, kVaultLockedEvent);
}

}  // namespace

void run_startup_update_task(const AppHandle& app) {
  std::shared_ptr<AppState> state_handle = app.state();
  if (!state_handle) return;
  AppState& state = *state_handle;

  // A. First an install that a crash cut short, finished or undone; then a staged update:
  // published, and installed when the program is an installed one and this very archive was
  // not tried before.
  if (state.updater) {
    updater::UpdaterState& updates = *state.updater;
    (void)updater::recover_installed_tree(updates);
    [&] {
      auto staged = updater::read_staged_update(updates);
      if (!staged) return;
      if (!*staged) {
        (void)updater::clear_staged_update(updates);
        return;
      }
      const updater::Manifest& manifest = **staged;
      std::string published;
      {
        auto preferences = updates.preferences.lock();
        if (!preferences) return;
        published = (*preferences)->last_apply_sha == manifest.sha256 ? "retry" : "ready";
      }
      {
        auto status = updates.status.lock();
        if (!status) return;
        **status = updater::StatusRecord{published, manifest.version};
      }
      if (published != "ready" || !updater::is_installed_in_applications(updates.settings)) {
        return;
      }
      state.quitting.store(true);
      auto installed =
          updater::install_staged_update(updates, updater::CheckOnly::No, manifest.version);
      if (installed && installed->updated) {
        restart_after_update(app, state, installed->program);
        return;
      }
      state.quitting.store(false);
    }();
  }

  // B. The device credential would open the vault here; device unlock is never offered on this
  // platform (device_unlock_available), so the vault waits for its password.
  bool opened = false;
  if (device_unlock_available(state) && state.session_generation.load() == 0 &&
      app.os_session().session_unlocked() && state.session_watch_active.load() &&
      state.login_session && state.keychain) {
    const std::optional<std::string> answer =
        run_frame(app, state, [&](vault::VaultManager& manager) -> std::optional<CommandError> {
          if (state.session_generation.load() != 0 || !app.os_session().session_unlocked()) {
            return std::nullopt;
          }
          auto result = vault::open_vault_with_device_credential(manager, *state.keychain,
                                                                 *state.login_session);
          if (!result) return CommandError(std::move(result).error());
          opened = *result;
          return std::nullopt;
        });
    // The session guard closed what was opened, or the open failed.
    if (answer) opened = false;
    if (opened) {
      signal_connection_waiters(state.connection_waiters);
      if (state.unlock_follow_ups.refresh_ai_bridge) {
        state.unlock_follow_ups.refresh_ai_bridge(app, state);
      }
    }
  }

  // C. The window, except for a launch at login that opened the vault by itself (which never
  // happens here: the vault always waits for its password), and the page told of the lock.
  bool at_login = false;
  for (const std::string& argument : app.host().arguments()) {
    if (argument == kAutostartArgument) at_login = true;
  }
  if (!(opened && at_login)) show_main_window(app);
  tell_page_still_locked(app, state);

  // D. The automatic checks, once per process, for as long as the application lives.
  if (state.updater && !state.updater->automatic_loop_started.exchange(true)) {
    app.manage(std::make_unique<ManagedValue<std::unique_ptr<updater::AutomaticUpdateChecks>>>(
        std::make_unique<updater::AutomaticUpdateChecks>(state.updater)));
  }
}

}  // namespace tamberlyn::commands
