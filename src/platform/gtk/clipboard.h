// The general pasteboard: GTK's CLIPBOARD selection. A secret is offered with the
// x-kde-passwordManagerHint target set to "secret", so clipboard managers leave it out of their
// history. Main thread only.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>

#include "common/bytes.h"

namespace tamberlyn::platform::gtk {

class SecretClipboard {
 public:
  SecretClipboard();
  ~SecretClipboard();
  SecretClipboard(const SecretClipboard&) = delete;
  SecretClipboard& operator=(const SecretClipboard&) = delete;

  // The clipboard's text now (ours or another program's); none when it holds none.
  [[nodiscard]] std::optional<SecretBytes> read_text();
  // Offers `text` as UTF-8 text marked as a secret.
  void write_secret_text(std::span<const std::uint8_t> text);
  // Empties the clipboard (and wipes what this process offered).
  void clear();

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace tamberlyn::platform::gtk
