// Copying one field's value to the pasteboard: a text field as a plain string, an image field as
// an image, both marked as a secret. What was written is tracked (fingerprint, generation,
// deadline) and its clear scheduled on the expiry worker, which empties the pasteboard after
// the delay if it still holds the copy.
#pragma once

#include <string_view>

#include "commands/dispatch.h"

namespace tamberlyn::commands {

inline constexpr std::string_view kImageTypeMissingText = "이미지 형식 정보가 없습니다";
inline constexpr std::string_view kImageCopyFailedText = "이미지 클립보드 쓰기에 실패했습니다";
inline constexpr std::string_view kTextCopyNotTextText = "텍스트 정보가 아닙니다";
inline constexpr std::string_view kTextCopyFailedText = "클립보드 쓰기에 실패했습니다";
inline constexpr std::string_view kClipboardTrackerFailedText =
    "클립보드 보호 상태를 가져오지 못했습니다";
inline constexpr std::string_view kClipboardExpiryUnavailableText =
    "클립보드 만료 worker를 사용할 수 없습니다";

// The next copy generation after `generation`: never 0.
[[nodiscard]] constexpr std::uint64_t next_clipboard_generation(std::uint64_t generation) noexcept {
  return generation == UINT64_MAX ? 1 : generation + 1;
}

CommandReply copy_secret_command(CommandCall& call, const Uuid& handle);

}  // namespace tamberlyn::commands
