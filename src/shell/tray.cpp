#include "shell/tray.h"

#include "commands/lock.h"
#include "i18n/translate.h"
#include "shell/events.h"
#include "shell/messages.h"

namespace tamberlyn::shell {

std::string tray_language(const EnvLookup& env) {
  return i18n::locale_language(env, i18n::EmptyVariable::Counts);
}

std::string tray_language() { return i18n::process_locale_language(i18n::EmptyVariable::Counts); }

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
