// Reading the master password from the controlling terminal (/dev/tty) with echo off, so it
// never comes from standard input, an argument or the environment and is never shown.
#pragma once

#include <expected>
#include <string_view>

#include "common/bytes.h"

namespace tamberlyn::cli {

// Why no password was read. The reason is not shown to the person; it helps the tests.
enum class PromptFailure {
  NoTerminal,    // /dev/tty could not be opened, or its attributes read or set
  ReadFailed,    // reading the terminal failed
  InvalidUtf8,   // the line is not valid UTF-8
};

// Writes `prompt` to standard error, reads one line from /dev/tty with echo switched off (up to a
// line feed or the end of input, reads interrupted by a signal retried), puts the terminal's
// attributes back and ends the prompt's line on standard error, whatever the read gave (a signal
// that ends the process at the prompt puts the attributes back before it ends it; one that stops
// it puts them back while it is stopped and switches echo off again when it continues). The
// text comes without its trailing line feeds and carriage returns and may be empty. Everything
// read is held in wiping buffers.
[[nodiscard]] std::expected<SecretBytes, PromptFailure> prompt_master_password(
    std::string_view prompt);

}  // namespace tamberlyn::cli
