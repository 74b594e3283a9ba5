#include "app/core/update_commands.h"

#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <mutex>

#include "app/core/frame.h"
#include "app/core/lock.h"
#include "app/core/setup.h"
#include "common/json.h"
#include "relay/execution/context.h"
#include "updater/check.h"
#include "vault/manager/manager.h"

namespace tamberlyn::commands {

namespace {

std::mutex relaunch_mutex;
std::optional<std::filesystem::path> relaunch_program;

std::unexpected<std::string> no_updater() {
  return std::unexpected(std::string(updater::kNoUpdaterText));
}

SecretString install_outcome_json(const updater::InstallOutcome& outcome) {
  json::Writer w;
  w.begin_object();
  w.key("updated");
  w.boolean(outcome.updated);
  w.key("version");
  w.string(outcome.version);
  w.end_object();
  return w.take();
}

// AI work stopped and its end waited for; true at once without an execution runtime.
bool stop_ai_work_blocking(AppState& state) {
  std::shared_ptr<RelayPort> relay = state.relay_context();
  if (!relay) return true;
  if (std::shared_ptr<relay::RelayContext> execution = relay->execution()) {
    return relay::stop_all_ai_activity_blocking(*execution);
  }
  relay->stop_all_ai_activity();
  return true;
}

}  // namespace

std::expected<SecretString, std::string> update_status_command(AppState& state) {
  if (!state.updater) return no_updater();
  return updater::build_update_status(updater::read_update_status(*state.updater));
}

std::expected<SecretString, std::string> check_for_updates_command(AppState& state) {
  if (!state.updater) return no_updater();
  auto status = updater::check_and_stage_update(*state.updater);
  if (!status) return std::unexpected(command_error_text(std::move(status).error()));
  return updater::build_update_status(*status);
}

std::expected<SecretString, std::string> set_automatic_updates_command(AppState& state,
                                                                       bool enabled) {
  if (!state.updater) return no_updater();
  if (auto set = updater::set_automatic_updates(*state.updater, enabled); !set) {
    return std::unexpected(command_error_text(std::move(set).error()));
  }
  return SecretString("null");
}

std::expected<updater::InstallOutcome, CommandError> apply_update_task(const AppHandle& app,
                                                                       AppState& state,
                                                                       bool dry_run) {
  if (!state.updater) return std::unexpected(updater::kNoUpdaterText);
  updater::UpdaterState& updates = *state.updater;
  std::optional<std::string> refused =
      run_frame(app, state, [](vault::VaultManager& manager) -> std::optional<CommandError> {
        if (auto access = vault::check_vault_access_and_touch(manager); !access) {
          return CommandError(std::move(access).error());
        }
        return std::nullopt;
      });
  if (refused) return std::unexpected(Refusal::verbatim(std::move(*refused)));

  auto checked = updater::install_staged_update(updates, updater::CheckOnly::Yes, std::nullopt);
  if (!checked) return std::unexpected(std::move(checked).error());
  if (dry_run || checked->version == updates.settings.running_version) {
    return updater::InstallOutcome{checked->version, false, {}};
  }

  bool expected_clear = false;
  if (!state.quitting.compare_exchange_strong(expected_clear, true)) {
    return std::unexpected(kQuittingText);
  }
  auto fail = [&state](CommandError error) -> std::expected<updater::InstallOutcome, CommandError> {
    state.quitting.store(false);
    return std::unexpected(std::move(error));
  };
  if (auto locked = lock_vault_now(app, state); !locked) return fail(std::move(locked).error());
  if (!stop_ai_work_blocking(state)) return fail(kAiStopUnconfirmedText);

  auto installed =
      updater::install_staged_update(updates, updater::CheckOnly::No, checked->version);
  if (installed && installed->updated) {
    close_wait_registry(state.connection_waiters);
    // The quitting flag stays set: the application is ending, whatever the restart manages.
    restart_after_update(app, state, installed->program);
    return *installed;
  }
  state.quitting.store(false);
  if (!installed) return std::unexpected(kUpdateApplyFailedText);
  return updater::InstallOutcome{updates.settings.running_version, false, {}};
}

std::optional<std::expected<SecretString, std::string>> apply_app_update(const AppHandle& app,
                                                                         AppState& state,
                                                                         bool dry_run) {
  try {
    auto outcome = apply_update_task(app, state, dry_run);
    if (!outcome) return std::unexpected(command_error_text(outcome.error()));
    // Installed: the application is ending into the new release, and nothing is answered.
    if (outcome->updated) return std::nullopt;
    return install_outcome_json(*outcome);
  } catch (const std::exception&) {
    return std::unexpected(std::string(kUpdateWorkerFailedText));
  }
}

void restart_after_update(const AppHandle& app, AppState& state,
                          const std::optional<std::filesystem::path>& installed) {
  if (state.restart_after_update) {
    state.restart_after_update(app);
    return;
  }
  std::optional<std::filesystem::path> program = installed;
  if (!program && state.updater) program = updater::running_executable(state.updater->settings);
  {
    std::lock_guard lock(relaunch_mutex);
    relaunch_program = program;
  }
  // Without a program to start, the application still ends: the files on disk are the new
  // release's, and the user starts it.
  if (app.host().request_exit(kRestartExitCode)) return;
  // The loop is gone: the exit clean-up now, then the new program in place of this one.
  app.drop_managed_state();
  if (auto target = take_update_relaunch()) {
    const std::string path = target->string();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    ::execv(path.c_str(), argv);
  }
  std::_Exit(EXIT_FAILURE);
}

std::optional<std::filesystem::path> take_update_relaunch() {
  std::lock_guard lock(relaunch_mutex);
  return std::exchange(relaunch_program, std::nullopt);
}

}  // namespace tamberlyn::commands
