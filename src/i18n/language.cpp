#include "i18n/language.h"

#include <array>
#include <cstdlib>
#include <vector>

namespace tamberlyn::i18n {

namespace {

constexpr std::array<std::string_view, 13> kPlainLanguages = {
    "en", "pt", "es", "ja", "ko", "fr", "de", "ru", "it", "pl", "nl", "vi", "th"};

}  // namespace

std::string language_of_locale(std::string_view locale) {
  std::string text(locale);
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

std::string locale_language(const EnvLookup& env, EmptyVariable empty) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::optional<std::string> value = env(name);
    if (!value || (value->empty() && empty == EmptyVariable::Skipped)) continue;
    return language_of_locale(*value);
  }
  return "en";
}

std::string process_locale_language(EmptyVariable empty) {
  return locale_language(
      [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        return std::string(value);
      },
      empty);
}

}  // namespace tamberlyn::i18n
