// Quitting, and what the window and the application's run events do. Closing the window hides
// it while a status-bar host shows the tray's item, and quits when none does (nothing else would
// be left to lock or quit with); the tray's quit item and Ctrl+Q quit; the exit events then stop
// every background activity and wipe what the web view and the pasteboard still hold.
#pragma once

#include "app/core/app_handle.h"

namespace tamberlyn::shell {

// The quit task, for the host's pool: once only (a second quit does nothing), sets the quitting
// flag, stops all AI work, closes the vault session ("manual") and asks the event loop to end
// with 0; when the loop cannot be reached the process ends at once with 0. No clean-up runs
// here: the exit events do it.
void quit_application(const commands::AppHandle& app);

enum class WindowEvent {
  // The user closed the window (its close button or Ctrl+W); the host has hidden it instead.
  CloseRequested,
  // Ctrl+Q in the window.
  QuitRequested,
  Destroyed,
  FocusLost,
};

// The reveal grants are emptied on each of these but QuitRequested: a hidden, destroyed or
// unfocused window shows no secret. A close then asks, on the host's lock lane, whether a
// status-bar host shows the tray's item, and quits without one; QuitRequested quits. Main
// thread; takes only the reveal mutex.
void handle_window_event(const commands::AppHandle& app, WindowEvent event);

enum class RunEvent { ExitRequested, Exit };

// Both exit events, each step idempotent and skipped when its lock is poisoned: pairing
// cancelled, AI work stopped, the wait registry closed, the ChatGPT tunnel stopped, the copied
// secret cleared from the pasteboard, the pasteboard released, the broker session token
// replaced and its window emptied, the reveal grants emptied, the approval notifications
// withdrawn, and the web view's browsing data cleared. Without a state only the last two steps
// run.
void handle_run_event(const commands::AppHandle& app, RunEvent event) noexcept;

}  // namespace tamberlyn::shell
