// Restore on a real vault directory: into the same vault (epoch, AI state, revisions, audit
// chain, the preserved stored state, the rollback check at the next opening), the refusals that
// are recorded, the dry run, a damaged store and files that change while they are copied, and
// the new vault made from a backup.
#include "vault/backup/restore.h"

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/crypto.h"
#include "vault/backup/backup.h"
#include "vault/backup/snapshot.h"
#include "vault/backup/storage_fixture.h"
#include "vault/model/audit_log.h"
#include "vault/model/document.h"

namespace tamberlyn::vault {
namespace {

using storage_test::envelope_text;
using storage_test::list_dir;
using storage_test::read_file;
using storage_test::run_child;
using storage_test::sample_document;

constexpr std::string_view kBaseBackup = "tamberlyn-base.tmbl";

// A save whose rename of vault.tmbl fails once.
class FailingRename : public VaultFileOps {
 public:
  std::expected<void, fs::FsError> rename_file(int dir_fd, const std::string& from,
                                               const std::string& to) override {
    if (fail_next_) {
      fail_next_ = false;
      return std::unexpected(fs::FsError{EIO, "rename"});
    }
    return VaultFileOps::rename_file(dir_fd, from, to);
  }

 private:
  bool fail_next_ = true;
};

std::vector<std::string> names_with_prefix(const std::filesystem::path& dir,
                                           std::string_view prefix) {
  std::vector<std::string> out;
  for (const auto& name : list_dir(dir)) {
    if (name.starts_with(prefix)) out.push_back(name);
  }
  return out;
}

class RestoreTest : public ::testing::Test {
 protected:
  // A vault with two attachments, backed up, then changed: one more record, a field shared with
  // AI, an AI connection.
  void SetUp() override {
    vault_.create_and_open(sample_document(2));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(publish_backup_file(storage(), kBaseBackup));
    backup_fields_ = field_revisions(manager().session->document);
    auto changed = stage_vault_change(
        manager(), [&](VaultDocument& document) -> std::expected<StagedAudit, VaultError> {
          SecretField& token = document.records[0].fields[1];
          token.ai_enabled = true;
          token.ai_value_shared = true;
          token.revision = Uuid::v4();
          VaultRecord extra;
          extra.id = Uuid::v4();
          extra.label = "Added later";
          extra.fields.push_back(storage_test::text_field("note", "after the backup"));
          document.records.push_back(std::move(extra));
          storage_test::number_slots(document);
          AiConnection connection;
          connection.id = Uuid::v4();
          connection.client_name = "client";
          connection.device_id = "device";
          connection.vault_id = manager().envelope->vault_id;
          document.ai.connections.push_back(connection);
          return StagedAudit{AuditActorKind::User, AuditAction::Update, "change", "ok"};
        });
    ASSERT_TRUE(changed) << debug_vault_error(changed.error());
  }

  VaultManager& manager() { return vault_.manager(); }
  const VaultStorage& storage() { return vault_.manager().storage; }

  static std::set<Uuid> field_revisions(const VaultDocument& document) {
    std::set<Uuid> out;
    for (const VaultRecord& record : document.records) {
      for (const SecretField& field : record.fields) out.insert(field.revision);
    }
    return out;
  }

  VaultEnvelope base_backup() {
    auto read = open_backup_by_name(storage(), kBaseBackup);
    EXPECT_TRUE(read) << debug_vault_error(read.error());
    return read ? std::move(*read) : VaultEnvelope{};
  }

  std::expected<void, VaultError> restore(std::string_view password = storage_test::kPassword) {
    return restore_from_backup(manager(), base_backup(), as_bytes(password),
                               kRestoreTargetInternal);
  }

  std::filesystem::path attachment_file(std::size_t i) {
    return vault_.attachments_dir() / attachment_file_name(manager().envelope->attachments[i].id);
  }

  std::vector<std::string> reason_backups() {
    return names_with_prefix(vault_.backups_dir(), "tamberlyn-before-restore-");
  }

