// Where an AI connection's 32-byte credential lives: one keychain generic-password item per
// connection, read by the application and by the bridge processes.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "ai/messages.h"
#include "common/uuid.h"

namespace tamberlyn::ai {

inline constexpr std::string_view kAiConnectionKeychainService = "tamberlyn-ai-connection-v1";

// A keychain item's name.
struct KeychainEntry {
  std::string service;
  std::string account;

  bool operator==(const KeychainEntry&) const = default;
};

// A failed use of a connection's keychain item: always "permission denied" with the fixed text,
// whatever the keychain said, so that nothing about the item leaks to the caller.
struct AiKeychainError {
  std::errc kind = std::errc::permission_denied;
  std::string message{kAiConnectionKeychainMessage};
};

// Service "tamberlyn-ai-connection-v1", account the connection id in lower-case hyphenated
// form. Naming the item cannot fail here.
[[nodiscard]] KeychainEntry ai_connection_keychain_entry(const Uuid& connection_id);

}  // namespace tamberlyn::ai
