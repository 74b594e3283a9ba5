// Which of the fifteen languages a process speaks, from its locale variables.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tamberlyn::i18n {

// The Korean source language: every key is its text.
inline constexpr std::string_view kSourceLanguage = "ko";

// A value of the environment; none when the variable is not set (set but empty is "").
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// How a variable that is set but empty counts: the tray takes it as the answer (and so English);
// a terminal program passes over it to the next variable, as setlocale does.
enum class EmptyVariable { Counts, Skipped };

// A locale name ("de_DE.UTF-8", "zh_TW", "ko-KR", "C") to a language code: lower-cased (ASCII),
// '_' as '-', cut at '.' or '@'; a two-letter language of the fifteen maps to itself, "zh" to
// "zh-Hant" for tw, hk, mo or hant and to "zh-Hans" otherwise; anything else is "en".
[[nodiscard]] std::string language_of_locale(std::string_view locale);

// The first of LC_ALL, LC_MESSAGES and LANG that is set (per `empty`), as language_of_locale
// reads it; "en" when none is.
[[nodiscard]] std::string locale_language(const EnvLookup& env, EmptyVariable empty);
// The same over the process's environment.
[[nodiscard]] std::string process_locale_language(EmptyVariable empty);

}  // namespace tamberlyn::i18n
