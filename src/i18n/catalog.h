// The native side's translations, generated at build time from the page's catalogs
// (ui/assets/locales/) for the Korean texts of the native messages.h headers: one list of
// texts and one of plural forms per catalog language. Korean, the source, has no entry.
#pragma once

#include <span>
#include <string_view>

namespace tamberlyn::i18n {

struct CatalogText {
  std::string_view key;  // the Korean source text
  std::string_view text;
};

// A text with a {count} in one plural category ("one", "few", "many", "other", ...).
struct CatalogForm {
  std::string_view key;
  std::string_view category;
  std::string_view text;
};

struct CatalogLanguage {
  std::string_view code;  // "en", "zh-Hans", ...
  std::span<const CatalogText> texts;
  std::span<const CatalogForm> forms;
};

// Every catalog language, in the generated order.
[[nodiscard]] std::span<const CatalogLanguage> catalog_languages();

}  // namespace tamberlyn::i18n
