// The page commands of the bridge installer. The dispatcher runs the first part of
// prepare_ai_bridge inside the command frame and the second after the frame has released the
// vault mutex; agent_entrypoint needs neither frame nor unlocked vault.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ai_bridge_install/messages.h"
#include "common/uuid.h"
#include "vault/model/error.h"

namespace tamberlyn::vault {
struct VaultManager;
}  // namespace tamberlyn::vault

namespace tamberlyn::ai_bridge_install {

// prepare_ai_bridge, inside the frame: the vault access check (which records activity), then
// `id` must be one of this device's connections. Requires the vault mutex.
[[nodiscard]] std::expected<void, vault::VaultError> check_prepare_ai_bridge(
    vault::VaultManager& manager, const Uuid& id);

// prepare_ai_bridge, after the frame: installs the bridge and answers the JSON string of its
// path (compact JSON text), or the installer's vault error.
[[nodiscard]] std::expected<std::string, vault::VaultError> finish_prepare_ai_bridge();

// The answer for an install's outcome: the path as a JSON string, refused when the path is not
// valid UTF-8.
[[nodiscard]] std::expected<std::string, vault::VaultError> prepare_ai_bridge_answer(
    std::expected<std::filesystem::path, vault::VaultError> installed);

// agent_entrypoint: {"executable": the running executable's path} as compact JSON text,
// invalid UTF-8 replaced, "" when the path cannot be determined.
[[nodiscard]] std::string agent_entrypoint();
[[nodiscard]] std::string agent_entrypoint_answer(const std::optional<std::filesystem::path>& exe);

}  // namespace tamberlyn::ai_bridge_install
