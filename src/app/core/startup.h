// The start-up task that setup_app runs once on the host's pool: it publishes a staged update
// and installs it when the program is an installed one and the archive was not tried before;
// shows the window `main` unless the launch was at login (--autostart), since device unlock never
// opens the vault automatically here (device_unlock_available); tells the page the vault's state;
// starts the automatic update checks.
#pragma once

#include "app/core/app_handle.h"

namespace tamberlyn::commands {

void run_startup_update_task(const AppHandle& app);

}  // namespace tamberlyn::commands
