#include "pair/adoption.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "common/result.h"
#include "pair/conflict_sides.h"
#include "pair/merge.h"
#include "vault/backup/backup.h"
#include "vault/backup/restore.h"
#include "vault/file/attachment.h"
#include "vault/file/file_ops.h"
#include "vault/file/storage.h"
#include "vault/file/vault_crypto.h"
#include "vault/manager/audit_queue.h"
#include "vault/manager/save.h"
#include "vault/manager/search.h"
#include "vault/model/audit_log.h"

namespace tamberlyn::pair {

using vault::VaultError;
using vault::VaultErrorKind;
using vault::VaultManager;
using vault::VaultSession;

namespace {

constexpr std::string_view kMergeAuditTarget = "merge";
constexpr std::string_view kMergeWrongVaultResult = "wrong-vault";
constexpr std::string_view kMergeAuthFailedResult = "auth-failed";

VaultError pair_locked_error() { return VaultError(VaultErrorKind::Locked); }

// The manager's file operations with the transfer re-checked right before the rename that
// replaces vault.tmbl: a refused check fails that rename, so the temporary file goes and
// vault.tmbl stays as it was.
class PairGuardedFileOps final : public vault::VaultFileOps {
 public:
  PairGuardedFileOps(std::shared_ptr<vault::VaultFileOps> inner, const PairWriteCheck& recheck)
      : inner_(std::move(inner)), recheck_(recheck) {}

  // The check's error when it refused the rename.
  std::optional<VaultError>& refusal() noexcept { return refusal_; }

  std::expected<fs::UniqueFd, fs::FsError> open_attachments_directory(int dir_fd) override {
    return inner_->open_attachments_directory(dir_fd);
  }
  std::expected<void, VaultError> store_attachment(
      const vault::Blob& blob, const std::filesystem::path& attachments_dir) override {
    return inner_->store_attachment(blob, attachments_dir);
  }
  std::expected<fs::UniqueFd, fs::FsError> create_temp_file(int dir_fd, const std::string& name,
                                                            fs::Access access) override {
    return inner_->create_temp_file(dir_fd, name, access);
  }
  std::expected<void, fs::FsError> write_file(int fd, std::span<const std::uint8_t> data) override {
    return inner_->write_file(fd, data);
  }
  std::expected<std::size_t, fs::FsError> read_file(int fd, std::span<std::uint8_t> out) override {
    return inner_->read_file(fd, out);
  }
  std::expected<void, fs::FsError> sync_file(int fd) override { return inner_->sync_file(fd); }
  std::expected<void, fs::FsError> rename_file(int dir_fd, const std::string& from,
                                               const std::string& to) override {
    if (to == vault::kVaultFileName) {
      if (auto checked = recheck_(); !checked) {
        refusal_.emplace(std::move(checked).error());
        return std::unexpected(fs::FsError{ECANCELED, "pairing no longer current"});
      }
    }
    return inner_->rename_file(dir_fd, from, to);
  }
  std::expected<void, fs::FsError> publish_file(int dir_fd, const std::string& temp,
                                                const std::string& name) override {
    return inner_->publish_file(dir_fd, temp, name);
  }
  std::expected<void, fs::FsError> set_file_mode(int fd, mode_t mode) override {
    return inner_->set_file_mode(fd, mode);
  }
  std::expected<void, fs::FsError> sync_directory(int dir_fd) override {
    return inner_->sync_directory(dir_fd);
  }
  std::expected<void, fs::FsError> remove_file(int dir_fd, const std::string& name) override {
    return inner_->remove_file(dir_fd, name);
  }

