// The keychain: generic-password items named by a service and an account, holding a secret of
// bytes. One interface with three operations; the program uses the Secret Service
// implementation (secret_service_keychain.h), tests an in-memory double.
//
// There is no fallback to files: when no keychain answers, every operation reports
// Unavailable. Implementations do not read their own writes back; callers that must be sure a
// write landed read it back and compare.
//
// Thread safety: implementations may be called from any thread; the Secret Service one (and the
// in-memory double) serialise their calls with a mutex of their own, so a slow keychain blocks
// other callers for up to its timeout.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/bytes.h"

namespace tamberlyn::platform {

enum class KeychainErrorKind {
  // No keychain to talk to: no session bus, no Secret Service, a locked collection that was
  // not unlocked, or no answer in time.
  Unavailable,
  // The keychain answered with an error, or the item could not be named.
  Failed,
};

struct [[nodiscard]] KeychainError {
  KeychainErrorKind kind = KeychainErrorKind::Failed;
  std::string message;  // for diagnostics; never holds a secret
  // Unavailable because the collection holding the item (or meant to) is locked: the person
  // can unlock it. A lookup in a locked collection finds nothing; it is not a missing item.
  bool locked = false;
};

class Keychain {
 public:
  virtual ~Keychain() = default;

  // The item's secret, or nullopt when there is no such item.
  [[nodiscard]] virtual std::expected<std::optional<SecretBytes>, KeychainError> read_item(
      std::string_view service, std::string_view account) = 0;

  // Creates the item or replaces its secret.
  [[nodiscard]] virtual std::expected<void, KeychainError> store_item(
      std::string_view service, std::string_view account, std::span<const std::uint8_t> secret) = 0;

  // True when an item was deleted, false when there was none.
  [[nodiscard]] virtual std::expected<bool, KeychainError> delete_item(
      std::string_view service, std::string_view account) = 0;
};

}  // namespace tamberlyn::platform
