// The keychain over the Secret Service (libsecret, D-Bus): one schema with the attributes
// `service` and `account`, secrets stored as binary values in the default collection, read
// back as raw bytes whatever content type they were stored with (items made by other tools,
// `secret-tool store` included, are plain UTF-8 bytes and read as such).
//
// No fallback to files: libsecret's local-file backend is never used, and without a session
// bus (no DBUS_SESSION_BUS_ADDRESS and no $XDG_RUNTIME_DIR/bus) every operation answers
// Unavailable at once instead of letting D-Bus start a bus of its own. Each call is bounded by
// a timeout, after which it is cancelled and answers Unavailable.
//
// Thread-safe: calls are serialised by an internal mutex. Note that on Linux any process of
// the same user may read these items.
#pragma once

#include <chrono>
#include <mutex>

#include "platform/keychain.h"

namespace tamberlyn::platform {

class SecretServiceKeychain final : public Keychain {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeout{30'000};

  explicit SecretServiceKeychain(std::chrono::milliseconds timeout = kDefaultTimeout);

  std::expected<std::optional<SecretBytes>, KeychainError> read_item(
      std::string_view service, std::string_view account) override;
  std::expected<void, KeychainError> store_item(std::string_view service, std::string_view account,
                                                std::span<const std::uint8_t> secret) override;
  std::expected<bool, KeychainError> delete_item(std::string_view service,
                                                 std::string_view account) override;

 private:
  std::chrono::milliseconds timeout_;
  std::mutex mutex_;
};

// True when a session bus address can be found without starting one: a non-empty
// DBUS_SESSION_BUS_ADDRESS, or the user's socket at $XDG_RUNTIME_DIR/bus.
bool session_bus_reachable();

}  // namespace tamberlyn::platform
