// Unlock by password against a real vault directory: the throttle across a restart of the
// process (a new manager rebuilt from the journal on disk), the completion's audit entry and
// timing, the rollback refusal journaled, and the "format-14" backup of an older body.
#include "vault/manager/unlock.h"

#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "common/crypto.h"
#include "vault/backup/backup.h"
#include "vault/manager/auto_lock.h"
#include "vault/manager/unlock_throttle.h"
#include "vault/manager/vault_fixture.h"
#include "vault/model/document.h"

namespace tamberlyn::vault {
namespace {

using namespace tamberlyn::test;
using std::chrono::seconds;

SecretBytes secret(std::string_view text) { return SecretBytes(as_bytes(text)); }

// A vault directory and the process state around it: keychain, both clocks, and a manager built
// the way start-up builds it (journal opened, throttle rebuilt from it, idle policy installed).
class UnlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    start();
    create_vault(*manager_, sample_document());
  }

  // A new process over the same directory and keychain.
  void start() {
    manager_.reset();
    auto storage = open_vault_storage(dir_);
    ASSERT_TRUE(storage) << debug_vault_error(storage.error());
    auto journal = open_storage_security_journal(*storage, keychain_, wall_);
    ASSERT_TRUE(journal) << debug_vault_error(journal.error());
    std::optional<VaultEnvelope> envelope;
    if (std::filesystem::exists(dir_ / kVaultFileName)) {
      auto read = read_vault_envelope(storage->dir, storage->vault_path);
      ASSERT_TRUE(read) << debug_vault_error(read.error());
      envelope = std::move(*read);
    }
    const UnlockThrottle throttle =
        rebuild_unlock_throttle(journal->events(), wall_.now_ms(), mono_.now());
    manager_ = std::make_unique<VaultManager>(std::move(*storage), std::move(*journal),
                                              std::move(envelope), throttle,
                                              std::make_shared<KeychainAnchorStore>(keychain_));
    manager_->kdf_policy = test_kdf_policy();
    manager_->monotonic_clock = &mono_;
    manager_->wall_clock = &wall_;
    install_idle_auto_lock(*manager_);
    install_reason_backups(*manager_);
  }

  void advance(seconds by) {
    mono_.advance(by);
    wall_.advance_ms(static_cast<std::uint64_t>(by.count()) * 1000);
  }

  std::expected<void, VaultError> unlock(std::string_view password) {
    return unlock_vault_with_password(*manager_, secret(password));
  }

  std::size_t journal_size() const { return manager_->journal.events().size(); }
  const JournalEvent& last_journal() const { return manager_->journal.events().back(); }

  TempDir tmp_;
  std::filesystem::path dir_ = tmp_.path() / "vault";
  std::shared_ptr<test::MemoryKeychain> keychain_ = std::make_shared<test::MemoryKeychain>();
  ManualMonotonicClock mono_{MonoTime{} + std::chrono::hours(3)};
  ManualWallClock wall_{1'800'000'000'000};
  std::unique_ptr<VaultManager> manager_;
};

void expect_error(const std::expected<void, VaultError>& result, VaultErrorKind kind,
                  std::uint64_t retry = 0) {
  ASSERT_FALSE(result) << "unexpected success";
  EXPECT_EQ(result.error().kind(), kind) << debug_vault_error(result.error());
  EXPECT_EQ(result.error().retry_after_seconds(), retry);
}

TEST_F(UnlockTest, ThrottleGrowsSurvivesARestartAndClearsAfterASuccess) {
  for (int i = 0; i < 4; ++i)
    expect_error(unlock("wrong password!"), VaultErrorKind::AuthenticationFailed);
  expect_error(unlock("wrong password!"), VaultErrorKind::UnlockThrottled, 30);
  EXPECT_EQ(journal_size(), 5u);

  // During the wait even the right password is not tried, and nothing is journaled.
  advance(seconds(10));
  expect_error(unlock(kPassword), VaultErrorKind::UnlockThrottled, 20);
  EXPECT_EQ(journal_size(), 5u);

  // A restart neither forgives the failures nor restarts the delay.
  start();
  EXPECT_EQ(manager_->unlock_throttle.failures, 5);
  expect_error(unlock(kPassword), VaultErrorKind::UnlockThrottled, 20);
  EXPECT_FALSE(manager_->session.has_value());

  // After the wait each failure waits longer.
  advance(seconds(20));
  expect_error(unlock("wrong password!"), VaultErrorKind::UnlockThrottled, 60);
  advance(seconds(60));
  expect_error(unlock("wrong password!"), VaultErrorKind::UnlockThrottled, 120);
  advance(seconds(120));
  expect_error(unlock("wrong password!"), VaultErrorKind::UnlockThrottled, 300);
  advance(seconds(300));
  expect_error(unlock("wrong password!"), VaultErrorKind::UnlockThrottled, 300);
  EXPECT_EQ(manager_->unlock_throttle.failures, 8);

  advance(seconds(300));
  ASSERT_TRUE(unlock(kPassword));
  EXPECT_TRUE(manager_->session.has_value());
  EXPECT_EQ(manager_->unlock_throttle, UnlockThrottle{});
  EXPECT_EQ(last_journal().category, "unlock-attempt");
  EXPECT_EQ(last_journal().result, "ok");

  // The count starts again from zero, in this process and in the next.
  ASSERT_TRUE(close_vault_session(*manager_, "manual"));
  expect_error(unlock("wrong password!"), VaultErrorKind::AuthenticationFailed);
  start();
  EXPECT_EQ(manager_->unlock_throttle.failures, 1);
  EXPECT_FALSE(manager_->unlock_throttle.deadline.has_value());
}