  storage_test::VaultFixture vault_;
  std::set<Uuid> backup_fields_;
};

TEST_F(RestoreTest, IntoTheSameVaultRaisesTheEpochAndClearsAiState) {
  const VaultDocument& before = manager().session->document;
  const std::uint64_t epoch = before.epoch;
  const std::vector<AuditEvent> events = before.audit;
  const std::set<Uuid> live_fields = field_revisions(before);
  const std::string replaced_text = envelope_text(*manager().envelope);
  std::set<Uuid> old_blobs;
  for (const Blob& blob : manager().envelope->attachments) old_blobs.insert(blob.id);
  manager().auto_lock_after = std::chrono::minutes(5);

  auto restored = restore();
  ASSERT_TRUE(restored) << debug_vault_error(restored.error());

  const VaultDocument& after = manager().session->document;
  EXPECT_EQ(after.epoch, epoch + 1);
  EXPECT_TRUE(after.ai.connections.empty());
  EXPECT_TRUE(after.ai.approvals.empty());
  EXPECT_TRUE(after.ai.attempts.empty());
  ASSERT_EQ(after.records.size(), 1u) << "the backup's records";
  EXPECT_EQ(after.records[0].fields.size(), 4u);
  for (const SecretField& field : after.records[0].fields) {
    EXPECT_FALSE(field.ai_value_shared);
    EXPECT_FALSE(live_fields.contains(field.revision));
    EXPECT_FALSE(backup_fields_.contains(field.revision));
  }
  // The log continues the live vault's chain with the restore entry.
  ASSERT_EQ(after.audit.size(), events.size() + 1);
  EXPECT_TRUE(std::equal(events.begin(), events.end(), after.audit.begin()));
  EXPECT_EQ(after.audit.back().action, AuditAction::Restore);
  EXPECT_EQ(after.audit.back().target_handle, kRestoreTargetInternal);
  EXPECT_EQ(after.audit.back().result, "ok");
  EXPECT_EQ(crypto::hex_lower(after.audit.back().previous_mac),
            crypto::hex_lower(events.back().mac));
  // Attachments were encrypted anew and still hold the images.
  ASSERT_EQ(manager().envelope->attachments.size(), 2u);
  for (const Blob& blob : manager().envelope->attachments)
    EXPECT_FALSE(old_blobs.contains(blob.id));
  auto image = read_attachment_plaintext(after.records[0].fields[2]);
  ASSERT_TRUE(image) << debug_vault_error(image.error());
  EXPECT_EQ(image->size(), 100u);
  EXPECT_EQ(manager().auto_lock_after, std::chrono::nanoseconds(0)) << "the restored setting";

  // The replaced state is kept as the one reason backup of that state.
  EXPECT_EQ(reason_backups(),
            std::vector<std::string>{reason_backup_name("restore", replaced_text)});

  // The next opening passes the rollback check.
  vault_.reopen();
  ASSERT_FALSE(HasFatalFailure());
  auto opened = storage_test::open_with_password(manager());
  ASSERT_TRUE(opened) << debug_vault_error(opened.error());
  EXPECT_EQ(manager().session->document.epoch, epoch + 1);

  // A second restore right afterwards preserves the new stored state as well.
  ASSERT_TRUE(restore());
  EXPECT_EQ(reason_backups().size(), 2u);
  EXPECT_EQ(manager().session->document.epoch, epoch + 2);
}

TEST_F(RestoreTest, ABackupOfAnotherVaultIsRefusedAndRecorded) {
  storage_test::VaultFixture other;
  other.create_and_open(sample_document(0, "다른 금고"));
  ASSERT_FALSE(HasFatalFailure());
  auto published = publish_backup_file(other.manager().storage, "tamberlyn-other.tmbl");
  ASSERT_TRUE(published);
  auto foreign = open_backup_file(*published, storage());
  ASSERT_TRUE(foreign);
  const std::uint64_t epoch = manager().session->document.epoch;

  auto restored = restore_from_backup(manager(), std::move(*foreign),
                                      as_bytes(storage_test::kPassword), kRestoreTargetExternal);
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error(), VaultErrorKind::RestoreFailed);
  const AuditEvent& last = manager().session->document.audit.back();
  EXPECT_EQ(last.action, AuditAction::Denied);
  EXPECT_EQ(last.target_handle, "restore");
  EXPECT_EQ(last.result, "wrong-vault");
  EXPECT_EQ(manager().session->document.epoch, epoch);
  EXPECT_EQ(manager().session->document.records.size(), 2u);
  EXPECT_TRUE(reason_backups().empty());
}

TEST_F(RestoreTest, AWrongPasswordIsRefusedAndRecorded) {
  const auto stored_before = read_file(vault_.vault_file());
  auto restored = restore("not the password at all");
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error(), VaultErrorKind::RestoreFailed);
  const AuditEvent& last = manager().session->document.audit.back();
  EXPECT_EQ(last.action, AuditAction::Denied);
  EXPECT_EQ(last.target_handle, "restore");
  EXPECT_EQ(last.result, "auth-failed");
  EXPECT_NE(read_file(vault_.vault_file()), stored_before) << "the refusal itself is saved";
  EXPECT_EQ(manager().session->document.records.size(), 2u);
}

