// The tray menu's words and actions: three items (open, lock, quit) labelled in one of fifteen
// languages, chosen once from the environment when the tray is built, and what each item does.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/app_handle.h"

namespace tamberlyn::shell {

inline constexpr std::string_view kTrayOpenId = "open";
inline constexpr std::string_view kTrayLockId = "lock";
inline constexpr std::string_view kTrayQuitId = "quit";

struct TrayLabels {
  std::string_view open;
  std::string_view lock;
  std::string_view quit;
};

// A value of the environment; none when the variable is not set (set but empty is "").
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The language of the tray: the first of LC_ALL, LC_MESSAGES and LANG that is set, lower-cased
// (ASCII), '_' as '-', cut at '.' or '@'; a two-letter language of the table maps to itself,
// "zh" to "zh-Hant" for tw, hk, mo or hant and to "zh-Hans" otherwise; anything else is "en".
[[nodiscard]] std::string tray_language(const EnvLookup& env);
[[nodiscard]] std::string tray_language();

// The labels of `language`; English for a language the table lacks.
[[nodiscard]] TrayLabels tray_labels(std::string_view language);

// The menu's action for the item `id`: open shows the window, lock runs the lock task, quit runs
// quit_application on the host's lock lane. Other ids do nothing.
void handle_tray_menu_event(const commands::AppHandle& app, std::string_view id);

}  // namespace tamberlyn::shell
