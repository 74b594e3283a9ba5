#include "app/core/status.h"

#include <utility>

#include "app/core/frame.h"
#include "app/core/state.h"
#include "vault/manager/manager.h"

namespace tamberlyn::commands {

std::expected<SecretString, std::string> vault_status(const AppHandle& app, AppState& state) {
  {
    auto stored = state.storage_error.lock();
    // A poisoned slot cannot tell whether the storage opened: refuse rather than guess.
    if (!stored) return std::unexpected(std::string(kVaultPoisonedText));
    if (**stored) return std::unexpected(command_error_text(***stored));
  }
  auto status = run_in_frame(
      app, state, [](vault::VaultManager& manager) -> std::expected<VaultStatus, CommandError> {
        return build_vault_status(manager);
      });
  if (!status) return std::unexpected(std::move(status).error());
  return serialize_vault_status(*status);
}

}  // namespace tamberlyn::commands
