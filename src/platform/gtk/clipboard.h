// The general pasteboard: GTK's CLIPBOARD selection. A secret is offered with the
// x-kde-passwordManagerHint target set to "secret", so clipboard managers leave it out of their
// history. Main thread only.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "common/bytes.h"

namespace tamberlyn::platform::gtk {

inline constexpr const char* kPasswordHintTarget = "x-kde-passwordManagerHint";

class SecretClipboard {
 public:
  SecretClipboard();
  ~SecretClipboard();
  SecretClipboard(const SecretClipboard&) = delete;
  SecretClipboard& operator=(const SecretClipboard&) = delete;

  // The clipboard's text now (ours or another program's); none when it holds none.
  [[nodiscard]] std::optional<SecretBytes> read_text();
  // Offers `text` as UTF-8 text marked as a secret; false when the selection was not taken.
  [[nodiscard]] bool write_secret_text(std::span<const std::uint8_t> text);
  // Offers the RGBA pixels (straight alpha, rows of 4 * width bytes) as an image in every
  // format GTK can write, marked as a secret; false when the selection was not taken or the
  // sizes disagree.
  [[nodiscard]] bool write_secret_image(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                        std::uint32_t height);
  // Empties the clipboard (and wipes what this process offered).
  void clear();

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace tamberlyn::platform::gtk
