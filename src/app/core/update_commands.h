// The updater's page commands (update_status, check_for_updates, set_automatic_updates,
// apply_app_update), the install task with its own command-frame steps, and the restart into
// the installed release. The start-up task that uses the restart is in app/core/startup.h.
//
// update_status, check_for_updates and set_automatic_updates take no vault lock and are not
// refused while the application quits: their only shared state is the UpdaterState.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/app_handle.h"
#include "app/core/frame.h"
#include "app/core/messages.h"
#include "app/core/state.h"
#include "common/bytes.h"
#include "updater/install.h"

namespace tamberlyn::commands {

// The exit code with which the event loop ends before the relaunch.
inline constexpr int kRestartExitCode = 2147483647;

[[nodiscard]] std::expected<SecretString, std::string> update_status_command(AppState& state);
[[nodiscard]] std::expected<SecretString, std::string> check_for_updates_command(AppState& state);
[[nodiscard]] std::expected<SecretString, std::string> set_automatic_updates_command(
    AppState& state, bool enabled);
// {"updated", "version"}, or one error string; none after a successful install, which the page
// is never answered: the application is ending into the new release.
[[nodiscard]] std::optional<std::expected<SecretString, std::string>> apply_app_update(
    const AppHandle& app, AppState& state, bool dry_run);

// The frame steps (quitting, vault mutex, access check, session guard, lock clean-up), the
// check-only install, then for a real run: the quitting flag set, the vault locked, AI work
// stopped, the install and the restart. The frame's own answer passes through as it is.
[[nodiscard]] std::expected<updater::InstallOutcome, CommandError> apply_update_task(
    const AppHandle& app, AppState& state, bool dry_run);

// The state's restart hook when set; otherwise marks the installed program (`installed`, else
// the running one) for relaunch and asks the event loop to end (kRestartExitCode); when the loop
// cannot be reached, runs the exit clean-up and relaunches at once. Either way the application
// ends, with no program to start as well: it never goes on running over the new files.
void restart_after_update(const AppHandle& app, AppState& state,
                          const std::optional<std::filesystem::path>& installed = std::nullopt);

// The program the desktop host starts once its loop has ended, when an update asked for it.
[[nodiscard]] std::optional<std::filesystem::path> take_update_relaunch();

}  // namespace tamberlyn::commands
