#include "ai_bridge/commands.h"

#include <algorithm>
#include <system_error>

#include "ai/access/ai_grants.h"
#include "ai_bridge/embedded.h"
#include "common/bytes.h"
#include "common/json.h"
#include "common/unicode.h"
#include "vault/manager/manager.h"

namespace tamberlyn::ai_bridge_install {

std::expected<void, vault::VaultError> check_prepare_ai_bridge(vault::VaultManager& manager,
                                                               const Uuid& id) {
  if (auto gate = vault::check_vault_access_and_touch(manager); !gate) {
    return std::unexpected(gate.error());
  }
  auto connections = vault::list_device_ai_connections(manager);
  if (!connections) return std::unexpected(connections.error());
  const bool known = std::any_of(connections->begin(), connections->end(),
                                 [&](const vault::AiConnectionSummary& c) { return c.id == id; });
  if (!known) return std::unexpected(vault::VaultError::invalid_input(kUnknownConnectionMessage));
  return {};
}

std::expected<std::string, vault::VaultError> prepare_ai_bridge_answer(
    std::expected<std::filesystem::path, vault::VaultError> installed) {
  if (!installed) return std::unexpected(std::move(installed.error()));
  const std::string& path = installed->native();
  if (!unicode::is_valid_utf8(path)) {
    return std::unexpected(vault::VaultError::invalid_input(kBridgePathNotTextMessage));
  }
  SecretString out;
  json::append_string_literal(out, path);
  return std::string(out.data(), out.size());
}

std::expected<std::string, vault::VaultError> finish_prepare_ai_bridge() {
  return prepare_ai_bridge_answer(install_ai_bridge());
}

std::string agent_entrypoint_answer(const std::optional<std::filesystem::path>& exe) {
  const std::string text = exe ? unicode::decode_utf8_lossy(as_bytes(exe->native())) : "";
  json::Writer w;
  w.begin_object();
  w.key("executable");
  w.string(text);
  w.end_object();
  const SecretString out = w.take();
  return std::string(out.data(), out.size());
}

std::string agent_entrypoint() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return agent_entrypoint_answer(ec ? std::nullopt : std::optional(exe));
}

}  // namespace tamberlyn::ai_bridge_install
