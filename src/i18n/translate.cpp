#include "i18n/translate.h"

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <memory>
#include <vector>

#include "i18n/catalog.h"
#include "i18n/language.h"

namespace tamberlyn::i18n {

namespace {

const CatalogLanguage* catalog_of(std::string_view language) {
  for (const CatalogLanguage& catalog : catalog_languages()) {
    if (catalog.code == language) return &catalog;
  }
  return nullptr;
}

// The page's document language of each code: the plural rules are those of that locale.
std::string_view language_tag(std::string_view language) {
  if (language == "pt") return "pt-BR";
  if (language == "es") return "es-419";
  if (language == "zh-Hans") return "zh-CN";
  if (language == "zh-Hant") return "zh-TW";
  return language;
}

}  // namespace

bool has_language(std::string_view language) {
  return language == kSourceLanguage || catalog_of(language) != nullptr;
}

std::string_view translate(std::string_view language, std::string_view key) {
  if (language == kSourceLanguage) return key;
  if (const CatalogLanguage* catalog = catalog_of(language)) {
    for (const CatalogText& entry : catalog->texts) {
      if (entry.key == key) return entry.text;
    }
  }
  return key;
}

std::string format_message(std::string_view text, std::span<const Value> values) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t open = text.find('{');
    if (open == std::string_view::npos) {
      out.append(text);
      break;
    }
    out.append(text.substr(0, open));
    text.remove_prefix(open);
    // A name of word characters, as the page's /\{(\w+)\}/.
    std::size_t end = 1;
    while (end < text.size()) {
      const char c = text[end];
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '_')) {
        break;
      }
      ++end;
    }
    const Value* found = nullptr;
    if (end > 1 && end < text.size() && text[end] == '}') {
      const std::string_view name = text.substr(1, end - 1);
      for (const Value& v : values) {
        if (v.name == name) found = &v;
      }
    }
    if (found != nullptr) {
      out.append(found->text);
      text.remove_prefix(end + 1);
    } else {
      out.push_back('{');
      text.remove_prefix(1);
    }
  }
  return out;
}

std::string translate(std::string_view language, std::string_view key,
                      std::initializer_list<Value> values) {
  return format_message(translate(language, key), values);
}

std::string plural_category(std::string_view language, std::uint64_t count) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale locale =
      icu::Locale::forLanguageTag(std::string(language_tag(language)).c_str(), status);
  if (U_FAILURE(status)) return "other";
  std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(locale, status));
  if (U_FAILURE(status) || !rules) return "other";
  std::string category;
  rules->select(static_cast<double>(count)).toUTF8String(category);
  return category;
}

std::string translate_count(std::string_view language, std::string_view key, std::uint64_t count,
                            std::initializer_list<Value> values) {
  const std::string number = std::to_string(count);
  std::vector<Value> all(values);
  all.push_back({"count", number});
  std::string_view text = translate(language, key);
  if (const CatalogLanguage* catalog = catalog_of(language)) {
    const std::string category = plural_category(language, count);
    std::string_view other;
    std::string_view chosen;
    for (const CatalogForm& form : catalog->forms) {
      if (form.key != key) continue;
      if (form.category == category) chosen = form.text;
      if (form.category == "other") other = form.text;
    }
    if (!chosen.empty()) {
      text = chosen;
    } else if (!other.empty()) {
      text = other;
    }
  }
  return format_message(text, all);
}

}  // namespace tamberlyn::i18n
