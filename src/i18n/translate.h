// Native texts in the reader's language, through the table generated from the page's catalogs:
// a key is the Korean text itself, as on the page, and `{name}` placeholders are filled the
// page's way.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace tamberlyn::i18n {

// One `{name}` placeholder's value.
struct Value {
  std::string_view name;
  std::string_view text;
};

// Whether `language` is Korean or has a catalog.
[[nodiscard]] bool has_language(std::string_view language);

// The translation of `key` in `language`; the key itself in Korean, in a language the table
// lacks, or for a text its catalog lacks.
[[nodiscard]] std::string_view translate(std::string_view language, std::string_view key);

// `text` with every `{name}` of `values` replaced, in one pass: a value that itself holds a
// `{name}` is not filled again, and a placeholder without a value stays as written.
[[nodiscard]] std::string format_message(std::string_view text, std::span<const Value> values);
[[nodiscard]] inline std::string format_message(std::string_view text,
                                                std::initializer_list<Value> values) {
  return format_message(text, std::span<const Value>(values.begin(), values.size()));
}

// translate() and format_message() together.
[[nodiscard]] std::string translate(std::string_view language, std::string_view key,
                                    std::initializer_list<Value> values);

// A text with a {count}: the catalog's form for the plural category `count` takes in
// `language` (the rules the page's Intl.PluralRules follow), else its "other" form, else its one
// translation; {count} and `values` filled in.
[[nodiscard]] std::string translate_count(std::string_view language, std::string_view key,
                                          std::uint64_t count,
                                          std::initializer_list<Value> values = {});

// The CLDR plural category of a whole `count` in `language` ("one", "few", "other", ...).
[[nodiscard]] std::string plural_category(std::string_view language, std::uint64_t count);

}  // namespace tamberlyn::i18n
