// The desktop start: the program carries the desktop module (GTK, WebKitGTK, the window, tray
// and session watch) as data and loads it only here, after the self-test and the command-line
// roles have declined, so those never load GTK or need a display.
#pragma once

namespace tamberlyn::desktop {

// Loads the desktop module and runs the application with the process arguments; the event
// loop ends the process with the application's exit code.
[[noreturn]] void run_desktop_app(int argc, char** argv);

}  // namespace tamberlyn::desktop