TEST_F(UnlockTest, SuccessRecordsTheUnlockAndStartsTheIdleClock) {
  ASSERT_TRUE(unlock(kPassword));
  ASSERT_TRUE(manager_->session.has_value());
  const VaultDocument& document = manager_->session->document;
  ASSERT_FALSE(document.audit.empty());
  EXPECT_EQ(document.audit.back().action, AuditAction::Unlock);
  EXPECT_EQ(document.audit.back().target_handle, "vault");
  EXPECT_EQ(document.audit.back().result, "ok");
  EXPECT_EQ(manager_->unlocked_at, mono_.now());
  EXPECT_EQ(manager_->last_activity_at, mono_.now());
  EXPECT_EQ(manager_->auto_lock_after, std::chrono::nanoseconds(0));

  // The entry is in the file: a new process sees it.
  const std::size_t entries = document.audit.size();
  start();
  ASSERT_TRUE(unlock(kPassword));
  EXPECT_EQ(manager_->session->document.audit.size(), entries + 1);

  // Already unlocked: ok whatever the password, nothing tried.
  const std::size_t journaled = journal_size();
  EXPECT_TRUE(unlock("not the password"));
  EXPECT_EQ(journal_size(), journaled);
}

TEST_F(UnlockTest, AutoLockSecondsComeFromTheDocument) {
  ASSERT_TRUE(unlock(kPassword));
  ASSERT_TRUE(stage_vault_change(
      *manager_, [](VaultDocument& document) -> std::expected<StagedAudit, VaultError> {
        document.settings.auto_lock_seconds = 60;
        return StagedAudit{AuditActorKind::User, AuditAction::Update, "settings", "ok"};
      }));
  ASSERT_TRUE(close_vault_session(*manager_, "manual"));
  ASSERT_TRUE(unlock(kPassword));
  EXPECT_EQ(manager_->auto_lock_after, seconds(60));
}

TEST_F(UnlockTest, OtherErrorsLeaveTheThrottleAlone) {
  // A broken KDF in the file: refused before any derivation, not counted.
  ASSERT_TRUE(manager_->envelope.has_value());
  manager_->envelope->kdf.memory_kib = kKdfMinMemoryKib - 1;
  expect_error(unlock(kPassword), VaultErrorKind::InvalidKdf);
  EXPECT_EQ(manager_->unlock_throttle, UnlockThrottle{});
  EXPECT_EQ(journal_size(), 0u);

  // A stale envelope is read again from the file first.
  manager_->envelope_stale = true;
  ASSERT_TRUE(unlock(kPassword));
  EXPECT_FALSE(manager_->envelope_stale);
}

TEST_F(UnlockTest, MissingAnchorIsJournaledAndLeavesTheVaultLocked) {
  ASSERT_TRUE(keychain_->erase(std::string(kRollbackAnchorService),
                               "vault:" + manager_->envelope->vault_id.to_string()));
  const auto before = read_file(dir_ / kVaultFileName);
  expect_error(unlock(kPassword), VaultErrorKind::AnchorMissing);
  EXPECT_FALSE(manager_->session.has_value());
  EXPECT_EQ(last_journal().category, "unlock");
  EXPECT_EQ(last_journal().result, "anchor-missing");
  EXPECT_EQ(read_file(dir_ / kVaultFileName), before);
  // The right password was not a failure.
  EXPECT_EQ(manager_->unlock_throttle.failures, 0);
}

TEST_F(UnlockTest, NoVaultIsInvalidFormat) {
  manager_->envelope.reset();
  expect_error(unlock(kPassword), VaultErrorKind::InvalidFormat);
}

