#include "app/core/vault_lifecycle.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <unordered_set>
#include <utility>

#include "ai/access/ai_grants.h"
#include "app/core/frame.h"
#include "app/core/lock.h"
#include "app/core/status.h"
#include "common/fs.h"
#include "common/result.h"
#include "common/unicode.h"
#include "pair/pending_store.h"
#include "vault/backup/backup.h"
#include "vault/backup/snapshot.h"
#include "vault/file/attachment.h"
#include "vault/file/password_policy.h"
#include "vault/file/vault_crypto.h"
#include "vault/manager/device_unlock.h"
#include "vault/manager/manager.h"
#include "vault/manager/save.h"
#include "vault/manager/search.h"
#include "vault/manager/security_journal.h"
#include "vault/manager/unlock.h"
#include "vault/model/audit_log.h"

namespace tamberlyn::commands {

namespace {

using vault::VaultError;
using vault::VaultErrorKind;
using vault::VaultManager;

std::unexpected<VaultError> refuse(std::string_view detail) {
  return std::unexpected(VaultError::invalid_input(detail));
}

// A loaded vault file, or a regular file at vault.tmbl (links followed) that failed to load.
bool vault_exists(const VaultManager& manager) {
  if (manager.envelope) return true;
  auto st = fs::stat_path(manager.storage.vault_path, fs::Follow::Yes);
  return st && S_ISREG(st->st_mode);
}

// Drops the document's texts and keys when the scope ends, whatever was moved out of it.
class DocumentRelease {
 public:
  explicit DocumentRelease(vault::VaultDocument& document) noexcept : document_(document) {}
  DocumentRelease(const DocumentRelease&) = delete;
  DocumentRelease& operator=(const DocumentRelease&) = delete;
  ~DocumentRelease() { vault::drop_vault_document(document_); }

