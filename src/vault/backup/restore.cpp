#include "vault/backup/restore.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/crypto.h"
#include "common/fs.h"
#include "common/result.h"
#include "common/time.h"
#include "common/uuid.h"
#include "vault/backup/backup.h"
#include "vault/backup/snapshot.h"
#include "vault/file/attachment.h"
#include "vault/file/storage.h"
#include "vault/file/vault_crypto.h"
#include "vault/manager/audit_queue.h"
#include "vault/manager/manager.h"
#include "vault/manager/save.h"
#include "vault/model/audit_log.h"
#include "vault/model/document.h"
#include "vault/model/failure.h"

namespace tamberlyn::vault {

namespace {

using failure::fail;

// No field of a restored document keeps what it said about sharing: every field gets a new
// revision (so no grant or approval can match it) and its value is no longer shared.
void reset_field_sharing(std::vector<VaultRecord>& records) {
  for (VaultRecord& record : records) {
    for (SecretField& field : record.fields) {
      field.ai_value_shared = false;
      field.revision = Uuid::v4();
    }
  }
}

// A refused restore is recorded in the live vault; the answer is RestoreFailed unless the
// recording itself failed.
std::unexpected<VaultError> record_refusal(VaultManager& manager, std::string_view result) {
  if (auto recorded = record_audit_event_and_save(manager, AuditActorKind::User,
                                                  AuditAction::Denied, "restore", result);
      !recorded) {
    return std::unexpected(std::move(recorded).error());
  }
  return fail(VaultErrorKind::RestoreFailed);
}

// Releases a document that is not part of a session when the scope ends.
class DocumentRelease {
 public:
  explicit DocumentRelease(VaultDocument& document) noexcept : document_(document) {}
  DocumentRelease(const DocumentRelease&) = delete;
  DocumentRelease& operator=(const DocumentRelease&) = delete;
  ~DocumentRelease() { drop_vault_document(document_); }

