// The tray menu's words and actions: three items (open, lock, quit) labelled in one of fifteen
// languages through the table generated from the page's catalogs, and what each item does.
#pragma once

#include <string>
#include <string_view>

#include "app/core/app_handle.h"
#include "i18n/language.h"

namespace tamberlyn::shell {

inline constexpr std::string_view kTrayOpenId = "open";
inline constexpr std::string_view kTrayLockId = "lock";
inline constexpr std::string_view kTrayQuitId = "quit";

struct TrayLabels {
  std::string_view open;
  std::string_view lock;
  std::string_view quit;
};

using EnvLookup = i18n::EnvLookup;

// The language of the tray from the locale: the first of LC_ALL, LC_MESSAGES and LANG that is
// set (set but empty counts, and gives English), as i18n::language_of_locale reads it.
[[nodiscard]] std::string tray_language(const EnvLookup& env);
[[nodiscard]] std::string tray_language();

// The tray's language for the vault's `ui_language`: that language while the vault is open and
// names one of the fifteen, as the page shows it; the locale's (tray_language) for "system",
// for anything else and while the vault is locked ("system").
[[nodiscard]] std::string tray_language_for_vault(std::string_view ui_language,
                                                  const EnvLookup& env);
[[nodiscard]] std::string tray_language_for_vault(std::string_view ui_language);

// The open vault's `ui_language`; "system" while it is locked, and when its mutex is poisoned.
// Takes the vault mutex: never on the main thread.
[[nodiscard]] std::string open_vault_language(commands::AppState& state);

// The labels of `language` ("ko": the Korean of app/shell/messages.h); English for a language
// without a catalog.
[[nodiscard]] TrayLabels tray_labels(std::string_view language);

// The menu's action for the item `id`: open shows the window, lock runs the lock task, quit runs
// quit_application on the host's lock lane. Other ids do nothing.
void handle_tray_menu_event(const commands::AppHandle& app, std::string_view id);

}  // namespace tamberlyn::shell
