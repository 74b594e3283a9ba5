#include "app/core/desktop_settings.h"

#include <expected>
#include <string>
#include <utility>

#include "app/core/frame.h"
#include "common/result.h"
#include "vault/manager/manager.h"

namespace tamberlyn::commands {

namespace {

using vault::VaultError;
using vault::VaultManager;

CommandReply null_answer(std::expected<void, std::string> done) {
  if (!done) return std::unexpected(std::move(done).error());
  return SecretString("null");
}

// Whether a device-unlock credential matching the loaded vault file exists. The manager's
// switch is off on this platform, so there is never one to look for.
bool device_unlock_on(const AppState&) { return false; }

const char* json_bool(bool value) { return value ? "true" : "false"; }

// The vault work of enabling device unlock, after the frame's access check.
std::expected<void, VaultError> enable_device_unlock(VaultManager& manager, const AppState& state) {
  TMBL_TRY_VOID(vault::require_unlocked_vault(manager, manager.monotonic_clock->now()));
  const std::string_view session =
      state.login_session ? std::string_view(*state.login_session) : std::string_view();
  if (session.empty() || session.size() > 128 || !device_unlock_available(state)) {
    return std::unexpected(VaultError::invalid_input(kDeviceUnlockUnavailableText));
  }
  // No switch is ever on here; the rest of the enabling has no platform to run on.
  return std::unexpected(VaultError::invalid_input(kDeviceUnlockUnavailableText));
}

}  // namespace

CommandReply desktop_preferences_command(CommandCall& call) {
  AppState& state = call.state;
  bool device_unlock = false;
  auto framed = run_in_frame(call.app, state, [&](VaultManager&) -> std::expected<void, CommandError> {
    device_unlock = device_unlock_on(state);
    return {};
  });
  if (!framed) return std::unexpected(std::move(framed).error());
  if (!state.launch_at_login) return std::unexpected(std::string(kAutostartCheckFailedText));
  auto autostart = state.launch_at_login->is_enabled();
  if (!autostart) return std::unexpected(std::string(kAutostartCheckFailedText));
  std::string reply = "{\"autostart\":";
  reply += json_bool(*autostart);
  reply += ",\"chatgpt_available\":";
  reply += json_bool(state.chatgpt_environment.release.available());
  reply += ",\"device_unlock\":";
  reply += json_bool(device_unlock);
  reply += ",\"device_unlock_available\":";
  reply += json_bool(device_unlock_available(state));
  reply += ",\"installed\":";
  reply += json_bool(state.installed);
  reply += '}';
  return SecretString(reply);
}

CommandReply set_autostart_command(CommandCall& call, bool enabled, bool dry_run) {
  AppState& state = call.state;
  auto framed =
      run_in_frame(call.app, state, [&](VaultManager& manager) -> std::expected<void, CommandError> {
        return as_command_result(vault::check_vault_access_and_touch(manager));
      });
  if (!framed) return std::unexpected(std::move(framed).error());
  if (enabled && !state.installed) return std::unexpected(std::string(kAutostartNotInstalledText));
  if (dry_run) return SecretString("null");
  if (!state.launch_at_login) return std::unexpected(std::string(kAutostartChangeFailedText));
  auto changed = enabled ? state.launch_at_login->enable() : state.launch_at_login->disable();
  if (!changed) return std::unexpected(std::string(kAutostartChangeFailedText));
  auto now = state.launch_at_login->is_enabled();
  if (!now || *now != enabled) return std::unexpected(std::string(kAutostartCheckFailedText));
  return SecretString("null");
}

// The password is taken out of the page's text and wiped; no credential is ever stored here.
CommandReply set_device_unlock_command(CommandCall& call, bool enabled, SecretBytes /*password*/,
                                       bool dry_run) {
  AppState& state = call.state;
  if (enabled && (!state.session_watch_active.load() || !state.installed)) {
    return std::unexpected(std::string(kDeviceUnlockNeedsWatchText));
  }
  return null_answer(
      run_in_frame(call.app, state, [&](VaultManager& manager) -> std::expected<void, CommandError> {
        TMBL_TRY_VOID(as_command_result(vault::check_vault_access_and_touch(manager)));
        if (dry_run) return {};
        // Disabling removes the credential; with the switch off there is none to remove.
        if (!enabled) return {};
        return as_command_result(enable_device_unlock(manager, state));
      }));
}

}  // namespace tamberlyn::commands
