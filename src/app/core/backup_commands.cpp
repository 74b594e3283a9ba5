#include "app/core/backup_commands.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <type_traits>
#include <utility>

#include "app/core/frame.h"
#include "app/core/state.h"
#include "common/json.h"
#include "common/result.h"
#include "common/unicode.h"
#include "vault/backup/backup.h"
#include "vault/backup/restore.h"
#include "vault/file/envelope.h"
#include "vault/file/file_ops.h"
#include "vault/file/storage.h"
#include "vault/file/vault_crypto.h"
#include "vault/manager/anchor.h"
#include "vault/manager/audit_queue.h"
#include "vault/manager/device_unlock.h"
#include "vault/manager/manager.h"
#include "vault/manager/save.h"
#include "vault/manager/search.h"
#include "vault/manager/unlock_throttle.h"
#include "vault/model/audit_log.h"

namespace tamberlyn::commands {

using vault::AuditAction;
using vault::AuditActorKind;
using vault::VaultEnvelope;
using vault::VaultError;
using vault::VaultErrorKind;
using vault::VaultManager;
using vault::VaultSession;

namespace {

std::unexpected<VaultError> fail(VaultErrorKind kind) { return std::unexpected(VaultError(kind)); }

// The page's text as a path, byte for byte; the storage's path check judges it.
std::filesystem::path page_path(std::string_view text) { return std::filesystem::path(text); }

// Whether this device holds no vault: none loaded, none open, no vault.tmbl on disk.
bool storage_is_empty(const VaultManager& manager) {
  if (manager.envelope || manager.session) return false;
  auto st =
      fs::stat_at(manager.storage.dir_fd.get(), std::string(vault::kVaultFileName), fs::Follow::No);
  return !(st && S_ISREG(st->st_mode));
}

void note_activity(VaultManager& manager) {
  manager.last_activity_at = manager.monotonic_clock->now();
}

// The open session's end state after a command opened it: idle lock from its settings, activity
// now.
void settle_opened_session(VaultManager& manager) {
  if (!manager.session) return;
  manager.auto_lock_after =
      std::chrono::seconds(manager.session->document.settings.auto_lock_seconds);
  note_activity(manager);
}

std::expected<void, VaultError> restore_into_open_vault(VaultManager& manager, VaultEnvelope backup,
                                                        SecretBytes password,
                                                        std::string_view kind) {
  const SecretBytes held = std::move(password);
  return vault::restore_from_backup(manager, std::move(backup), held.span(), kind);
}

// Runs a body inside the frame and writes its reply.
template <class Body, class Reply>
std::expected<SecretString, std::string> in_frame(const AppHandle& app, AppState& state,
                                                  Body&& body, Reply&& reply) {
  return run_in_frame(app, state,
                      [&](VaultManager& manager) -> std::expected<SecretString, CommandError> {
                        auto done = body(manager);
                        if (!done) return std::unexpected(std::move(done).error());
                        if constexpr (std::is_void_v<typename decltype(done)::value_type>) {
                          return reply(manager);
                        } else {
                          return reply(manager, *done);
                        }
                      });
}

SecretString null_reply(VaultManager&) { return SecretString("null"); }

// A path as the page reads it: bytes that are not UTF-8 become U+FFFD.
SecretString path_reply(VaultManager&, const std::filesystem::path& path) {
  json::Writer out;
  out.string(unicode::decode_utf8_lossy(as_bytes(path.native())));
  return out.take();
}

SecretString status_reply(VaultManager& manager) {
  return serialize_vault_status(build_vault_status(manager));
}

DeviceUnlockAccess device_unlock_of(AppState& state) {
  return DeviceUnlockAccess{device_unlock_available(state), state.keychain.get()};
}

}  // namespace

// ---- bodies -------------------------------------------------------------------------------

std::expected<std::filesystem::path, VaultError> create_backup_body(VaultManager& manager) {
  TMBL_TRY_VOID(vault::check_vault_access_and_touch(manager));
  TMBL_TRY_VOID(vault::require_unlocked_vault(manager, manager.monotonic_clock->now()));
  const std::string name = vault::manual_backup_name(manager.wall_clock->now_ms());
  if (!manager.file_ops) manager.file_ops = std::make_shared<vault::VaultFileOps>();
  auto published = vault::publish_backup_file(manager.storage, name, *manager.file_ops);
  if (!published) {
    (void)vault::record_audit_event_and_save(manager, AuditActorKind::User, AuditAction::Backup,
                                             kBackupAuditTarget, "failed");
    return std::unexpected(std::move(published).error());
  }
  if (auto recorded = vault::record_audit_event_and_save(
          manager, AuditActorKind::User, AuditAction::Backup, kBackupAuditTarget, "ok");
      !recorded) {
    (void)vault::delete_backup_file(manager.storage, name);
    return std::unexpected(std::move(recorded).error());
  }
  return *published;
}

std::expected<std::filesystem::path, VaultError> create_external_backup_body(
    VaultManager& manager, std::string_view destination) {
  TMBL_TRY_VOID(vault::check_vault_access_and_touch(manager));
  return vault::create_external_backup_file(manager, page_path(destination));
}

std::expected<void, VaultError> delete_backup_body(VaultManager& manager,
                                                   std::string_view filename) {
  TMBL_TRY_VOID(vault::check_vault_access_and_touch(manager));
  TMBL_TRY_VOID(vault::require_unlocked_vault(manager, manager.monotonic_clock->now()));
  TMBL_TRY_VOID(vault::delete_backup_file(manager.storage, filename));
  return vault::record_audit_event_and_save(manager, AuditActorKind::User, AuditAction::Delete,
                                            kDeleteBackupAuditTarget, "ok");
}

std::expected<std::vector<std::string>, VaultError> list_backups_body(VaultManager& manager) {
  const MonoTime now = manager.monotonic_clock->now();
  TMBL_TRY_VOID(vault::require_unlocked_vault(manager, now));
  std::vector<std::string> names = TMBL_TRY(vault::list_backup_files(manager.storage.dir));
  manager.last_activity_at = now;
  return names;
}

std::expected<std::filesystem::path, VaultError> vault_storage_path_body(VaultManager& manager) {
  TMBL_TRY_VOID(vault::check_vault_access_and_touch(manager));
  return manager.storage.vault_path;
}

std::expected<void, VaultError> restore_backup_body(VaultManager& manager,
                                                    std::string_view filename,
                                                    SecretBytes password) {
  TMBL_TRY_VOID(vault::check_vault_access_and_touch(manager));
  TMBL_TRY_VOID(vault::require_unlocked_vault(manager, manager.monotonic_clock->now()));
  VaultEnvelope backup = TMBL_TRY(vault::open_backup_by_name(manager.storage, filename));
  return restore_into_open_vault(manager, std::move(backup), std::move(password),
                                 vault::kRestoreTargetInternal);
}

std::expected<void, VaultError> restore_external_backup_body(VaultManager& manager,
                                                             std::string_view source,
                                                             SecretBytes password) {
  TMBL_TRY_VOID(vault::check_vault_access_and_touch(manager));
  TMBL_TRY_VOID(vault::require_unlocked_vault(manager, manager.monotonic_clock->now()));
  VaultEnvelope backup = TMBL_TRY(vault::open_external_backup(page_path(source), manager.storage));
  return restore_into_open_vault(manager, std::move(backup), std::move(password),
                                 vault::kRestoreTargetExternal);
}

std::expected<void, VaultError> recover_external_backup_body(VaultManager& manager,
                                                             std::string_view source,
                                                             SecretBytes password,
                                                             DeviceUnlockAccess device_unlock) {
  const SecretBytes held = std::move(password);
  if (!storage_is_empty(manager)) {
    return std::unexpected(VaultError::invalid_input(kRecoverOverExistingText));
  }
  VaultEnvelope backup = TMBL_TRY(vault::open_external_backup(page_path(source), manager.storage));
  auto opened = vault::unlock_envelope_with_password(backup, held.span(), manager.kdf_policy,
                                                     vault::AttachmentFileCheck::Check);
  if (!opened) return fail(VaultErrorKind::RestoreFailed);
  VaultSession session = std::move(*opened);
  vault::VaultSessionRelease release(session);
  const Uuid vault_id = backup.vault_id;

  TMBL_TRY_VOID(vault::verify_rollback_anchor(*manager.anchor_store, vault_id, session.document));
  TMBL_TRY_VOID(vault::reset_ai_state_after_recovery(session.document));
  VaultEnvelope envelope = vault::clone_vault_envelope(backup);
  TMBL_TRY_VOID(vault::encrypt_vault_body(envelope, session, manager.storage.dir));
  if (device_unlock.enabled && device_unlock.keychain != nullptr) {
    TMBL_TRY_VOID(vault::delete_device_credential(*device_unlock.keychain, vault_id));
  }
  TMBL_TRY_VOID(
      vault::save_vault_with_attachments(manager, std::move(envelope), std::move(session)));
  if (!manager.session) return fail(VaultErrorKind::Locked);
  settle_opened_session(manager);
  return {};
}

std::expected<void, VaultError> recover_backup_as_new_vault_body(VaultManager& manager,
                                                                 std::string_view source,
                                                                 SecretBytes password) {
  const SecretBytes held = std::move(password);
  if (!storage_is_empty(manager)) {
    return std::unexpected(VaultError::invalid_input(kNewVaultNeedsEmptyStorageText));
  }
  VaultEnvelope backup = TMBL_TRY(vault::open_external_backup(page_path(source), manager.storage));
  auto opened = vault::unlock_envelope_with_password(backup, held.span(), manager.kdf_policy,
                                                     vault::AttachmentFileCheck::Check);
  if (!opened) return fail(VaultErrorKind::RestoreFailed);
  VaultSession backup_session = std::move(*opened);
  vault::VaultSessionRelease release_backup(backup_session);

  vault::VaultDocument document =
      TMBL_TRY(vault::new_document_from_backup(std::move(backup_session.document)));
  auto sealed =
      vault::create_vault_envelope(held.span(), document, manager.kdf_policy, manager.storage.dir);
  vault::drop_vault_document(document);
  if (!sealed) return std::unexpected(std::move(sealed).error());
  VaultEnvelope envelope = std::move(*sealed);

  // What the next unlock will see: the new envelope opened with the same password.
  VaultSession session = TMBL_TRY(vault::unlock_envelope_with_password(
      envelope, held.span(), manager.kdf_policy, vault::AttachmentFileCheck::Check));
  vault::VaultSessionRelease release(session);
  TMBL_TRY_VOID(vault::save_new_vault(manager, envelope, session.document));

  vault::clear_search_session(manager);
  vault::drop_search_index_entries(manager.search_index);
  manager.search_index = vault::build_search_index(session.document.records);
  if (manager.session) vault::release_vault_session(*manager.session);
  manager.session = std::move(session);
  manager.envelope = std::move(envelope);
  manager.envelope_stale = false;
  settle_opened_session(manager);
  return {};
}

std::expected<void, VaultError> restore_damaged_vault_body(
    VaultManager& manager, const DamagedRestoreContext& context, std::string_view source,
    SecretBytes current_password, SecretBytes backup_password, bool dry_run) {
  const SecretBytes current_held = std::move(current_password);
  const SecretBytes backup_held = std::move(backup_password);
  if (!context.os_session_unlocked) return fail(VaultErrorKind::Locked);

  if (!dry_run && context.device_unlock.enabled && context.device_unlock.keychain != nullptr) {
    platform::Keychain& keychain = *context.device_unlock.keychain;
    if (context.login_session) {
      TMBL_TRY_VOID(
          vault::refresh_device_unlock_credential(manager, keychain, *context.login_session));
    } else {
      TMBL_TRY_VOID(vault::delete_device_unlock_credential(manager, keychain));
    }
  }

  if (manager.envelope_stale) {
    manager.envelope =
        TMBL_TRY(vault::read_vault_envelope(manager.storage.dir, manager.storage.vault_path));
    manager.envelope_stale = false;
  }
  // The wait is answered before any key derivation.
  if (const std::uint64_t wait =
          vault::seconds_until_deadline(manager.unlock_throttle, manager.monotonic_clock->now());
      wait != 0) {
    return std::unexpected(VaultError::unlock_throttled(wait));
  }
  if (!manager.envelope) return fail(VaultErrorKind::InvalidFormat);
  const Uuid vault_id = manager.envelope->vault_id;

  // The damage may lie in the attachment files: the current file opens without them.
  auto current = vault::unlock_envelope_with_password(
      *manager.envelope, current_held.span(), manager.kdf_policy, vault::AttachmentFileCheck::Skip);
  if (!current) {
    if (current.error().kind() != VaultErrorKind::AuthenticationFailed) {
      return std::unexpected(std::move(current).error());
    }
    const MonoTime now = manager.monotonic_clock->now();
    TMBL_TRY_VOID(vault::record_unlock_failure(manager.unlock_throttle, now, manager.journal));
    if (const std::uint64_t wait = vault::seconds_until_deadline(manager.unlock_throttle, now);
        wait != 0) {
      return std::unexpected(VaultError::unlock_throttled(wait));
    }
    return fail(VaultErrorKind::AuthenticationFailed);
  }
  VaultSession live = std::move(*current);
  vault::VaultSessionRelease release_live(live);
  TMBL_TRY_VOID(vault::verify_rollback_anchor(*manager.anchor_store, vault_id, live.document));

  VaultEnvelope backup = TMBL_TRY(vault::open_external_backup(page_path(source), manager.storage));
  if (backup.vault_id != vault_id) return fail(VaultErrorKind::RestoreFailed);
  VaultSession restored = TMBL_TRY(vault::unlock_envelope_with_password(
      backup, backup_held.span(), manager.kdf_policy, vault::AttachmentFileCheck::Check));
  vault::VaultSessionRelease release_restored(restored);

  if (dry_run) {
    return vault::replace_store_from_backup(manager, std::move(live), std::move(restored),
                                            vault::kRestoreTargetDamagedVault,
                                            vault::RestoreRun::DryRun);
  }
  TMBL_TRY_VOID(
      vault::remove_replaced_vault_anchors(*manager.anchor_store, vault_id, live.document.audit));
  TMBL_TRY_VOID(vault::reset_unlock_throttle(manager.unlock_throttle, manager.journal));
  TMBL_TRY_VOID(vault::replace_store_from_backup(manager, std::move(live), std::move(restored),
                                                 vault::kRestoreTargetDamagedVault,
                                                 vault::RestoreRun::Apply));
  note_activity(manager);
  return {};
}

// ---- commands -----------------------------------------------------------------------------

std::expected<SecretString, std::string> create_backup(const AppHandle& app, AppState& state) {
  return in_frame(app, state, create_backup_body, path_reply);
}

std::expected<SecretString, std::string> create_external_backup(const AppHandle& app,
                                                                AppState& state,
                                                                std::string_view destination) {
  return in_frame(
      app, state,
      [&](VaultManager& manager) { return create_external_backup_body(manager, destination); },
      path_reply);
}

std::expected<SecretString, std::string> delete_backup(const AppHandle& app, AppState& state,
                                                       std::string_view filename) {
  return in_frame(
      app, state, [&](VaultManager& manager) { return delete_backup_body(manager, filename); },
      null_reply);
}

std::expected<SecretString, std::string> list_backups(const AppHandle& app, AppState& state) {
  return in_frame(app, state, list_backups_body,
                  [](VaultManager&, const std::vector<std::string>& names) {
                    json::Writer out;
                    out.begin_array();
                    for (const std::string& name : names) out.string(name);
                    out.end_array();
                    return out.take();
                  });
}

std::expected<SecretString, std::string> vault_storage_path(const AppHandle& app, AppState& state) {
  return in_frame(app, state, vault_storage_path_body, path_reply);
}

std::expected<SecretString, std::string> restore_backup(const AppHandle& app, AppState& state,
                                                        std::string_view filename,
                                                        SecretBytes password) {
  return in_frame(
      app, state,
      [&](VaultManager& manager) {
        return restore_backup_body(manager, filename, std::move(password));
      },
      null_reply);
}

std::expected<SecretString, std::string> restore_external_backup(const AppHandle& app,
                                                                 AppState& state,
                                                                 std::string_view source,
                                                                 SecretBytes password) {
  return in_frame(
      app, state,
      [&](VaultManager& manager) {
        return restore_external_backup_body(manager, source, std::move(password));
      },
      null_reply);
}

std::expected<SecretString, std::string> recover_external_backup(const AppHandle& app,
                                                                 AppState& state,
                                                                 std::string_view source,
                                                                 SecretBytes password) {
  const DeviceUnlockAccess device_unlock = device_unlock_of(state);
  return in_frame(
      app, state,
      [&](VaultManager& manager) {
        return recover_external_backup_body(manager, source, std::move(password), device_unlock);
      },
      status_reply);
}

std::expected<SecretString, std::string> recover_backup_as_new_vault(const AppHandle& app,
                                                                     AppState& state,
                                                                     std::string_view source,
                                                                     SecretBytes password) {
  return in_frame(
      app, state,
      [&](VaultManager& manager) {
        return recover_backup_as_new_vault_body(manager, source, std::move(password));
      },
      status_reply);
}

std::expected<SecretString, std::string> restore_damaged_vault(
    const AppHandle& app, AppState& state, std::string_view source, SecretBytes current_password,
    SecretBytes backup_password, bool dry_run) {
  DamagedRestoreContext context;
  context.login_session = state.login_session;
  context.device_unlock = device_unlock_of(state);
  return in_frame(
      app, state,
      [&](VaultManager& manager) {
        // Asked inside the frame, where the session guard asks it again.
        context.os_session_unlocked = app.os_session().session_unlocked();
        return restore_damaged_vault_body(manager, context, source, std::move(current_password),
                                          std::move(backup_password), dry_run);
      },
      status_reply);
}

}  // namespace tamberlyn::commands
