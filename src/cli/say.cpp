#include "cli/say.h"

#include <cstdio>

#include "i18n/language.h"

namespace tamberlyn::cli {

const std::string& terminal_language() {
  static const std::string language = i18n::process_locale_language(i18n::EmptyVariable::Skipped);
  return language;
}

void say_error(std::string_view text) {
  std::string line(say(text));
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace tamberlyn::cli
