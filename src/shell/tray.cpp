#include "shell/tray.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include "commands/lock.h"
#include "shell/events.h"
#include "shell/messages.h"

namespace tamberlyn::shell {

namespace {

struct LanguageLabels {
  std::string_view language;
  TrayLabels labels;
};

constexpr std::array<LanguageLabels, 15> kLabels = {{
    {"en", {"Open", "Lock vault", "Quit"}},
    {"pt", {"Abrir", "Bloquear cofre", "Sair"}},
    {"es", {"Abrir", "Bloquear la bóveda", "Salir"}},
    {"ja", {"開く", "金庫をロック", "終了"}},
    {"ko", {kTrayOpenText, kTrayLockText, kTrayQuitText}},
    {"fr", {"Ouvrir", "Verrouiller le coffre-fort", "Quitter"}},
    {"de", {"Öffnen", "Tresor sperren", "Beenden"}},
    {"ru", {"Открыть", "Заблокировать хранилище", "Выйти"}},
    {"it", {"Apri", "Blocca la cassaforte", "Esci"}},
    {"pl", {"Otwórz", "Zablokuj sejf", "Zakończ"}},
    {"nl", {"Openen", "Kluis vergrendelen", "Afsluiten"}},
    {"zh-Hans", {"打开", "锁定金库", "退出"}},
    {"zh-Hant", {"開啟", "鎖定金庫", "結束"}},
    {"vi", {"Mở", "Khóa kho", "Thoát"}},
    {"th", {"เปิด", "ล็อกห้องนิรภัย", "ออกจากโปรแกรม"}},
}};

constexpr std::array<std::string_view, 13> kPlainLanguages = {
    "en", "pt", "es", "ja", "ko", "fr", "de", "ru", "it", "pl", "nl", "vi", "th"};

}  // namespace

std::string tray_language(const EnvLookup& env) {
  std::string text;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto value = env(name)) {
      text = std::move(*value);
      break;
    }
  }
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '_') c = '-';
  }
  text = text.substr(0, text.find_first_of(".@"));

  std::vector<std::string_view> pieces;
  std::string_view rest = text;
  for (;;) {
    const std::size_t dash = rest.find('-');
    pieces.push_back(rest.substr(0, dash));
    if (dash == std::string_view::npos) break;
    rest.remove_prefix(dash + 1);
  }
  const std::string_view language = pieces.front();
  if (language.size() != 2) return "en";
  if (language == "zh") {
    for (std::size_t i = 1; i < pieces.size(); ++i) {
      const std::string_view p = pieces[i];
      if (p == "tw" || p == "hk" || p == "mo" || p == "hant") return "zh-Hant";
    }
    return "zh-Hans";
  }
  for (std::string_view plain : kPlainLanguages) {
    if (language == plain) return std::string(plain);
  }
  return "en";
}

std::string tray_language() {
  return tray_language([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  });
}

TrayLabels tray_labels(std::string_view language) {
  for (const LanguageLabels& entry : kLabels) {
    if (entry.language == language) return entry.labels;
  }
  return kLabels.front().labels;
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