// Rewrites vault.tmbl with the same document stored as a body of format version 13 (which
// differs from 14 only in the attempts' field revisions, absent here).
void store_as_version_13(VaultManager& manager) {
  ASSERT_TRUE(open_with_password(manager));
  VaultSession& session = *manager.session;
  SecretString body = write_vault_document_json(session.document);
  const std::string current = "\"format_version\":14";
  const auto at = body.find(current.c_str());
  ASSERT_NE(at, SecretString::npos);
  body.replace(at, current.size(), "\"format_version\":13");

  VaultEnvelope envelope = *manager.envelope;
  auto body_key = derive_vault_subkey(session.root_key.span(), envelope.vault_id, kBodyKeyLabel);
  ASSERT_TRUE(body_key);
  const auto nonce = random_nonce_24();
  const auto aad = build_body_aad(envelope.vault_id);
  std::vector<std::uint8_t> sealed(body.size() + crypto::kAeadTagBytes);
  ASSERT_TRUE(
      crypto::xchacha20poly1305_encrypt(body_key->span(), nonce, aad, as_bytes(body), sealed));
  envelope.body_nonce = encode_vault_base64(nonce);
  envelope.body_ciphertext = encode_vault_base64(sealed);
  ASSERT_TRUE(write_vault_files(manager.storage, envelope));
  end_vault_session(manager);
}

TEST_F(UnlockTest, OlderBodyIsBackedUpOnceAndSavedInTheCurrentFormat) {
  store_as_version_13(*manager_);
  if (HasFatalFailure()) return;
  start();
  const auto old_file = read_file(dir_ / kVaultFileName);

  ASSERT_TRUE(unlock(kPassword));
  EXPECT_FALSE(manager_->session->document.upgraded);
  auto backups = list_backup_files(dir_);
  ASSERT_TRUE(backups);
  ASSERT_EQ(backups->size(), 1u);
  const std::string& name = backups->front();
  EXPECT_TRUE(name.starts_with("tamberlyn-before-format-14-")) << name;
  // Without attachments the backup is the old vault file itself.
  EXPECT_EQ(read_file(dir_ / kBackupsDirName / name), old_file);

  // The rewritten file carries the current body: the next unlock makes no backup.
  ASSERT_TRUE(close_vault_session(*manager_, "manual"));
  start();
  auto session = unlock_envelope_with_password(*manager_->envelope, as_bytes(kPassword),
                                               manager_->kdf_policy, AttachmentFileCheck::Check);
  ASSERT_TRUE(session);
  EXPECT_FALSE(session->document.upgraded);
  EXPECT_EQ(session->document.stored_version, kVaultDocumentFormatVersion);
  release_vault_session(*session);
  ASSERT_TRUE(unlock(kPassword));
  backups = list_backup_files(dir_);
  ASSERT_TRUE(backups);
  EXPECT_EQ(backups->size(), 1u);
}

// A manager built without the backup writer never rewrites an older body it cannot keep first.
TEST_F(UnlockTest, OlderBodyWithoutABackupWriterStaysLockedAndUnchanged) {
  store_as_version_13(*manager_);
  if (HasFatalFailure()) return;
  start();
  manager_->reason_backup = nullptr;
  const auto old_file = read_file(dir_ / kVaultFileName);

  expect_error(unlock(kPassword), VaultErrorKind::Storage);
  EXPECT_FALSE(manager_->session.has_value());
  EXPECT_EQ(read_file(dir_ / kVaultFileName), old_file);
  auto backups = list_backup_files(dir_);
  ASSERT_TRUE(backups);
  EXPECT_TRUE(backups->empty());
}

TEST_F(UnlockTest, FailedSaveAfterTheUpgradeKeepsTheBackupAndTheReset) {
  store_as_version_13(*manager_);
  if (HasFatalFailure()) return;
  start();
  expect_error(unlock("wrong password!"), VaultErrorKind::AuthenticationFailed);
  auto ops = std::make_shared<FaultyFileOps>();
  // The first temporary file is the reason backup's, the second the save's.
  ops->fail(FaultyFileOps::Op::CreateTemp, 2);
  manager_->file_ops = ops;

  ASSERT_FALSE(unlock(kPassword));
  EXPECT_FALSE(manager_->session.has_value());
  EXPECT_EQ(manager_->unlock_throttle.failures, 0);  // the reset came before the save
  auto backups = list_backup_files(dir_);
  ASSERT_TRUE(backups);
  EXPECT_EQ(backups->size(), 1u);

  // The retry verifies the same backup instead of writing a second one.
  manager_->file_ops = std::make_shared<VaultFileOps>();
  ASSERT_TRUE(unlock(kPassword));
  backups = list_backup_files(dir_);
  ASSERT_TRUE(backups);
  EXPECT_EQ(backups->size(), 1u);
}

}  // namespace
}  // namespace tamberlyn::vault
