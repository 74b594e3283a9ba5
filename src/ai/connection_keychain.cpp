#include "ai/connection_keychain.h"

namespace tamberlyn::ai {

KeychainEntry ai_connection_keychain_entry(const Uuid& connection_id) {
  return KeychainEntry{std::string(kAiConnectionKeychainService), connection_id.to_string()};
}

}  // namespace tamberlyn::ai
