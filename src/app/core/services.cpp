#include "app/core/services.h"

#include <utility>

#include "common/crypto.h"

namespace tamberlyn::commands {

RelayPort::~RelayPort() = default;
BrokerPort::~BrokerPort() = default;
SecurePasteboard::~SecurePasteboard() = default;

std::expected<void, std::string> rotate_broker_session(BrokerPort& broker,
                                                       std::uint64_t lock_epoch) {
  auto replaced = broker.replace_session_token(lock_epoch);
  broker.reset_rate_window();
  return replaced;
}

std::expected<std::optional<SecretBytes>, std::string> ProcessPasteboard::read_text() {
  if (!text_) return std::optional<SecretBytes>();
  return std::optional<SecretBytes>(text_->clone());
}

std::expected<void, std::string> ProcessPasteboard::write_text(std::span<const std::uint8_t> text) {
  image_.reset();
  text_.emplace(text);
  return {};
}

std::expected<void, std::string> ProcessPasteboard::write_image(std::span<const std::uint8_t> rgba,
                                                                std::uint32_t width,
                                                                std::uint32_t height) {
  if (rgba.size() != static_cast<std::uint64_t>(width) * height * 4) {
    return std::unexpected(std::string("image size"));
  }
  text_.reset();
  image_.emplace(rgba);
  return {};
}

std::expected<void, std::string> ProcessPasteboard::clear() {
  text_.reset();
  image_.reset();
  return {};
}

Digest32 fingerprint_clipboard_value(ClipboardKind kind, std::optional<ImageSize> size,
                                     std::span<const std::uint8_t> content) {
  crypto::Sha256 hash;
  hash.update(kind == ClipboardKind::Text ? std::string_view("tamberlyn/clipboard/text/v1")
                                          : std::string_view("tamberlyn/clipboard/image/v1"));
  auto put_le = [&hash](std::uint64_t v, int bytes) {
    std::uint8_t out[8];
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
    hash.update(std::span<const std::uint8_t>(out, static_cast<std::size_t>(bytes)));
  };
  if (kind == ClipboardKind::Image && size) {
    put_le(size->width, 4);
    put_le(size->height, 4);
  }
  put_le(content.size(), 8);
  hash.update(content);
  return hash.finish();
}

// Short tokens live inside the string object, where the allocator's wipe does not reach; a
// node taken out of its container may be written.
void UiSecurityState::clear_grants() noexcept {
  while (!grants.empty()) {
    auto node = grants.extract(grants.begin());
    secure_wipe(node.key().data(), node.key().size());
  }
}

void UiSecurityState::clear_used_tokens() noexcept {
  while (!used_tokens.empty()) {
    auto node = used_tokens.extract(used_tokens.begin());
    secure_wipe(node.value().data(), node.value().size());
  }
}

void UiSecurityState::clear() noexcept {
  clear_grants();
  clear_used_tokens();
}

void drop_pending_env_import(std::optional<PendingEnvImport>& slot) noexcept {
  if (!slot) return;
  // The whole capacity: a short text lives inside the string, and a moved-from one may still
  // hold its bytes there.
  secure_wipe(slot->text.data(), slot->text.capacity());
  slot->text.clear();
  slot->text.shrink_to_fit();
  slot.reset();
}

}  // namespace tamberlyn::commands
