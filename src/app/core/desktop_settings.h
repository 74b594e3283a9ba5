// The desktop section of the settings page: whether the application starts at login, whether
// device unlock is on and can be offered, and whether the program runs from its installed place;
// and the switches for launch at login and device unlock.
//
// Device unlock is never offered here (device_unlock_available): the vault manager's switch
// stays off, so `device_unlock` reads false without asking the keychain, enabling is refused
// and disabling has nothing to remove.
#pragma once

#include <string_view>

#include "app/core/command.h"
#include "app/core/messages.h"

namespace tamberlyn::commands {

// {"autostart", "chatgpt_available", "device_unlock", "device_unlock_available", "installed"}.
// `chatgpt_available`: this build pins a tunnel client release, so ChatGPT can be connected.
// Works while the vault is locked and records no activity.
CommandReply desktop_preferences_command(CommandCall& call);
// enabled, dryRun: null. Turning launch at login on needs the installed application.
CommandReply set_autostart_command(CommandCall& call, bool enabled, bool dry_run);
// enabled, password, dryRun: null. The password is wiped when the command ends.
CommandReply set_device_unlock_command(CommandCall& call, bool enabled, SecretBytes password,
                                       bool dry_run);

}  // namespace tamberlyn::commands
