// The desktop application: the window, tray and event loop on GTK and WebKitGTK. The program
// reaches it only for a desktop start, after the self-test and the command-line roles have
// declined, so those never load GTK.
#pragma once

namespace tamberlyn::desktop {

// Builds and runs the desktop application; the event loop ends the process.
[[noreturn]] void run_desktop_app();

}  // namespace tamberlyn::desktop
