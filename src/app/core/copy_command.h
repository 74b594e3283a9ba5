// Copying one field's value to the pasteboard: a text field as a plain string, an image field as
// an image, both marked as a secret. What was written is tracked (fingerprint, generation,
// deadline) and its clear scheduled on the expiry worker, which empties the pasteboard after
// the delay if it still holds the copy.
#pragma once

#include <string_view>

#include "app/core/command.h"
#include "app/core/messages.h"

namespace tamberlyn::commands {

// The next copy generation after `generation`: never 0.
[[nodiscard]] constexpr std::uint64_t next_clipboard_generation(std::uint64_t generation) noexcept {
  return generation == UINT64_MAX ? 1 : generation + 1;
}

CommandReply copy_secret_command(CommandCall& call, const Uuid& handle);

}  // namespace tamberlyn::commands