TEST_F(RestoreTest, ADryRunChangesNothing) {
  const auto stored = read_file(vault_.vault_file());
  const auto backups = list_dir(vault_.backups_dir());
  const auto attachments = list_dir(vault_.attachments_dir());
  const std::uint64_t epoch = manager().session->document.epoch;
  const std::size_t events = manager().session->document.audit.size();

  VaultEnvelope backup = base_backup();
  auto unlocked = unlock_envelope_with_password(backup, as_bytes(storage_test::kPassword),
                                                manager().kdf_policy, AttachmentFileCheck::Check);
  ASSERT_TRUE(unlocked);
  auto run = replace_store_from_backup(manager(), clone_vault_session(*manager().session),
                                       std::move(*unlocked), kRestoreTargetDamagedVault,
                                       RestoreRun::DryRun);
  ASSERT_TRUE(run) << debug_vault_error(run.error());
  EXPECT_EQ(read_file(vault_.vault_file()), stored);
  EXPECT_EQ(list_dir(vault_.backups_dir()), backups);
  EXPECT_EQ(list_dir(vault_.attachments_dir()), attachments);
  EXPECT_EQ(manager().session->document.epoch, epoch);
  EXPECT_EQ(manager().session->document.audit.size(), events);
  EXPECT_FALSE(manager().session->document.ai.connections.empty());
}

TEST_F(RestoreTest, ADocumentAtTheLargestEpochCannotBeRestoredOrRecovered) {
  VaultSession live = clone_vault_session(*manager().session);
  live.document.epoch = std::numeric_limits<std::uint64_t>::max();
  VaultEnvelope backup = base_backup();
  auto unlocked = unlock_envelope_with_password(backup, as_bytes(storage_test::kPassword),
                                                manager().kdf_policy, AttachmentFileCheck::Check);
  ASSERT_TRUE(unlocked);
  EXPECT_EQ(replace_store_from_backup(manager(), std::move(live), std::move(*unlocked),
                                      kRestoreTargetInternal, RestoreRun::DryRun)
                .error(),
            VaultErrorKind::RestoreFailed);
  VaultDocument copy = clone_vault_document(manager().session->document);
  copy.epoch = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(reset_ai_state_after_recovery(copy).error(), VaultErrorKind::RestoreFailed);
  drop_vault_document(copy);
}

TEST_F(RestoreTest, AStoredFileChangedBehindTheManagerFailsTheRestore) {
  VaultEnvelope changed = *manager().envelope;
  changed.body_nonce = encode_vault_base64(std::vector<std::uint8_t>(24, 9));
  auto text = write_vault_envelope_json(changed);
  ASSERT_TRUE(text);
  storage_test::write_text(vault_.vault_file(), *text);
  auto restored = restore();
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error(), VaultErrorKind::RestoreFailed);
  EXPECT_EQ(list_dir(vault_.backups_dir()), std::vector<std::string>{std::string(kBaseBackup)});
}

TEST_F(RestoreTest, AMissingAttachmentLeavesASnapshotThatTheNextRestoreOnlyVerifies) {
  std::filesystem::remove(attachment_file(0));
  const auto stored = read_file(vault_.vault_file());
  const std::string snapshot = std::string(kSnapshotDirPrefix) + sha256_hex_digest(stored);
  const std::uint64_t epoch = manager().session->document.epoch;

  // The first restore preserves the store, then its save fails: the vault stays as it was.
  manager().file_ops = std::make_shared<FailingRename>();
  auto failed = restore();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), VaultErrorKind::Storage);
  EXPECT_EQ(read_file(vault_.vault_file()), stored);
  ASSERT_TRUE(manager().session);
  EXPECT_EQ(manager().session->document.epoch, epoch);
  const auto dir = vault_.backups_dir() / snapshot;
  ASSERT_TRUE(std::filesystem::is_directory(dir));
  EXPECT_TRUE(reason_backups().empty());
  const auto parsed = run_child({tamberlyn::test::python_path(), "-c",
                                 "import json,sys; m=json.load(open(sys.argv[1])); "
                                 "print(m['kind'], [f[1] is None for f in m['files']])",
                                 (dir / "manifest.json").string()},
                                "");
  EXPECT_EQ(parsed.exit_code, 0);
  EXPECT_EQ(parsed.out, "damaged-encrypted-store [True, False]\n");
  struct ::stat before {};
  ASSERT_EQ(::stat((dir / "manifest.json").c_str(), &before), 0);

  // The second finds the snapshot of the same state, verifies it and goes on.
  manager().file_ops = std::make_shared<VaultFileOps>();
  auto restored = restore();
  ASSERT_TRUE(restored) << debug_vault_error(restored.error());
  EXPECT_EQ(manager().session->document.epoch, epoch + 1);
  struct ::stat after {};
  ASSERT_EQ(::stat((dir / "manifest.json").c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(names_with_prefix(vault_.backups_dir(), std::string(kSnapshotDirPrefix)),
            std::vector<std::string>{snapshot});
  EXPECT_TRUE(remove_restore_snapshots(vault_.dir(), SnapshotRemoval::CheckOnly));
}

TEST_F(RestoreTest, AnAttachmentThatGrowsWhileItIsCopiedFailsTheRestore) {
  std::filesystem::remove(attachment_file(0));
  const auto stored = read_file(vault_.vault_file());
  const auto present = attachment_file(1);
  // The store is inspected first, then copied into the snapshot: a child appends to the file
  // during the copy.
  int reads = 0;
  auto append_on_second_read = [&](const std::filesystem::path& path) {
    if (path == present && ++reads == 2) {
      const auto appended =
          run_child({"/bin/sh", "-c", "printf x >> \"$1\"", "sh", path.string()}, "");
      ASSERT_EQ(appended.exit_code, 0);
    }
  };
  manager().file_ops = std::make_shared<storage_test::ReadHookOps>(append_on_second_read);
  const std::uint64_t epoch = manager().session->document.epoch;
  auto restored = restore();
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error(), VaultErrorKind::RestoreFailed);
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(read_file(vault_.vault_file()), stored);
  EXPECT_EQ(manager().session->document.epoch, epoch);
  EXPECT_EQ(list_dir(vault_.backups_dir()), std::vector<std::string>{std::string(kBaseBackup)})
      << "neither a snapshot nor its temporary directory";
}