 private:
  vault::VaultDocument& document_;
};

// The type of an entry of the directory, not following a link; none when it does not exist.
std::expected<std::optional<mode_t>, VaultError> entry_type(int dir_fd, const std::string& name) {
  auto st = fs::stat_at(dir_fd, name, fs::Follow::No);
  if (st) return st->st_mode & S_IFMT;
  if (st.error().is_not_found()) return std::optional<mode_t>();
  return std::unexpected(VaultError::storage_errno(st.error().err, std::string("stat ") + name));
}

std::expected<void, VaultError> remove_vault_file(const vault::VaultStorage& storage) {
  const std::string name(vault::kVaultFileName);
  const auto type = TMBL_TRY(entry_type(storage.dir_fd.get(), name));
  if (!type) return {};
  if (*type == S_IFLNK) return std::unexpected(VaultError(VaultErrorKind::UnsafePath));
  if (auto removed = fs::unlink_at(storage.dir_fd.get(), name); !removed) {
    return std::unexpected(VaultError::from_fs(removed.error()));
  }
  return {};
}

// Every regular file in `backups` goes; a link to a regular file is refused; directories (the
// restore snapshots, removed separately) and other entries stay, and so does `backups` itself.
std::expected<void, VaultError> empty_backups_directory(const vault::VaultStorage& storage) {
  const std::string name(vault::kBackupsDirName);
  const auto type = TMBL_TRY(entry_type(storage.dir_fd.get(), name));
  if (!type) return {};
  if (*type == S_IFLNK) return std::unexpected(VaultError(VaultErrorKind::UnsafePath));
  if (*type != S_IFDIR) return {};
  auto dir = fs::open_directory_at(storage.dir_fd.get(), name);
  if (!dir) return std::unexpected(VaultError::from_fs(dir.error()));
  auto entries = fs::list_directory_at(dir->get());
  if (!entries) return std::unexpected(VaultError::from_fs(entries.error()));
  for (const fs::DirectoryEntry& entry : *entries) {
    if (entry.type == fs::FileType::Symlink) {
      if (auto target = fs::stat_at(dir->get(), entry.name, fs::Follow::Yes);
          target && S_ISREG(target->st_mode)) {
        return std::unexpected(VaultError(VaultErrorKind::UnsafePath));
      }
      continue;
    }
    if (entry.type != fs::FileType::Regular) continue;
    if (auto removed = fs::unlink_at(dir->get(), entry.name); !removed) {
      return std::unexpected(VaultError::from_fs(removed.error()));
    }
  }
  if (auto synced = fs::fsync_directory(dir->get()); !synced) {
    return std::unexpected(VaultError::from_fs(synced.error()));
  }
  return {};
}

// The ChatGPT tunnel of the first approved tunnel connection of this device, started again in
// a frame of its own; whatever it answers is dropped.
void restart_chatgpt_tunnel(const AppHandle& app, AppState& state) {
  (void)run_in_frame(app, state, [&](VaultManager& manager) -> std::expected<void, CommandError> {
    auto connections = vault::list_device_ai_connections(manager);
    if (!connections) return std::unexpected(CommandError(std::move(connections).error()));
    for (const vault::AiConnectionSummary& connection : *connections) {
      if (!connection.host || connection.host->kind != kChatgptTunnelHostKind ||
          connection.approval != vault::ConnectionApproval::Approved) {
        continue;
      }
      auto slot = state.chatgpt_tunnel.lock();
      const auto& start = state.unlock_follow_ups.start_chatgpt_tunnel_runtime;
      if (slot && start) start(**slot, connection.id);
      break;
    }
    return {};
  });
}

// What a successful unlock starts once the vault mutex is released.
void after_unlock(const AppHandle& app, AppState& state) {
  signal_connection_waiters(state.connection_waiters);
  if (state.unlock_follow_ups.refresh_ai_bridge) state.unlock_follow_ups.refresh_ai_bridge(app, state);
  if (!state.quitting.load()) restart_chatgpt_tunnel(app, state);
}

CommandReply status_reply(std::expected<VaultStatus, std::string> status) {
  if (!status) return std::unexpected(std::move(status).error());
  return serialize_vault_status(*status);
}

}  // namespace

vault::VaultDocument new_vault_document(std::string display_name, std::uint64_t now_ms) {
  vault::VaultDocument document;
  document.format_version = vault::kVaultDocumentFormatVersion;
  document.epoch = 1;
  document.display_name = std::move(display_name);
  document.created_at_ms = now_ms;
  vault::VaultFolder folder;
  folder.id = Uuid::v4();
  folder.name = std::string(kFirstFolderName);
  folder.updated_at_ms = now_ms;
  document.folders.push_back(std::move(folder));
  document.settings.auto_lock_seconds = kNewVaultAutoLockSeconds;
  document.settings.all_items_sort = std::string(vault::default_all_items_sort());
  document.settings.ui_language = std::string(vault::default_ui_language());
  document.settings.ai_auto_approve = false;
  document.settings.new_fields_ai_enabled = false;
  return document;
}

std::expected<void, VaultError> create_new_vault(VaultManager& manager,
                                                 std::span<const std::uint8_t> password,
                                                 std::string_view display_name) {
  if (vault_exists(manager)) return refuse(kVaultExistsDetail);
  if (display_name.size() > kMaxDisplayNameBytes ||
      unicode::trim_white_space(display_name).empty()) {
    return refuse(kDisplayNameDetail);
  }
  TMBL_TRY_VOID(vault::check_master_password_strength(password));

  // Kept untrimmed: the name is the user's.
  vault::VaultDocument document =
      new_vault_document(std::string(display_name), manager.wall_clock->now_ms());
  DocumentRelease release_document(document);
  TMBL_TRY_VOID(vault::append_audit_event(document, vault::AuditActorKind::User,
                                          vault::AuditAction::Create, kVaultAuditTarget, "ok",
                                          *manager.wall_clock));
  vault::VaultEnvelope envelope =
      TMBL_TRY(vault::create_vault_envelope(password, document, manager.kdf_policy,
                                          manager.storage.dir));
  // The sealed vault must open again before anything is written.
  vault::VaultSession opened = TMBL_TRY(vault::unlock_envelope_with_password(
      envelope, password, manager.kdf_policy, vault::AttachmentFileCheck::Check));
  vault::VaultSessionRelease release_opened(opened);
  TMBL_TRY_VOID(vault::save_new_vault(manager, envelope, opened.document));

  const auto now = manager.monotonic_clock->now();
  manager.auto_lock_after = std::chrono::seconds(opened.document.settings.auto_lock_seconds);
  if (manager.session) vault::release_vault_session(*manager.session);
  vault::clear_search_session(manager);
  vault::drop_search_index_entries(manager.search_index);
  manager.search_index = vault::build_search_index(opened.document.records);
  manager.session = std::move(opened);
  manager.envelope = std::move(envelope);
  manager.envelope_stale = false;
  manager.unlocked_at = now;
  manager.last_activity_at = now;
  return {};
}

std::expected<void, VaultError> destroy_stored_vault(VaultManager& manager,
                                                     platform::Keychain& keychain,
                                                     std::span<const std::uint8_t> password) {
  TMBL_TRY_VOID(vault::require_unlocked_vault(manager, manager.monotonic_clock->now()));
  if (!manager.envelope) return std::unexpected(VaultError(VaultErrorKind::InvalidFormat));
  {
    // The throttle is neither asked nor counted: the vault is open already.
    auto opened = vault::unlock_envelope_with_password(*manager.envelope, password,
                                                       manager.kdf_policy,
                                                       vault::AttachmentFileCheck::Check);
    if (!opened) {
      (void)vault::append_security_journal_event(manager.journal, kDestroyJournalCategory,
                                                 vault::vault_error_code(
                                                     VaultErrorKind::AuthenticationFailed));
      return std::unexpected(VaultError(VaultErrorKind::AuthenticationFailed));
    }
    vault::release_vault_session(*opened);
  }
  const Uuid vault_id = manager.envelope->vault_id;
  TMBL_TRY_VOID(vault::delete_device_unlock_credential(manager, keychain));

  // Closed in memory first, without an audit entry: the log goes with the file.
  vault::end_vault_session(manager);
  manager.envelope.reset();
  manager.envelope_stale = false;
  manager.unlocked_at.reset();
  manager.agent_activity_at.reset();

  const vault::VaultStorage& storage = manager.storage;
  TMBL_TRY_VOID(vault::remove_restore_snapshots(storage.dir, vault::SnapshotRemoval::CheckOnly));
  TMBL_TRY_VOID(remove_vault_file(storage));
  TMBL_TRY_VOID(empty_backups_directory(storage));
  TMBL_TRY_VOID(vault::remove_restore_snapshots(storage.dir, vault::SnapshotRemoval::Remove));
  TMBL_TRY_VOID(vault::remove_unlisted_attachment_files(storage.dir, {}));
  pair::remove_pending_resolution(storage);
  if (auto synced = fs::fsync_directory(storage.dir_fd.get()); !synced) {
    return std::unexpected(VaultError::from_fs(synced.error()));
  }

  auto removed = manager.anchor_store->remove(vault_id);
  (void)vault::append_security_journal_event(manager.journal, kDestroyJournalCategory,
                                             removed ? std::string_view("ok")
                                                     : kAnchorRemoveFailedResult);
  return removed;
}

CommandReply initialize_vault_command(CommandCall& call, SecretBytes password,
                                      std::string_view display_name) {
  return status_reply(run_in_frame(
      call.app, call.state,
      [&](VaultManager& manager) -> std::expected<VaultStatus, CommandError> {
        if (auto created = create_new_vault(manager, password.span(), display_name); !created) {
          return std::unexpected(CommandError(std::move(created).error()));
        }
        return build_vault_status(manager);
      }));
}

CommandReply unlock_vault_command(CommandCall& call, SecretBytes password) {
  const AppHandle& app = call.app;
  AppState& state = call.state;
  auto status = run_in_frame(
      app, state, [&](VaultManager& manager) -> std::expected<VaultStatus, CommandError> {
        // A locked screen refuses before the password is looked at, so nothing is counted.
        if (!app.os_session().session_unlocked()) {
          return std::unexpected(CommandError(VaultError(VaultErrorKind::Locked)));
        }
        // A credential used by hand in this login session does not open the vault by itself
        // again until the next one.
        auto upkeep = state.login_session ? vault::refresh_device_unlock_credential(
                                                manager, *state.keychain, *state.login_session)
                                          : vault::delete_device_unlock_credential(
                                                manager, *state.keychain);
        if (!upkeep) return std::unexpected(CommandError(std::move(upkeep).error()));
        if (!manager.session) {
          if (auto unlocked = vault::unlock_vault_with_password(manager, std::move(password));
              !unlocked) {
            return std::unexpected(CommandError(std::move(unlocked).error()));
          }
        }
        return build_vault_status(manager);
      });
  if (!status) return std::unexpected(std::move(status).error());
  after_unlock(app, state);
  return serialize_vault_status(*status);
}

CommandReply destroy_vault_command(CommandCall& call, SecretBytes password) {
  const AppHandle& app = call.app;
  AppState& state = call.state;

  // No quitting check before the mutex and no session guard: the page's last step of a removal
  // must not be cut short between the password check and the files.
  const vault::FinishVaultLock finish = lock_clean_up_of(app, state);
  auto locked = vault::LockedVault::lock(*state.vault, finish);
  if (!locked) return std::unexpected(std::string(kVaultPoisonedText));
  if (state.quitting.load()) return std::unexpected(std::string(kQuittingText));
  VaultManager& manager = **locked;
  if (auto destroyed = destroy_stored_vault(manager, *state.keychain, password.span());
      !destroyed) {
    (void)vault::append_security_journal_event(manager.journal, kDestroyJournalCategory,
                                               vault::vault_error_code(destroyed.error()));
    // The status still applies the idle lock; the frame's end cleans up when the epoch moved.
    (void)build_vault_status(manager);
    return std::unexpected(vault::format_vault_error_json(destroyed.error()));
  }
  const VaultStatus status = build_vault_status(manager);
  const std::uint64_t epoch_after = manager.lock_epoch;
  const bool epoch_moved = epoch_after != locked->noted_epoch();
  locked->finish();
  // The page hears tamberlyn://vault-locked whatever it thought the state was.
  if (!epoch_moved) finish_vault_lock(app, state, epoch_after);
  return serialize_vault_status(status);
}

}  // namespace tamberlyn::commands
