// The command line's messages in the terminal's language: the locale as a terminal program
// reads it (LC_ALL, LC_MESSAGES, LANG; an empty one passed over), English for a language
// without a catalog and for C and POSIX, Korean as written.
#pragma once

#include <string>
#include <string_view>

#include "i18n/translate.h"

namespace tamberlyn::cli {

// The language of this process's terminal, read once.
[[nodiscard]] const std::string& terminal_language();

// `text` (a key of cli/messages.h or messages.h) in the terminal's language.
[[nodiscard]] inline std::string_view say(std::string_view text) {
  return i18n::translate(terminal_language(), text);
}

// `text` in the terminal's language and a line feed, on standard error.
void say_error(std::string_view text);

}  // namespace tamberlyn::cli
