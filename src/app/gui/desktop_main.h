// The desktop application on GTK: the single-instance GtkApplication, the window `main`, the
// set-up step with the desktop's own services (pasteboard, tray, session watch), the page's
// command channel, the event loop and the exit events. Reached only through the module entry
// tamberlyn_desktop_main, which the program loads for a desktop start.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/core/app_handle.h"
#include "app/gui/messages.h"
#include "common/bytes.h"
#include "platform/gtk/webview_window.h"

namespace tamberlyn::gui {

inline constexpr const char* kApplicationId = "com.wendrop.tamberlyn";
// Without a display to show the window on, the start ends with this text and code.
inline constexpr std::string_view kNoDisplayText = "Tamberlyn: no display to show the window on";
inline constexpr int kExitNoDisplay = 1;
// A launch for a WebDriver session: automation allowed, and never handed to a running instance.
// Only a test build (TAMBERLYN_AUTOMATION) knows it; a release takes it like any other word.
inline constexpr std::string_view kAutomationArgument = "--automation";
inline constexpr const char* kPageResourcePrefix = "/com/wendrop/tamberlyn/ui";
inline constexpr const char* kIconResourcePrefix = "/com/wendrop/tamberlyn/icons/";

// One message of the page ({"cmd": name, "args": {...}}) to the dispatcher; the reply comes
// from the pool thread that ran the command. A malformed message or an unknown command is
// answered at once with an error.
void handle_page_message(const commands::AppHandle& app, SecretString message,
                         platform::gtk::CommandReplyFn reply);

// Registers the embedded page and icons (idempotent).
void register_page_resources();

// Runs the application with the process arguments (without the program name); returns the
// exit code once the event loop has ended.
int run_gtk_desktop(const char* program, std::vector<std::string> arguments);

}  // namespace tamberlyn::gui

// The module's one exported function (module.cpp).
extern "C" int tamberlyn_desktop_main(int argc, char** argv);