TEST_F(RestoreTest, RecoveryOfACopyPassesTheRollbackCheckOfThatCopy) {
  VaultDocument copy = clone_vault_document(manager().session->document);
  const std::uint64_t epoch = copy.epoch;
  ASSERT_TRUE(reset_ai_state_after_recovery(copy));
  EXPECT_EQ(copy.epoch, epoch + 1);
  EXPECT_TRUE(copy.ai.connections.empty());
  EXPECT_EQ(copy.audit.back().action, AuditAction::Restore);
  EXPECT_EQ(copy.audit.back().target_handle, kRestoreTargetPrimaryRecovery);
  for (const SecretField& field : copy.records[0].fields) EXPECT_FALSE(field.ai_value_shared);
  EXPECT_TRUE(verify_rollback_anchor(*manager().anchor_store, manager().envelope->vault_id, copy));
  drop_vault_document(copy);
}

TEST_F(RestoreTest, ANewVaultFromABackupStartsOverWithoutAiPermissions) {
  VaultDocument source = clone_vault_document(manager().session->document);
  source.settings.new_fields_ai_enabled = true;
  source.settings.ai_auto_approve = true;
  for (SecretField& field : source.records[0].fields) field.ai_enabled = true;
  const std::uint64_t start = now_ms();

  auto made = new_document_from_backup(std::move(source));
  ASSERT_TRUE(made) << debug_vault_error(made.error());
  VaultDocument& document = *made;
  EXPECT_EQ(document.format_version, 14u);
  EXPECT_EQ(document.epoch, 1u);
  EXPECT_GE(document.created_at_ms, start);
  EXPECT_TRUE(document.tombstones.empty());
  EXPECT_TRUE(document.merge_points.empty());
  EXPECT_TRUE(document.ai.connections.empty());
  EXPECT_FALSE(document.settings.new_fields_ai_enabled);
  EXPECT_TRUE(document.settings.ai_auto_approve);
  EXPECT_EQ(document.records.size(), 2u);
  for (const VaultRecord& record : document.records) {
    for (const SecretField& field : record.fields) {
      EXPECT_FALSE(field.ai_enabled);
      EXPECT_FALSE(field.ai_value_shared);
    }
  }
  ASSERT_EQ(document.audit.size(), 1u);
  EXPECT_EQ(document.audit[0].sequence, 1u);
  EXPECT_EQ(document.audit[0].action, AuditAction::Restore);
  EXPECT_EQ(document.audit[0].target_handle, kRestoreTargetNewVault);
  EXPECT_EQ(document.audit[0].result, "permissions-reset");
  EXPECT_TRUE(document.audit_checkpoint.is_zero());

  // It seals into a vault of its own that opens.
  auto envelope = create_vault_envelope(as_bytes(storage_test::kPassword), document,
                                        test::test_kdf_policy(), vault_.dir());
  ASSERT_TRUE(envelope) << debug_vault_error(envelope.error());
  EXPECT_NE(envelope->vault_id, manager().envelope->vault_id);
  auto opened = unlock_envelope_with_password(*envelope, as_bytes(storage_test::kPassword),
                                              test::test_kdf_policy(), AttachmentFileCheck::Skip);
  ASSERT_TRUE(opened) << debug_vault_error(opened.error());
  release_vault_session(*opened);
  drop_vault_document(document);
}

}  // namespace
}  // namespace tamberlyn::vault
