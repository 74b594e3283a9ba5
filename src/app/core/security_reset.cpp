#include "app/core/security_reset.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "app/core/frame.h"
#include "common/crypto.h"
#include "common/json.h"
#include "common/result.h"
#include "pair/pending_store.h"
#include "vault/backup/backup.h"
#include "vault/backup/restore.h"
#include "vault/file/attachment.h"
#include "vault/file/envelope.h"
#include "vault/file/password_policy.h"
#include "vault/file/vault_crypto.h"
#include "vault/manager/anchor.h"
#include "vault/manager/device_unlock.h"
#include "vault/manager/manager.h"
#include "vault/manager/save.h"
#include "vault/model/audit_log.h"

namespace tamberlyn::commands {

namespace {

using vault::VaultError;
using vault::VaultErrorKind;
using vault::VaultManager;

// The new vault's anchor, stored and read back before its file is written: a keychain that
// does not keep it would leave a new vault that no unlock accepts.
std::expected<void, VaultError> anchor_new_vault(VaultManager& manager,
                                                 const vault::AnchorRecord& state) {
  TMBL_TRY_VOID(manager.anchor_store->store(state));
  const vault::AnchorRecord loaded = TMBL_TRY(manager.anchor_store->load(state.vault_id));
  if (!(loaded == state)) return std::unexpected(VaultError(VaultErrorKind::AnchorUnavailable));
  return {};
}

// After a save that did not complete: what is on disk now decides the answer.
VaultError settle_failed_save(VaultManager& manager, const Uuid& old_vault_id,
                              const std::string& old_json, const std::string& backup_name) {
  auto on_disk = vault::read_vault_envelope(manager.storage.dir, manager.storage.vault_path);
  if (!on_disk) {
    manager.envelope_stale = true;
    return VaultError(VaultErrorKind::SecurityResetUncertain);
  }
  auto text = vault::write_vault_envelope_json(*on_disk);
  if (text && *text == old_json) {
    // The old vault is intact: the backup of it and the new vault's files are not needed.
    (void)vault::delete_backup_file(manager.storage, backup_name);
    (void)vault::sweep_unreferenced_attachments(manager.storage, on_disk->attachments);
  }
  const bool old_vault = on_disk->vault_id == old_vault_id;
  manager.envelope = std::move(*on_disk);
  manager.envelope_stale = false;
  return VaultError(old_vault ? VaultErrorKind::SecurityResetNotApplied
                              : VaultErrorKind::SecurityResetIncomplete);
}

}  // namespace

std::expected<std::optional<std::string>, VaultError> reset_security(
    VaultManager& manager, platform::Keychain& keychain, std::span<const std::uint8_t> old_password,
    std::span<const std::uint8_t> new_password, bool dry_run) {
  TMBL_TRY_VOID(vault::check_vault_access_and_touch(manager));
  TMBL_TRY_VOID(vault::require_unlocked_vault(manager, manager.monotonic_clock->now()));
  TMBL_TRY_VOID(vault::check_master_password_strength(new_password));
  if (old_password.size() == new_password.size() &&
      crypto::constant_time_equal(old_password, new_password)) {
    return std::unexpected(VaultError::invalid_input(kSamePasswordDetail));
  }
  if (!manager.envelope) return std::unexpected(VaultError(VaultErrorKind::Locked));
  const Uuid old_vault_id = manager.envelope->vault_id;
  const std::string old_json = TMBL_TRY(vault::write_vault_envelope_json(*manager.envelope));
  {
    // Only the proof that the old password opens the vault; the throttle is not involved.
    vault::VaultSession opened = TMBL_TRY(vault::unlock_envelope_with_password(
        *manager.envelope, old_password, manager.kdf_policy, vault::AttachmentFileCheck::Check));
    vault::release_vault_session(opened);
  }
  if (!manager.session) return std::unexpected(VaultError(VaultErrorKind::Locked));

  vault::VaultDocument document = TMBL_TRY(
      vault::new_document_from_backup(vault::clone_vault_document(manager.session->document)));
  struct DocumentRelease {
    vault::VaultDocument& document;
    ~DocumentRelease() { vault::drop_vault_document(document); }
  } release_document{document};
  // Lets later unlocks recognise the replaced vault and remove its anchor.
  TMBL_TRY_VOID(vault::append_audit_event(
      document, vault::AuditActorKind::User, vault::AuditAction::Update,
      vault::kSecurityResetTarget, vault::format_id_hex(old_vault_id), *manager.wall_clock));
  vault::VaultEnvelope envelope =
      TMBL_TRY(vault::create_vault_envelope(new_password, document, manager.kdf_policy,
                                          manager.storage.dir));
  vault::VaultSession opened = TMBL_TRY(vault::unlock_envelope_with_password(
      envelope, new_password, manager.kdf_policy, vault::AttachmentFileCheck::Check));
  vault::VaultSessionRelease release_opened(opened);
  TMBL_TRY_VOID(vault::write_vault_envelope_json(envelope));
  if (dry_run) return std::optional<std::string>();

  TMBL_TRY_VOID(vault::delete_device_unlock_credential(manager, keychain));
  const std::string backup_name =
      TMBL_TRY(vault::create_reason_backup(manager, vault::kBackupReasonSecurityReset));
  TMBL_TRY_VOID(anchor_new_vault(manager, vault::rollback_anchor_state(envelope.vault_id,
                                                                       opened.document)));

  // What the steps after the save need of the new vault once its session is gone.
  const Uuid new_vault_id = envelope.vault_id;
  const std::vector<vault::AuditEvent> new_audit = opened.document.audit;
  const std::uint64_t auto_lock_seconds = opened.document.settings.auto_lock_seconds;
  vault::VaultEnvelope installed = vault::clone_vault_envelope(envelope);
  auto saved =
      vault::save_vault_with_attachments(manager, std::move(envelope), std::move(opened));

  // Locked in every outcome: the user opens the new vault with the new password.
  vault::end_vault_session(manager);
  manager.unlocked_at.reset();
  manager.agent_activity_at.reset();
  if (!saved) {
    manager.envelope = std::move(installed);
    return std::unexpected(settle_failed_save(manager, old_vault_id, old_json, backup_name));
  }
  // Conflicts with the old vault id: no other device holds the new one to answer them.
  pair::remove_pending_resolution(manager.storage);
  if (auto removed =
          vault::remove_replaced_vault_anchors(*manager.anchor_store, new_vault_id, new_audit);
      !removed) {
    return std::unexpected(VaultError(VaultErrorKind::SecurityResetIncomplete));
  }
  manager.auto_lock_after = std::chrono::seconds(auto_lock_seconds);
  return std::optional<std::string>(backup_name);
}

CommandReply reset_vault_security_command(CommandCall& call, SecretBytes old_password,
                                          SecretBytes new_password, bool dry_run) {
  AppState& state = call.state;
  auto reset = run_in_frame(
      call.app, state,
      [&](VaultManager& manager) -> std::expected<std::optional<std::string>, CommandError> {
        return as_command_result(reset_security(manager, *state.keychain, old_password.span(),
                                                new_password.span(), dry_run));
      });
  if (!reset) return std::unexpected(std::move(reset).error());
  if (!*reset) return SecretString("null");
  SecretString out;
  json::append_string_literal(out, **reset);
  return out;
}

}  // namespace tamberlyn::commands
