#include "app/core/project_commands.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ai/manager/approvals.h"
#include "app/core/frame.h"
#include "app/core/lock.h"
#include "platform/data_dirs.h"
#include "relay/execution/context.h"
#include "relay/project/grants.h"
#include "relay/project/state.h"
#include "vault/manager/manager.h"

namespace tamberlyn::commands {

namespace {

using vault::VaultManager;

// The frame with the access check and, for a grant, the connection's; the lock epoch the frame
// found is noted.
std::expected<void, std::string> checked_frame(CommandCall& call,
                                               const std::optional<Uuid>& connection_id,
                                               std::uint64_t* noted_epoch = nullptr) {
  return run_in_frame(
      call.app, call.state, [&](VaultManager& manager) -> std::expected<void, CommandError> {
        if (noted_epoch != nullptr) *noted_epoch = manager.lock_epoch;
        if (auto gate = vault::check_vault_access_and_touch(manager); !gate) {
          return std::unexpected(CommandError(std::move(gate).error()));
        }
        if (connection_id) {
          if (auto bound = relay::project::require_ai_connection(manager, *connection_id);
              !bound) {
            return std::unexpected(CommandError(std::move(bound).error()));
          }
        }
        return {};
      });
}

// The checked frame, then the relay's own context; an error string when either fails.
std::expected<std::shared_ptr<relay::RelayContext>, std::string> project_frame(
    CommandCall& call, const std::optional<Uuid>& connection_id) {
  if (auto checked = checked_frame(call, connection_id); !checked) {
    return std::unexpected(std::move(checked).error());
  }
  std::shared_ptr<RelayPort> app_relay = call.state.relay_context();
  std::shared_ptr<relay::RelayContext> execution = app_relay ? app_relay->execution() : nullptr;
  if (!execution || !execution->project_state) {
    return std::unexpected(std::string(ai::kRelayUnavailableMessage));
  }
  return execution;
}

}  // namespace

CommandReply project_access_command(CommandCall& call) {
  auto execution = project_frame(call, std::nullopt);
  if (!execution) return std::unexpected(std::move(execution).error());
  const std::vector<relay::tool::ProjectGrant> grants = relay::project::list_project_grants(
      *call.state.vault, *(*execution)->project_state, lock_clean_up_of(call.app, call.state));
  return relay::project::write_grant_views(grants);
}

CommandReply allow_project_command(CommandCall& call, const Uuid& connection_id, bool write,
                                   bool run) {
  std::uint64_t noted_epoch = 0;
  if (auto checked = checked_frame(call, connection_id, &noted_epoch); !checked) {
    return std::unexpected(std::move(checked).error());
  }

  // No lock is held while the user chooses; the lock epoch catches a lock meanwhile.
  const std::optional<std::filesystem::path> chosen = call.app.host().pick_folder();
  if (!chosen) return SecretString("null");
  if (chosen->empty() || !chosen->is_absolute()) {
    return std::unexpected(std::string(kFolderPathUnusable));
  }

  auto execution = project_frame(call, connection_id);
  if (!execution) return std::unexpected(std::move(execution).error());
  // The application's data folder (where the vault folder and the broker's runtime live) is
  // never a project, nor a folder that holds it.
  const std::vector<std::filesystem::path> app_data = {call.state.vault_dir.parent_path()};
  std::optional<std::filesystem::path> home;
  if (auto from_env = platform::DirsEnvironment::from_process().home) home = *from_env;
  auto granted = relay::project::grant_project_access(
      *call.state.vault, *(*execution)->project_state, lock_clean_up_of(call.app, call.state),
      connection_id, chosen->native(), write, run, noted_epoch, app_data, home);
  if (!granted) return std::unexpected(command_error_text(std::move(granted).error()));
  return relay::project::write_grant_view(*granted);
}

CommandReply revoke_project_command(CommandCall& call, const Uuid& id, bool dry_run) {
  auto execution = project_frame(call, std::nullopt);
  if (!execution) return std::unexpected(std::move(execution).error());
  if (auto app_relay = call.state.relay_context()) {
    revoke_matching_project_grants(*app_relay, id, std::nullopt,
                                   dry_run ? KeepGrants::Yes : KeepGrants::No);
  }
  return SecretString("null");
}

}  // namespace tamberlyn::commands
