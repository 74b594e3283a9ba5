#include "app/shell/tray.h"

#include "app/core/lock.h"
#include "app/core/state.h"
#include "app/shell/events.h"
#include "app/shell/messages.h"
#include "i18n/translate.h"
#include "vault/manager/manager.h"

namespace tamberlyn::shell {

std::string tray_language(const EnvLookup& env) {
  return i18n::locale_language(env, i18n::EmptyVariable::Counts);
}

std::string tray_language() { return i18n::process_locale_language(i18n::EmptyVariable::Counts); }

std::string tray_language_for_vault(std::string_view ui_language, const EnvLookup& env) {
  if (ui_language != "system" && i18n::has_language(ui_language)) return std::string(ui_language);
  return tray_language(env);
}

std::string tray_language_for_vault(std::string_view ui_language) {
  if (ui_language != "system" && i18n::has_language(ui_language)) return std::string(ui_language);
  return tray_language();
}

std::string open_vault_language(commands::AppState& state) {
  if (!state.vault) return "system";
  auto manager = state.vault->lock();
  if (!manager || !(*manager)->session) return "system";
  return (*manager)->session->document.settings.ui_language;
}

TrayLabels tray_labels(std::string_view language) {
  if (!i18n::has_language(language)) language = "en";
  return {i18n::translate(language, kTrayOpenText), i18n::translate(language, kTrayLockText),
          i18n::translate(language, kTrayQuitText)};
}

void handle_tray_menu_event(const commands::AppHandle& app, std::string_view id) {
  if (id == kTrayOpenId) {
    commands::show_main_window(app);
  } else if (id == kTrayLockId) {
    commands::spawn_lock_task(app);
  } else if (id == kTrayQuitId) {
    app.host().run_lock_task([weak = app.weak()] {
      if (auto handle = weak.lock()) quit_application(*handle);
    });
  }
}

}  // namespace tamberlyn::shell