 private:
  VaultDocument& document_;
};

// What is on disk of the stored state, for the choice between a reason backup and a snapshot.
struct StoredState {
  std::vector<std::uint8_t> vault_bytes;
  std::vector<RestoreManifestEntry> entries;
  bool intact = true;
};

std::expected<StoredState, VaultError> inspect_stored_files(const VaultStorage& storage,
                                                            const VaultEnvelope& cached,
                                                            VaultFileOps& ops) {
  StoredState state;
  auto bytes = fs::read_regular_file_at(storage.dir_fd.get(), std::string(kVaultFileName),
                                        kMaxEnvelopeBytes);
  if (!bytes) return std::unexpected(VaultError::from_fs(bytes.error()));
  state.vault_bytes = std::move(*bytes);
  std::uint64_t total = state.vault_bytes.size();
  const std::filesystem::path attachments = storage.dir / kAttachmentsDirName;
  state.entries.reserve(cached.attachments.size());
  for (const Blob& blob : cached.attachments) {
    std::string name = attachment_file_name(blob.id);
    const auto found = TMBL_TRY(read_small_regular_file(attachments / name, ops));
    RestoreManifestEntry entry = describe_found_file(std::move(name), found);
    if (found) total += found->size();
    if (total > kMaxBackupFileBytes) return fail(VaultErrorKind::InvalidFormat);
    const bool intact = entry.sha256_hex && entry.size == blob.bytes &&
                        *entry.sha256_hex == crypto::hex_lower(blob.digest);
    state.intact = state.intact && intact;
    state.entries.push_back(std::move(entry));
  }
  return state;
}

}  // namespace

std::expected<void, VaultError> restore_from_backup(VaultManager& manager, VaultEnvelope backup,
                                                    std::span<const std::uint8_t> password,
                                                    std::string_view target) {
  if (!manager.envelope) return fail(VaultErrorKind::InvalidFormat);
  if (backup.vault_id != manager.envelope->vault_id) return record_refusal(manager, "wrong-vault");
  auto unlocked = unlock_envelope_with_password(backup, password, manager.kdf_policy,
                                                AttachmentFileCheck::Check);
  if (!unlocked) return record_refusal(manager, "auth-failed");
  VaultSessionRelease release_backup(*unlocked);
  if (!manager.session) return fail(VaultErrorKind::Locked);
  return replace_store_from_backup(manager, clone_vault_session(*manager.session),
                                   std::move(*unlocked), target, RestoreRun::Apply);
}

std::expected<void, VaultError> replace_store_from_backup(VaultManager& manager, VaultSession live,
                                                          VaultSession backup,
                                                          std::string_view target, RestoreRun run) {
  VaultSessionRelease release_live(live);
  VaultSessionRelease release_backup(backup);

  // The restored document is the live copy with the backup's content in it.
  VaultDocument& restored = live.document;
  if (restored.epoch == std::numeric_limits<std::uint64_t>::max()) {
    return fail(VaultErrorKind::RestoreFailed);
  }
  restored.display_name = backup.document.display_name;  // a copy: both owners wipe their own
  restored.folders = std::move(backup.document.folders);
  restored.records = std::move(backup.document.records);
  restored.settings = backup.document.settings;
  restored.ai = AiState{};
  reset_field_sharing(restored.records);
  restored.epoch += 1;

  // New ids, keys and files for every attachment, read from the backup's extracted files.
  TMBL_TRY(
      encrypt_attachment_blobs(restored.records, AttachmentReencryption::All, manager.storage.dir));
  TMBL_TRY_VOID(append_audit_event(restored, AuditActorKind::User, AuditAction::Restore, target,
                                   "ok", *manager.wall_clock));
  if (run == RestoreRun::DryRun) return {};

  if (!manager.envelope) return fail(VaultErrorKind::InvalidFormat);
  // The stored file must be the one the manager loaded; otherwise it changed behind our back.
  const VaultEnvelope stored =
      TMBL_TRY(read_vault_envelope(manager.storage.dir, manager.storage.vault_path));
  const std::string stored_text = TMBL_TRY(write_vault_envelope_json(stored));
  const std::string cached_text = TMBL_TRY(write_vault_envelope_json(*manager.envelope));
  if (stored_text != cached_text) return fail(VaultErrorKind::RestoreFailed);

  if (!manager.file_ops) manager.file_ops = std::make_shared<VaultFileOps>();
  VaultFileOps& ops = *manager.file_ops;
  const StoredState state = TMBL_TRY(inspect_stored_files(manager.storage, *manager.envelope, ops));
  if (state.intact) {
    TMBL_TRY(create_reason_backup(manager, kBackupReasonRestore));
  } else {
    TMBL_TRY_VOID(snapshot_damaged_store(manager.storage, state.vault_bytes, state.entries, ops));
  }

  const std::uint64_t auto_lock_seconds = restored.settings.auto_lock_seconds;
  TMBL_TRY_VOID(save_unlocked_vault(manager, std::move(live)));
  manager.auto_lock_after = std::chrono::seconds(auto_lock_seconds);
  return {};
}

std::expected<void, VaultError> reset_ai_state_after_recovery(VaultDocument& document) {
  if (document.epoch == std::numeric_limits<std::uint64_t>::max()) {
    return fail(VaultErrorKind::RestoreFailed);
  }
  document.ai = AiState{};
  reset_field_sharing(document.records);
  document.epoch += 1;
  return append_audit_event(document, AuditActorKind::User, AuditAction::Restore,
                            kRestoreTargetPrimaryRecovery, "ok");
}

std::expected<VaultDocument, VaultError> new_document_from_backup(VaultDocument backup) {
  DocumentRelease release_backup(backup);
  VaultDocument document;
  document.format_version = kVaultDocumentFormatVersion;
  document.epoch = 1;
  document.created_at_ms = now_ms();
  document.display_name = backup.display_name;
  document.folders = std::move(backup.folders);
  document.records = std::move(backup.records);
  document.settings = backup.settings;
  document.settings.new_fields_ai_enabled = false;
  document.extra_fields = std::move(backup.extra_fields);
  for (VaultRecord& record : document.records) {
    for (SecretField& field : record.fields) field.ai_enabled = false;
  }
  reset_field_sharing(document.records);
  if (auto appended = append_audit_event(document, AuditActorKind::User, AuditAction::Restore,
                                         kRestoreTargetNewVault, "permissions-reset");
      !appended) {
    drop_vault_document(document);
    return std::unexpected(std::move(appended).error());
  }
  return document;
}

}  // namespace tamberlyn::vault