 private:
  std::shared_ptr<vault::VaultFileOps> inner_;
  const PairWriteCheck& recheck_;
  std::optional<VaultError> refusal_;
};

// Runs `write` (a save of the manager) with the guarded file operations in place; the check's
// refusal replaces the failed rename's error.
template <class Write>
std::expected<void, VaultError> write_with_pair_guard(VaultManager& manager,
                                                      const PairWriteCheck& recheck,
                                                      Write&& write) {
  std::shared_ptr<vault::VaultFileOps> inner =
      manager.file_ops ? manager.file_ops : std::make_shared<vault::VaultFileOps>();
  auto guarded = std::make_shared<PairGuardedFileOps>(inner, recheck);
  manager.file_ops = guarded;
  std::expected<void, VaultError> written = write();
  manager.file_ops = std::move(inner);
  if (!written && guarded->refusal()) return std::unexpected(std::move(*guarded->refusal()));
  return written;
}

// A denied merge recorded in the local vault: the recording's error, else RestoreFailed.
VaultError record_refused_merge(VaultManager& manager, std::string_view result) {
  if (auto recorded =
          vault::record_audit_event_and_save(manager, vault::AuditActorKind::User,
                                             vault::AuditAction::Denied, kMergeAuditTarget, result);
      !recorded) {
    return std::move(recorded).error();
  }
  return VaultError(VaultErrorKind::RestoreFailed);
}

bool pair_vault_file_exists(const VaultManager& manager) {
  std::error_code ec;
  return std::filesystem::is_regular_file(
      std::filesystem::symlink_status(manager.storage.vault_path, ec));
}

// The adopted vault's first save: vault.tmbl and its attachments written (the transfer
// re-checked before vault.tmbl appears), then the rollback anchor. Leaves nothing of the vault on
// disk when either fails.
std::expected<void, VaultError> save_adopted_vault(VaultManager& manager,
                                                   vault::VaultEnvelope& envelope,
                                                   vault::VaultDocument& document,
                                                   const PairWriteCheck& recheck) {
  return write_with_pair_guard(manager, recheck,
                               [&] { return vault::save_new_vault(manager, envelope, document); });
}

// The merged vault's save after its pre-merge backup: nothing when the backup failed; else the
// transfer re-checked, and the manager's save with the check repeated before the rename. The
// save keeps the old session when vault.tmbl stayed the old file and locks the vault when it
// may not have.
std::expected<void, VaultError> save_merged_vault(
    const std::expected<std::filesystem::path, VaultError>& backup, vault::VaultEnvelope envelope,
    VaultSession merged, const PairWriteCheck& recheck, VaultManager& manager) {
  vault::VaultSessionRelease release(merged);
  if (!backup) return std::unexpected(backup.error());
  TMBL_TRY_VOID(recheck());
  return write_with_pair_guard(manager, recheck, [&] {
    return vault::save_vault_with_attachments(manager, std::move(envelope), std::move(merged));
  });
}

// The stored vault file as JSON text, or none when it cannot be read.
std::optional<std::string> pair_stored_vault_text(const VaultManager& manager) {
  auto stored = vault::read_vault_envelope(manager.storage.dir, manager.storage.vault_path);
  if (!stored) return std::nullopt;
  auto text = vault::write_vault_envelope_json(*stored);
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace

std::expected<void, VaultError> adopt_received_vault(VaultManager& manager, std::string_view device,
                                                     const ReceivedVault& received,
                                                     std::span<const std::uint8_t> password,
                                                     const PairWriteCheck& recheck) {
  if (manager.envelope || manager.session || pair_vault_file_exists(manager)) {
    return std::unexpected(VaultError::invalid_input(kVaultAlreadyHereText));
  }
  vault::VaultEnvelope envelope = vault::clone_vault_envelope(received.envelope);
  auto opened = vault::unlock_envelope_with_password(envelope, password, manager.kdf_policy,
                                                     vault::AttachmentFileCheck::Check);
  if (!opened) return std::unexpected(VaultError(VaultErrorKind::RestoreFailed));
  VaultSession session = std::move(*opened);
  vault::VaultSessionRelease release(session);
  // Written in the current format by this first save; no older file here to keep.
  session.document.upgraded = false;

  TMBL_TRY_VOID(vault::reset_ai_state_after_recovery(session.document));
  record_peer_merge_point(session.document, device, *manager.wall_clock);
  TMBL_TRY_VOID(vault::encrypt_vault_body(envelope, session, manager.storage.dir));
  TMBL_TRY_VOID(recheck());
  // Device unlock is never offered here (device_unlock_available), so no credential of an
  // earlier vault with this id can exist to be deleted.
  TMBL_TRY_VOID(save_adopted_vault(manager, envelope, session.document, recheck));

  manager.auto_lock_after = std::chrono::seconds(session.document.settings.auto_lock_seconds);
  vault::drop_search_index_entries(manager.search_index);
  manager.search_index = vault::build_search_index(session.document.records);
  vault::clear_search_session(manager);
  manager.session = std::move(session);
  manager.envelope = std::move(envelope);
  manager.envelope_stale = false;
  const MonoTime now = manager.monotonic_clock->now();
  manager.unlocked_at = now;
  manager.last_activity_at = now;
  return {};
}

std::expected<MergeOutcome, VaultOrRefusal> merge_received_vault(
    VaultManager& manager, std::string_view device, const ReceivedVault& received,
    std::span<const std::uint8_t> password, std::uint64_t remote_base, const MergeChoices& choices,
    const PairWriteCheck& recheck, std::span<const PairConflict> reported) {
  TMBL_TRY_VOID(vault::require_unlocked_vault(manager, manager.monotonic_clock->now()));
  if (!manager.envelope) return std::unexpected(VaultError(VaultErrorKind::InvalidFormat));
  if (received.envelope.vault_id != manager.envelope->vault_id) {
    return std::unexpected(record_refused_merge(manager, kMergeWrongVaultResult));
  }
  auto opened = vault::unlock_envelope_with_password(
      received.envelope, password, manager.kdf_policy, vault::AttachmentFileCheck::Check);
  if (!opened) return std::unexpected(record_refused_merge(manager, kMergeAuthFailedResult));
  VaultSession theirs = std::move(*opened);
  vault::VaultSessionRelease release_theirs(theirs);

  if (!manager.session) return std::unexpected(pair_locked_error());
  VaultSession merged = vault::clone_vault_session(*manager.session);
  vault::VaultSessionRelease release_merged(merged);
  MergeOutcome outcome =
      TMBL_TRY(merge_vault_documents(merged.document, device, theirs.document, remote_base, choices,
                                     reported, *manager.wall_clock));
  describe_conflict_sides(outcome.conflicts, merged.document, theirs.document);
  // The save would refuse it as an invalid format, again at every pairing: say what broke.
  if (auto refusal = merged_document_refusal(merged.document)) {
    return std::unexpected(Refusal(*refusal));
  }

  if (!manager.envelope) return std::unexpected(VaultError(VaultErrorKind::InvalidFormat));
  vault::VaultEnvelope envelope = vault::clone_vault_envelope(*manager.envelope);
  TMBL_TRY_VOID(vault::encrypt_vault_body(envelope, merged, manager.storage.dir));
  TMBL_TRY(vault::write_vault_envelope_json(envelope));

  const std::string backup_name =
      std::string(kPreMergeBackupPrefix) + Uuid::v4().to_string() + ".tmbl";
  TMBL_TRY_VOID(recheck());
  if (!manager.envelope) return std::unexpected(VaultError(VaultErrorKind::InvalidFormat));
  const std::string reference = TMBL_TRY(vault::write_vault_envelope_json(*manager.envelope));
  const auto backup = vault::publish_backup_file(manager.storage, backup_name);

  const std::uint64_t auto_lock_seconds = merged.document.settings.auto_lock_seconds;
  auto saved = save_merged_vault(backup, std::move(envelope), std::move(merged), recheck, manager);
  if (saved) {
    prune_pre_merge_backups(manager, backup_name);
    manager.auto_lock_after = std::chrono::seconds(auto_lock_seconds);
    return outcome;
  }
  if (backup) {
    if (pair_stored_vault_text(manager) == reference) {
      // vault.tmbl was not replaced: the backup of it is not needed.
      (void)vault::delete_backup_file(manager.storage, backup_name);
    } else {
      prune_pre_merge_backups(manager, backup_name);
    }
  }
  return std::unexpected(std::move(saved).error());
}

void prune_pre_merge_backups(VaultManager& manager, std::string_view just_written) {
  auto names = vault::list_backup_files(manager.storage.dir);
  if (!names) return;
  bool listed = false;
  // (modification time, none when unreadable; listing position; name)
  struct OlderBackup {
    std::optional<std::filesystem::file_time_type> time;
    std::size_t position = 0;
    std::string name;
  };
  std::vector<OlderBackup> older;
  const std::filesystem::path dir = manager.storage.dir / vault::kBackupsDirName;
  for (std::string& name : *names) {
    if (name == just_written) {
      listed = true;
      continue;
    }
    if (!name.starts_with(kPreMergeBackupPrefix)) continue;
    std::error_code ec;
    const auto time = std::filesystem::last_write_time(dir / name, ec);
    older.push_back(
        OlderBackup{ec ? std::nullopt : std::optional(time), older.size(), std::move(name)});
  }
  // Oldest first, a time that cannot be read before any; equal times keep the listing order.
  std::sort(older.begin(), older.end(), [](const OlderBackup& a, const OlderBackup& b) {
    if (a.time.has_value() != b.time.has_value()) return !a.time.has_value();
    if (a.time && *a.time != *b.time) return *a.time < *b.time;
    return a.position < b.position;
  });
  const std::size_t total = older.size() + (listed ? 1 : 0);
  if (total <= kPreMergeBackupsKept) return;
  const std::size_t excess = total - kPreMergeBackupsKept;
  for (std::size_t i = 0; i < excess && i < older.size(); ++i) {
    (void)vault::delete_backup_file(manager.storage, older[i].name);
  }
}

}  // namespace tamberlyn::pair
