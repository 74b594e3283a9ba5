#include "app/core/env_commands.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/frame.h"
#include "app/core/status.h"
#include "common/json.h"
#include "common/unicode.h"
#include "records/env_import.h"
#include "vault/manager/manager.h"

namespace tamberlyn::commands {

namespace {

using vault::VaultError;
using vault::VaultManager;

// The vault a pick began on: the pending import is kept only for the same unlocked session.
struct EnvPickSnapshot {
  std::optional<Uuid> vault_id;
  std::uint64_t lock_epoch = 0;
};

const std::vector<OpenDialogFilter>& env_dialog_filters() {
  static const std::vector<OpenDialogFilter> kFilters = {
      {".env", {"env", "local", "development", "production", "test", "example", "*"}}};
  return kFilters;
}

std::expected<void, CommandError> env_access_check(VaultManager& manager) {
  if (auto gate = vault::check_vault_access_and_touch(manager); !gate) {
    return std::unexpected(CommandError(std::move(gate).error()));
  }
  return {};
}

// The second half of a pick: under the vault mutex again, the pending import replaced when the
// vault is still the one the pick began on.
std::expected<void, std::string> store_pending_env_import(const AppHandle& app, AppState& state,
                                                          const EnvPickSnapshot& snapshot,
                                                          SecretBytes text,
                                                          std::filesystem::path path) {
  return run_in_frame(app, state, [&](VaultManager& manager) -> std::expected<void, CommandError> {
    if (auto access = env_access_check(manager); !access) return access;
    if (build_vault_status(manager).vault_id != snapshot.vault_id ||
        manager.lock_epoch != snapshot.lock_epoch) {
      return std::unexpected(CommandError(VaultError(vault::VaultErrorKind::Locked)));
    }
    auto slot = state.env_import.lock();
    if (!slot) return std::unexpected(CommandError(VaultError::invalid_input(kEnvStateLockText)));
    drop_pending_env_import(**slot);
    // Built in place: a moved text would leave a short copy behind.
    PendingEnvImport& pending = (*slot)->emplace();
    pending.path = std::move(path);
    pending.text.assign(text.view());
    return {};
  });
}

SecretString env_preview_json(const records::EnvImportPreview& preview) {
  SecretString out;
  records::write_env_preview_json(preview, out);
  return out;
}

}  // namespace

CommandReply env_import_pick_command(CommandCall& call) {
  EnvPickSnapshot snapshot;
  auto first = run_in_frame(call.app, call.state,
                            [&](VaultManager& manager) -> std::expected<void, CommandError> {
                              if (auto access = env_access_check(manager); !access) return access;
                              snapshot.vault_id = build_vault_status(manager).vault_id;
                              snapshot.lock_epoch = manager.lock_epoch;
                              return {};
                            });
  if (!first) return std::unexpected(std::move(first).error());

  // No lock is held while the dialog is open.
  std::optional<PickedFile> picked = call.app.host().pick_file_to_open(env_dialog_filters());
  if (!picked) return SecretString("null");
  if (!picked->local_path) return std::unexpected(std::string(kEnvPathUnusableText));
  const std::filesystem::path& path = *picked->local_path;

  auto text = records::read_env_file(path);
  if (!text) return std::unexpected(command_error_text(std::move(text).error()));
  const records::EnvImportPreview preview =
      records::classify_env_entries(text->view(), records::default_env_group_name(path));
  const std::string path_text = unicode::decode_utf8_lossy(as_bytes(path.native()));

  if (auto stored = store_pending_env_import(call.app, call.state, snapshot, std::move(*text), path);
      !stored) {
    return std::unexpected(std::move(stored).error());
  }
  SecretString out("{\"path\":");
  json::append_string_literal(out, path_text);
  out.append(",\"preview\":");
  records::write_env_preview_json(preview, out);
  out.push_back('}');
  return out;
}

CommandReply env_import_preview_command(CommandCall& call, SecretBytes text,
                                        std::string_view group_name) {
  auto checked = run_in_frame(call.app, call.state, env_access_check);
  if (!checked) return std::unexpected(std::move(checked).error());
  if (text.size() > records::kMaxEnvFileBytes) {
    return std::unexpected(std::string(records::kEnvTooLargeText));
  }
  {
    // Pasted text ends any earlier pick.
    auto slot = call.state.env_import.lock();
    if (!slot) return std::unexpected(std::string(kEnvStateLockText));
    drop_pending_env_import(**slot);
  }
  return env_preview_json(records::classify_env_entries(text.view(), group_name));
}

CommandReply env_import_apply_command(CommandCall& call, std::optional<SecretBytes> given,
                                      std::string_view group_name,
                                      const std::optional<Uuid>& folder,
                                      const std::vector<std::string_view>& public_names,
                                      bool delete_original) {
  std::optional<PendingEnvImport> pending;
  {
    auto slot = call.state.env_import.lock();
    if (!slot) return std::unexpected(std::string(kEnvStateLockText));
    pending = std::move(**slot);
    // Wipes what the move left in place.
    drop_pending_env_import(**slot);
  }
  // Whatever the outcome, the pending import is gone after this call.
  struct DropPending {
    std::optional<PendingEnvImport>& slot;
    ~DropPending() { drop_pending_env_import(slot); }
  } drop{pending};

  if (!given && !pending) return std::unexpected(std::string(kEnvPickAgainText));
  const std::string_view text = given ? given->view() : std::string_view(pending->text);

  auto id = run_in_frame(call.app, call.state,
                         [&](VaultManager& manager) -> std::expected<Uuid, CommandError> {
                           if (auto access = env_access_check(manager); !access) {
                             return std::unexpected(std::move(access).error());
                           }
                           return as_command_result(records::apply_env_import(
                               manager, text, group_name, folder, public_names));
                         });
  if (!id) return std::unexpected(std::move(id).error());

  // The picked file itself is never removed: the warning tells the user to delete it.
  std::optional<std::string_view> warning;
  if (delete_original && !given && pending) {
    const records::ParsedEnvText reparsed = records::parse_env_text(pending->text);
    warning = reparsed.skipped_lines > 0 ? kEnvUnparsedLinesWarning : kEnvOriginalKeptWarning;
  }
  SecretString out("{\"record_id\":");
  json::append_string_literal(out, id->to_string());
  out.append(",\"warning\":");
  if (warning) {
    json::append_string_literal(out, *warning);
  } else {
    out.append("null");
  }
  out.push_back('}');
  return out;
}

}  // namespace tamberlyn::commands
