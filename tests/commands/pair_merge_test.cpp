// Adoption and merge of a received vault on a real data directory, and pair_resolve through the
// command table. The sending device is a vault of its own (VaultFixture); what it sends is its
// vault file with copies of its attachment files in a received directory, as the receiving side
// keeps them after checking a snapshot.
#include "pair/adoption.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/pair_host.h"
#include "app/core/pair_resolve.h"
#include "app/core/pair_transfer.h"
#include "commands/app_fixture.h"
#include "pair/received_vault.h"
#include "vault/backup/backup.h"
#include "vault/file/attachment.h"
#include "vault/file/storage.h"
#include "vault/manager/manager.h"
#include "vault/manager/vault_fixture.h"
#include "vault/model/audit.h"

namespace tamberlyn::test::pair_merge_test {
namespace {

using pair::ReceivedDirectory;
using pair::ReceivedVault;
using vault::VaultDocument;
using vault::VaultError;
using vault::VaultErrorKind;
using vault::VaultManager;

constexpr std::string_view kSendingDevice = "device-a";

// Sets the transfer's flag when the save creates its temporary vault file: after the checks
// before the backup, before the rename.
class CancelAtTempFileOps final : public vault::VaultFileOps {
 public:
  explicit CancelAtTempFileOps(PairCancelFlag flag) : flag_(std::move(flag)) {}
  std::expected<fs::UniqueFd, fs::FsError> create_temp_file(int dir_fd, const std::string& name,
                                                            fs::Access access) override {
    if (fs::temporary_name_target(name) == vault::kVaultFileName) flag_->store(true);
    return VaultFileOps::create_temp_file(dir_fd, name, access);
  }

 private:
  PairCancelFlag flag_;
};

class PairMergeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VaultDocument document = sample_document();
    vault::VaultRecord logo;
    logo.id = Uuid::v4();
    logo.label = "Logo";
    logo.folder_id = document.folders[0].id;
    logo.fields.push_back(image_field("logo", 64, 0x22));
    document.records.push_back(std::move(logo));
    number_slots(document);
    sender_.create_and_open(std::move(document));
    ASSERT_FALSE(HasFatalFailure());
    fixture_.start();
    flag_ = std::make_shared<std::atomic<bool>>(false);
  }

  AppState& state() { return fixture_.state(); }
  PairGuardContext guard() {
    return PairGuardContext{flag_, state(), fixture_.app(), state().session_generation.load()};
  }

  // What the sending device sends now: its vault file, its attachments copied into a private
  // received directory.
  ReceivedVault sent() {
    auto envelope =
        vault::read_vault_envelope(sender_.dir(), sender_.dir() / vault::kVaultFileName);
    EXPECT_TRUE(envelope);
    std::string dir_template = (scratch_.path() / "tamberlyn-encrypted-XXXXXX").string();
    EXPECT_NE(::mkdtemp(dir_template.data()), nullptr);
    auto dir = ReceivedDirectory::adopt(dir_template);
    for (vault::Blob& blob : envelope->attachments) {
      const std::string name = vault::attachment_file_name(blob.id);
      std::filesystem::copy_file(sender_.attachments_dir() / name, dir->path() / name);
      blob.location = ReceivedDirectory::file_location(dir, name);
    }
    return ReceivedVault{std::move(*envelope), dir};
  }

  std::expected<void, VaultError> adopt(const ReceivedVault& received,
                                        std::string_view password = kPassword) {
    const PairGuardContext context = guard();
    return fixture_.with_vault([&](VaultManager& manager) {
      return pair::adopt_received_vault(manager, kSendingDevice, received, as_bytes(password),
                                        pair_write_check(context));
    });
  }
  std::expected<pair::MergeOutcome, VaultError> merge(const ReceivedVault& received,
                                                      std::string_view password = kPassword,
                                                      const pair::MergeChoices& choices = {}) {
    const PairGuardContext context = guard();
    auto merged = fixture_.with_vault([&](VaultManager& manager) {
      return pair::merge_received_vault(manager, kSendingDevice, received, as_bytes(password),
                                        base_, choices, pair_write_check(context));
    });
    if (merged) return std::move(*merged);
    if (const Refusal* text = merged.error().refusal()) {
      ADD_FAILURE() << "the merge refused: " << *text;
      return std::unexpected(VaultError(VaultErrorKind::InvalidFormat));
    }
    return std::unexpected(*merged.error().vault_error());
  }

  // Adopts what the sender has now and notes the merge time as both devices' base.
  void adopt_sender_vault() {
    auto adopted = adopt(sent());
    ASSERT_TRUE(adopted) << vault::debug_vault_error(adopted.error());
    base_ = fixture_.wall_clock().now_ms();
  }

  // Changes the token field of the first record on the sender, stamped after the base.
  void sender_sets_token(std::string_view value) {
    auto changed = vault::stage_vault_change(
        sender_.manager(),
        [&](VaultDocument& document) -> std::expected<vault::StagedAudit, VaultError> {
          vault::SecretField& token = document.records[0].fields[1];
          token.value.assign(value.begin(), value.end());
          token.updated_at_ms = base_ + 1'000;
          return vault::StagedAudit{};
        });
    ASSERT_TRUE(changed) << vault::debug_vault_error(changed.error());
  }
  void receiver_sets_token(std::string_view value) {
    fixture_.wall_clock().advance_ms(2'000);
    const std::uint64_t now = fixture_.wall_clock().now_ms();
    auto changed = fixture_.with_vault([&](VaultManager& manager) {
      return vault::stage_vault_change(
          manager, [&](VaultDocument& document) -> std::expected<vault::StagedAudit, VaultError> {
            vault::SecretField& token = document.records[0].fields[1];
            token.value.assign(value.begin(), value.end());
            token.updated_at_ms = now;
            return vault::StagedAudit{};
          });
    });
    ASSERT_TRUE(changed) << vault::debug_vault_error(changed.error());
  }

  std::string receiver_token() {
    return fixture_.with_vault([](VaultManager& manager) {
      const auto& value = manager.session->document.records[0].fields[1].value;
      return std::string(value.begin(), value.end());
    });
  }
  std::vector<std::string> audit_tail(std::size_t n) {
    return fixture_.with_vault([&](VaultManager& manager) {
      std::vector<std::string> out;
      if (!manager.session) return out;
      const auto& audit = manager.session->document.audit;
      for (std::size_t i = audit.size() > n ? audit.size() - n : 0; i < audit.size(); ++i) {
        out.push_back(std::string(vault::audit_action_name(audit[i].action)) + ":" +
                      audit[i].target_handle + ":" + audit[i].result);
      }
      return out;
    });
  }
  std::filesystem::path vault_file() { return fixture_.vault_dir() / vault::kVaultFileName; }
  std::filesystem::path backups_dir() { return fixture_.vault_dir() / vault::kBackupsDirName; }
  std::vector<std::string> pre_merge_backups() {
    std::vector<std::string> out;
    for (const std::string& name : list_dir(backups_dir())) {
      if (name.starts_with(pair::kPreMergeBackupPrefix)) out.push_back(name);
    }
    return out;
  }

  VaultFixture sender_;
  AppFixture fixture_;
  TempDir scratch_;
  PairCancelFlag flag_;
  std::uint64_t base_ = 0;
};

TEST_F(PairMergeTest, AdoptionInstallsTheReceivedVaultWithItsAttachments) {
  std::optional<ReceivedVault> received = sent();
  const std::filesystem::path received_dir = received->directory->path();
  const Uuid vault_id = received->envelope.vault_id;

  auto adopted = adopt(*received);
  ASSERT_TRUE(adopted) << vault::debug_vault_error(adopted.error());

  struct stat info {};
  ASSERT_EQ(::stat(vault_file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(list_dir(fixture_.vault_dir() / vault::kAttachmentsDirName),
            list_dir(sender_.attachments_dir()));
  fixture_.with_vault([&](VaultManager& manager) {
    ASSERT_TRUE(manager.session);
    ASSERT_TRUE(manager.envelope);
    EXPECT_EQ(manager.envelope->vault_id, vault_id);
    const VaultDocument& document = manager.session->document;
    EXPECT_TRUE(document.ai.connections.empty());
    ASSERT_EQ(document.merge_points.size(), 1u);
    EXPECT_EQ(document.merge_points[0].peer, kSendingDevice);
    EXPECT_EQ(document.merge_points[0].at_ms, fixture_.wall_clock().now_ms());
    // The blobs now point into this vault's own directory.
    for (const vault::Blob& blob : manager.envelope->attachments) {
      ASSERT_TRUE(blob.location);
      EXPECT_EQ(blob.location->parent_path(), fixture_.vault_dir() / vault::kAttachmentsDirName);
    }
  });
  EXPECT_EQ(audit_tail(1), std::vector<std::string>{"restore:external-primary-recovery:ok"});

  // The received directory goes with its last holder; the adopted vault keeps its own copies
  // and opens with the sending device's password.
  received.reset();
  EXPECT_FALSE(std::filesystem::exists(received_dir));
  fixture_.with_vault([](VaultManager& manager) {
    ASSERT_TRUE(vault::close_vault_session(manager, "manual"));
    auto opened = open_with_password(manager);
    EXPECT_TRUE(opened) << vault::debug_vault_error(opened.error());
  });
}

TEST_F(PairMergeTest, AdoptionRefusalsLeaveNoVaultBehind) {
  struct Row {
    std::string name;
    std::function<void()> before;
    std::string password;
    VaultErrorKind kind;
  };
  const std::vector<Row> rows = {
      {"wrong password", nullptr, "not the password", VaultErrorKind::RestoreFailed},
      {"cancelled", [&] { flag_->store(true); }, std::string(kPassword), VaultErrorKind::Locked},
      {"session switched", [&] { ++state().session_generation; }, std::string(kPassword),
       VaultErrorKind::Locked},
      {"login session locked", [&] { fixture_.os_session().unlocked = false; },
       std::string(kPassword), VaultErrorKind::Locked},
      {"anchor not stored", [&] { fixture_.keychain().fail_next_stores(1); },
       std::string(kPassword), VaultErrorKind::AnchorUnavailable},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    flag_ = std::make_shared<std::atomic<bool>>(false);
    fixture_.os_session().unlocked = true;
    const ReceivedVault received = sent();
    const PairGuardContext context = guard();
    if (row.before) row.before();
    auto adopted = fixture_.with_vault([&](VaultManager& manager) {
      return pair::adopt_received_vault(manager, kSendingDevice, received, as_bytes(row.password),
                                        pair_write_check(context));
    });
    ASSERT_FALSE(adopted);
    EXPECT_EQ(adopted.error().kind(), row.kind) << vault::debug_vault_error(adopted.error());
    EXPECT_FALSE(std::filesystem::exists(vault_file()));
    EXPECT_TRUE(list_dir(fixture_.vault_dir() / vault::kAttachmentsDirName).empty());
    fixture_.with_vault([](VaultManager& manager) {
      EXPECT_FALSE(manager.session);
      EXPECT_FALSE(manager.envelope);
    });
  }
}

TEST_F(PairMergeTest, AdoptionIsRefusedWhereAVaultFileExists) {
  fixture_.create_vault();
  fixture_.with_vault([](VaultManager& manager) { manager.envelope.reset(); });
  auto adopted = adopt(sent());
  ASSERT_FALSE(adopted);
  EXPECT_EQ(vault::format_vault_error_json(adopted.error()),
            vault::format_vault_error_json(VaultError::invalid_input(pair::kVaultAlreadyHereText)));
}

TEST_F(PairMergeTest, MergeTakesTheSendersChangesAndKeepsThreePreMergeBackups) {
  adopt_sender_vault();
  ASSERT_FALSE(HasFatalFailure());
  sender_sets_token("rotated-there");
  ASSERT_FALSE(HasFatalFailure());

  // Four older pre-merge backups, oldest first, and one backup of another kind.
  std::filesystem::create_directories(backups_dir());
  std::vector<std::string> older;
  const auto start = std::filesystem::file_time_type::clock::now() - std::chrono::hours(10);
  for (int i = 0; i < 4; ++i) {
    older.push_back(std::string(pair::kPreMergeBackupPrefix) + Uuid::v4().to_string() + ".tmbl");
    write_file(backups_dir() / older.back(), as_bytes(std::string_view("old")));
    std::filesystem::last_write_time(backups_dir() / older.back(), start + std::chrono::hours(i));
  }
  write_file(backups_dir() / "tamberlyn-1-other.tmbl", as_bytes(std::string_view("manual")));

  auto merged = merge(sent());
  ASSERT_TRUE(merged) << vault::debug_vault_error(merged.error());
  EXPECT_TRUE(merged->conflicts.empty());
  EXPECT_EQ(merged->updated, 1u);
  EXPECT_EQ(receiver_token(), "rotated-there");
  EXPECT_EQ(audit_tail(1), std::vector<std::string>{"restore:merge:device-a:ok"});

  std::vector<std::string> kept = pre_merge_backups();
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_TRUE(std::filesystem::exists(backups_dir() / older[2]));
  EXPECT_TRUE(std::filesystem::exists(backups_dir() / older[3]));
  EXPECT_TRUE(std::filesystem::exists(backups_dir() / "tamberlyn-1-other.tmbl"));

  // What was saved opens again with the merged value.
  fixture_.with_vault([](VaultManager& manager) {
    ASSERT_TRUE(vault::close_vault_session(manager, "manual"));
    ASSERT_TRUE(open_with_password(manager));
  });
  EXPECT_EQ(receiver_token(), "rotated-there");
}

TEST_F(PairMergeTest, MergeWithNothingToChangeStillBacksUpAndSaves) {
  adopt_sender_vault();
  ASSERT_FALSE(HasFatalFailure());
  const auto before = read_file(vault_file());
  auto merged = merge(sent());
  ASSERT_TRUE(merged) << vault::debug_vault_error(merged.error());
  EXPECT_EQ(merged->added + merged->updated + merged->removed, 0u);
  EXPECT_EQ(pre_merge_backups().size(), 1u);
  EXPECT_NE(read_file(vault_file()), before);
}

TEST_F(PairMergeTest, MergeRefusesAnotherVaultOrAWrongPasswordAndAuditsIt) {
  fixture_.create_vault();
  fixture_.unlock();
  auto other = merge(sent());
  ASSERT_FALSE(other);
  EXPECT_EQ(vault::vault_error_code(other.error()), "restore-failed");
  EXPECT_EQ(audit_tail(1), std::vector<std::string>{"denied:merge:wrong-vault"});
  EXPECT_TRUE(pre_merge_backups().empty());
}

TEST_F(PairMergeTest, MergeWithAWrongPasswordIsAuditedAsAuthFailed) {
  adopt_sender_vault();
  ASSERT_FALSE(HasFatalFailure());
  auto merged = merge(sent(), "not the password");
  ASSERT_FALSE(merged);
  EXPECT_EQ(vault::vault_error_code(merged.error()), "restore-failed");
  EXPECT_EQ(audit_tail(1), std::vector<std::string>{"denied:merge:auth-failed"});
  EXPECT_TRUE(pre_merge_backups().empty());
}

TEST_F(PairMergeTest, ACancelBeforeTheBackupWritesNothing) {
  adopt_sender_vault();
  ASSERT_FALSE(HasFatalFailure());
  sender_sets_token("rotated-there");
  const auto before = read_file(vault_file());
  flag_->store(true);
  auto merged = merge(sent());
  ASSERT_FALSE(merged);
  EXPECT_EQ(vault::vault_error_code(merged.error()), "locked");
  EXPECT_TRUE(pre_merge_backups().empty());
  EXPECT_EQ(read_file(vault_file()), before);
}

// Failures of the save after the backup: what stays on disk and of the session.
TEST_F(PairMergeTest, SaveFailuresAfterTheBackup) {
  struct Row {
    std::string name;
    std::function<void(VaultManager&)> arm;
    std::string code;
    bool file_replaced;
    bool stays_open;
    std::size_t backups;
  };
  const std::vector<Row> rows = {
      {"rename fails",
       [](VaultManager& manager) {
         auto ops = std::make_shared<FaultyFileOps>();
         ops->fail(FaultyFileOps::Op::Rename, 1);
         manager.file_ops = ops;
       },
       "operation-failed", false, true, 0},
      {"cancelled just before the rename",
       [this](VaultManager& manager) {
         manager.file_ops = std::make_shared<CancelAtTempFileOps>(flag_);
       },
       "locked", false, true, 0},
      {"anchor not stored twice",
       [this](VaultManager&) { fixture_.keychain().fail_next_stores(2); },
       "security-store-unavailable", true, false, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    adopt_sender_vault();
    ASSERT_FALSE(HasFatalFailure());
    sender_sets_token("rotated-there-" + row.name);
    const auto before = read_file(vault_file());
    const std::size_t backups_before = pre_merge_backups().size();
    fixture_.with_vault(row.arm);

    auto merged = merge(sent());
    fixture_.with_vault([](VaultManager& manager) { manager.file_ops.reset(); });
    ASSERT_FALSE(merged);
    EXPECT_EQ(vault::vault_error_code(merged.error()), row.code);
    EXPECT_EQ(read_file(vault_file()) != before, row.file_replaced);
    EXPECT_EQ(!fixture_.locked(), row.stays_open);
    if (row.stays_open) {
      EXPECT_NE(receiver_token(), "rotated-there-" + row.name);
    }
    EXPECT_EQ(pre_merge_backups().size(), backups_before + row.backups);

    // Start the next row on an empty device again.
    fixture_.with_vault([](VaultManager& manager) {
      vault::end_vault_session(manager);
      manager.envelope.reset();
      (void)vault::remove_vault_file_and_attachments(manager.storage);
    });
    std::filesystem::remove_all(backups_dir());
    flag_ = std::make_shared<std::atomic<bool>>(false);
  }
}

// pair_resolve through the command table, from the state a merge with a conflict leaves.
class PairResolveTest : public PairMergeTest {
 protected:
  // Both devices changed the token; the merge reports it and keeps this device's value.
  void make_conflict() {
    adopt_sender_vault();
    ASSERT_FALSE(HasFatalFailure());
    sender_sets_token("theirs");
    receiver_sets_token("mine");
    ASSERT_FALSE(HasFatalFailure());
    auto received = std::make_shared<const ReceivedVault>(sent());
    auto merged = merge(*received);
    ASSERT_TRUE(merged) << vault::debug_vault_error(merged.error());
    ASSERT_EQ(merged->conflicts.size(), 1u);
    conflict_ = merged->conflicts[0];
    EXPECT_EQ(receiver_token(), "mine");

    PendingPairResolution pending;
    pending.transfer_id = transfer_;
    pending.peer = std::string(kSendingDevice);
    pending.received = received;
    pending.conflicts = merged->conflicts;
    pending.lock_epoch = fixture_.lock_epoch();
    pending.base = base_;
    **state().pending_pair.lock() = std::move(pending);
    **state().pair_transfer.lock() = PairTransferSlot{transfer_, flag_};
  }

  CommandReply resolve(std::string_view choice, std::string_view password = kPassword,
                       std::optional<Uuid> transfer = std::nullopt) {
    const std::string args = "{\"transferId\":\"" + transfer.value_or(transfer_).to_string() +
                             "\",\"choices\":[[\"" + conflict_.id.to_string() + "\"," +
                             json_text(choice) + "]],\"password\":" + json_text(password) + "}";
    return fixture_.invoke("pair_resolve", args);
  }
  static std::string json_text(std::string_view text) {
    SecretString out;
    json::append_string_literal(out, text);
    return std::string(out.data(), out.size());
  }
  bool pending_kept() { return (*state().pending_pair.lock())->has_value(); }

  Uuid transfer_ = Uuid::v4();
  pair::PairConflict conflict_;
};

TEST_F(PairResolveTest, TheChoiceDecidesTheReportedConflict) {
  struct Row {
    std::string choice;
    std::string token;
  };
  for (const Row& row :
       std::vector<Row>{{"there", "theirs"}, {"here", "mine"}, {"THERE", "mine"}, {"", "mine"}}) {
    SCOPED_TRACE(row.choice);
    make_conflict();
    ASSERT_FALSE(HasFatalFailure());
    fixture_.log().clear();
    CommandReply reply = resolve(row.choice);
    ASSERT_TRUE(reply) << reply.error();
    auto answer = json::parse(std::string_view(reply->data(), reply->size()));
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["transfer_id"].get<std::string>(), transfer_.to_string());
    EXPECT_FALSE((*answer)["adopted"].get<bool>());
    EXPECT_TRUE((*answer)["peer_notified"].get<bool>());
    EXPECT_TRUE((*answer)["conflicts"].empty());
    EXPECT_EQ(receiver_token(), row.token);
    EXPECT_FALSE(pending_kept());
    EXPECT_EQ(fixture_.log().count("event:tamberlyn://records-changed:null"), 1u);
    EXPECT_EQ(audit_tail(1), std::vector<std::string>{"restore:merge:device-a:ok"});

    // Back to an empty device for the next row.
    fixture_.with_vault([](VaultManager& manager) {
      vault::end_vault_session(manager);
      manager.envelope.reset();
      (void)vault::remove_vault_file_and_attachments(manager.storage);
    });
    std::filesystem::remove_all(backups_dir());
  }
}

// A conflict put off for later stays open, with how and when each side changed it, until it is
// answered: another pairing started meanwhile does not end it.
TEST_F(PairResolveTest, AConflictLeftForLaterStaysOpenUntilAnswered) {
  make_conflict();
  ASSERT_FALSE(HasFatalFailure());
  auto open = [&] {
    CommandReply reply = fixture_.invoke("pair_open_conflicts", "{}");
    EXPECT_TRUE(reply) << reply.error();
    return reply ? *json::parse(std::string_view(reply->data(), reply->size())) : json::Value();
  };
  json::Value listed = open();
  ASSERT_TRUE(listed.is_object());
  EXPECT_EQ(listed["transfer_id"].get<std::string>(), transfer_.to_string());
  ASSERT_EQ(listed["conflicts"].size(), 1u);
  json::Value& row = listed["conflicts"][0];
  EXPECT_EQ(row["id"].get<std::string>(), conflict_.id.to_string());
  EXPECT_EQ(row["kind"].get<std::string>(), "field");
  EXPECT_EQ(row["here_change"].get<std::string>(), "edited");
  EXPECT_EQ(row["there_change"].get<std::string>(), "edited");
  EXPECT_GT(row["here_at"].get<std::uint64_t>(), 0u);
  EXPECT_GT(row["there_at"].get<std::uint64_t>(), 0u);
  // Never a value of either side.
  const std::string text = [&] {
    SecretString out = json::write_compact(listed);
    return std::string(out.data(), out.size());
  }();
  EXPECT_EQ(text.find("mine"), std::string::npos) << text;
  EXPECT_EQ(text.find("theirs"), std::string::npos) << text;

  ASSERT_TRUE(resolve("here"));
  EXPECT_TRUE(open().is_null());

  fixture_.with_vault([](VaultManager& manager) {
    vault::end_vault_session(manager);
    manager.envelope.reset();
    (void)vault::remove_vault_file_and_attachments(manager.storage);
  });
  std::filesystem::remove_all(backups_dir());
  make_conflict();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(open().is_object());
  ASSERT_TRUE(
      fixture_.invoke("pair_prepare", "{\"transferId\":\"" + Uuid::v4().to_string() + "\"}"));
  EXPECT_TRUE(open().is_object());
  // Answering makes its transfer the current one again.
  EXPECT_EQ(reply_text(resolve("here")), kPairCancelledText);
  ASSERT_TRUE(
      fixture_.invoke("pair_prepare", "{\"transferId\":\"" + transfer_.to_string() + "\"}"));
  ASSERT_TRUE(resolve("here"));
  EXPECT_TRUE(open().is_null());
}

// The conflicts of a real import (the accept flow's import and merge), kept across a lock: the
// vault folder holds them sealed under this vault's key, an unlock shows them open again, and
// answering them makes this device hold what the sender holds.
class PairPendingTest : public PairResolveTest {
 protected:
  static std::string read_file_text(const std::filesystem::path& path) {
    const std::vector<std::uint8_t> bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
  }
  std::filesystem::path pending_file() { return fixture_.vault_dir() / "pair-pending.bin"; }
  std::filesystem::path pending_dir() { return fixture_.vault_dir() / "pair-pending"; }

  // Both devices change the token; the merge of what the sender sends leaves the conflict.
  void import_conflict() {
    adopt_sender_vault();
    ASSERT_FALSE(HasFatalFailure());
    sender_sets_token("theirs");
    receiver_sets_token("mine");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(
        fixture_.invoke("pair_prepare", "{\"transferId\":\"" + transfer_.to_string() + "\"}"));
    auto flag = current_transfer_flag(state(), transfer_);
    ASSERT_TRUE(flag);
    pair::PairEnvironment environment;
    environment.device_id = "device-b";
    auto host = make_pair_host(fixture_.app(), real_pair_import(), environment);
    const pair::ReceiveSession session{fixture_.lock_epoch(), state().session_generation.load(),
                                       "device-b", fixture_.vault_dir()};
    pair::PairOffer offer;
    offer.device = std::string(kSendingDevice);
    offer.base = base_;
    auto imported =
        host->import_received(session, transfer_, *flag, offer,
                              std::make_shared<const ReceivedVault>(sent()), as_bytes(kPassword));
    ASSERT_TRUE(imported) << imported.error();
    ASSERT_EQ(imported->merge.conflicts.size(), 1u);
    conflict_ = imported->merge.conflicts[0];
    EXPECT_EQ(receiver_token(), "mine");
  }
  json::Value open_conflicts() {
    CommandReply reply = fixture_.invoke("pair_open_conflicts", "{}");
    EXPECT_TRUE(reply) << reply.error();
    return reply ? *json::parse(std::string_view(reply->data(), reply->size())) : json::Value();
  }
  void lock_and_unlock() {
    ASSERT_TRUE(fixture_.invoke("lock_vault"));
    ASSERT_TRUE(fixture_.locked());
    EXPECT_FALSE(pending_kept());
    // As at the next start: opening the folder sweeps what a stopped write leaves.
    fixture_.with_vault(
        [](VaultManager& manager) { (void)vault::remove_leftover_files(manager.storage); });
    CommandReply unlocked =
        fixture_.invoke("unlock_vault", std::string("{\"password\":") + json_text(kPassword) + "}");
    ASSERT_TRUE(unlocked) << unlocked.error();
  }
};

TEST_F(PairPendingTest, AConflictLeftForLaterOutlivesALock) {
  import_conflict();
  ASSERT_FALSE(HasFatalFailure());
  // A leftover of a stopped write next to the kept state: the sweep takes only the leftover.
  const std::filesystem::path leftover = fixture_.vault_dir() / "tamberlyn-encrypted-Zq81xT";
  std::filesystem::create_directory(leftover);
  write_file(leftover / "x.bin", as_bytes(std::string_view("x")));

  lock_and_unlock();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_FALSE(std::filesystem::exists(leftover));
  struct stat info {};
  ASSERT_EQ(::stat(pending_file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(pending_dir().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // The received attachment files are kept with it; nothing of it in the clear.
  EXPECT_EQ(list_dir(pending_dir()), list_dir(sender_.attachments_dir()));
  const std::string stored = read_file_text(pending_file());
  for (const std::string_view clear : {"device-a", "Token", "transfer_id", "mine", "theirs"}) {
    EXPECT_EQ(stored.find(clear), std::string::npos) << clear;
  }

  json::Value listed = open_conflicts();
  ASSERT_TRUE(listed.is_object());
  EXPECT_EQ(listed["transfer_id"].get<std::string>(), transfer_.to_string());
  ASSERT_EQ(listed["conflicts"].size(), 1u);
  EXPECT_EQ(listed["conflicts"][0]["id"].get<std::string>(), conflict_.id.to_string());
  EXPECT_EQ(listed["conflicts"][0]["here_change"].get<std::string>(), "edited");

  // A wrong password keeps it open; the right one takes the other device's side.
  ASSERT_TRUE(
      fixture_.invoke("pair_prepare", "{\"transferId\":\"" + transfer_.to_string() + "\"}"));
  EXPECT_EQ(reply_text(resolve("there", "not the password")), kPairResolvePasswordText);
  EXPECT_TRUE(std::filesystem::exists(pending_file()));
  CommandReply answered = resolve("there");
  ASSERT_TRUE(answered) << answered.error();
  EXPECT_EQ(receiver_token(), "theirs");
  const auto& sent_value = sender_.manager().session->document.records[0].fields[1].value;
  EXPECT_EQ(receiver_token(), std::string(sent_value.begin(), sent_value.end()));
  EXPECT_FALSE(std::filesystem::exists(pending_file()));
  EXPECT_FALSE(std::filesystem::exists(pending_dir()));
  EXPECT_TRUE(open_conflicts().is_null());

  // Nothing comes back at the next unlock.
  lock_and_unlock();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(open_conflicts().is_null());
  EXPECT_EQ(receiver_token(), "theirs");
}

// What ends the conflicts ends what the vault folder keeps of them.
TEST_F(PairPendingTest, ForgettingResettingOrDestroyingRemovesTheKeptState) {
  const std::string password = std::string("\"") + std::string(kPassword) + "\"";
  const std::vector<std::pair<std::string, std::function<void()>>> rows = {
      {"pair_forget",
       [&] {
         ASSERT_TRUE(
             fixture_.invoke("pair_forget", "{\"transferId\":\"" + transfer_.to_string() + "\"}"));
       }},
      {"reset_vault_security",
       [&] {
         CommandReply reset =
             fixture_.invoke("reset_vault_security",
                             "{\"oldPassword\":" + password +
                                 ",\"newPassword\":\"quiet lantern 4 ferns\",\"dryRun\":false}");
         ASSERT_TRUE(reset) << reset.error();
       }},
      {"destroy_vault",
       [&] {
         CommandReply destroyed =
             fixture_.invoke("destroy_vault", "{\"password\":" + password + "}");
         ASSERT_TRUE(destroyed) << destroyed.error();
       }},
  };
  for (const auto& [name, end] : rows) {
    SCOPED_TRACE(name);
    import_conflict();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(std::filesystem::exists(pending_file()));
    end();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(std::filesystem::exists(pending_file()));
    EXPECT_FALSE(std::filesystem::exists(pending_dir()));

    fixture_.with_vault([](VaultManager& manager) {
      vault::end_vault_session(manager);
      manager.envelope.reset();
      (void)vault::remove_vault_file_and_attachments(manager.storage);
    });
    std::filesystem::remove_all(backups_dir());
  }
}

// A kept state that no longer reads (damaged, of another key, its files changed) is dropped and
// said once; nothing is merged from it.
TEST_F(PairPendingTest, ADamagedKeptStateIsDroppedAndSaid) {
  struct Row {
    std::string name;
    std::function<void()> damage;
  };
  const std::vector<Row> rows = {
      {"a byte changed",
       [&] {
         std::string bytes = read_file_text(pending_file());
         bytes[bytes.size() / 2] ^= 0x20;
         write_file(pending_file(), as_bytes(std::string_view(bytes)));
       }},
      {"cut short", [&] { std::filesystem::resize_file(pending_file(), 20); }},
      {"an attachment file changed",
       [&] {
         const std::string name = list_dir(pending_dir()).at(0);
         std::string bytes = read_file_text(pending_dir() / name);
         bytes[bytes.size() - 1] ^= 0x01;
         write_file(pending_dir() / name, as_bytes(std::string_view(bytes)));
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    import_conflict();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(fixture_.invoke("lock_vault"));
    row.damage();
    lock_and_unlock();
    ASSERT_FALSE(HasFatalFailure());
    json::Value lost = open_conflicts();
    ASSERT_TRUE(lost.is_object());
    EXPECT_TRUE(lost["lost"].get<bool>());
    EXPECT_TRUE(lost["conflicts"].empty());
    EXPECT_FALSE(std::filesystem::exists(pending_file()));
    EXPECT_FALSE(std::filesystem::exists(pending_dir()));
    EXPECT_TRUE(open_conflicts().is_null());
    EXPECT_EQ(receiver_token(), "mine");

    fixture_.with_vault([](VaultManager& manager) {
      vault::end_vault_session(manager);
      manager.envelope.reset();
      (void)vault::remove_vault_file_and_attachments(manager.storage);
    });
    std::filesystem::remove_all(backups_dir());
  }
}

TEST_F(PairResolveTest, RefusalsKeepThePendingRecord) {
  make_conflict();
  ASSERT_FALSE(HasFatalFailure());

  EXPECT_EQ(reply_text(resolve("there", kPassword, Uuid::v4())), kPairNothingToResolveText);

  // The received vault was checked when it came: a password that does not open it is said so.
  EXPECT_EQ(reply_text(resolve("there", "not the password")), kPairResolvePasswordText);
  EXPECT_EQ(audit_tail(1), std::vector<std::string>{"denied:merge:auth-failed"});
  EXPECT_TRUE(pending_kept());
  EXPECT_EQ(receiver_token(), "mine");

  // Locked and opened again since the conflicts were found.
  fixture_.with_vault([](VaultManager& manager) {
    ASSERT_TRUE(vault::close_vault_session(manager, "manual"));
    ASSERT_TRUE(open_with_password(manager));
  });
  auto locked = resolve("there");
  ASSERT_FALSE(locked);
  EXPECT_NE(locked.error().find("\"locked\""), std::string::npos) << locked.error();
  EXPECT_TRUE(pending_kept());
  EXPECT_EQ(receiver_token(), "mine");
}

TEST_F(PairResolveTest, WithoutAPendingRecordOrACurrentTransfer) {
  EXPECT_EQ(reply_text(resolve("there")), kPairNothingToResolveText);

  make_conflict();
  ASSERT_FALSE(HasFatalFailure());
  // pair_cancel of the transfer: the slot is empty, the pending record stays.
  (*state().pair_transfer.lock())->reset();
  EXPECT_EQ(reply_text(resolve("there")), kPairCancelledText);
  // Another transfer was prepared since.
  **state().pair_transfer.lock() =
      PairTransferSlot{Uuid::v4(), std::make_shared<std::atomic<bool>>(false)};
  EXPECT_EQ(reply_text(resolve("there")), kPairCancelledText);
  EXPECT_TRUE(pending_kept());
  EXPECT_EQ(receiver_token(), "mine");

  // Malformed choices are refused before anything runs.
  auto malformed = fixture_.invoke(
      "pair_resolve", "{\"transferId\":\"" + transfer_.to_string() +
                          "\",\"choices\":[[\"not-a-uuid\",\"there\"]],\"password\":\"x\"}");
  ASSERT_FALSE(malformed);
  EXPECT_NE(malformed.error().find("choices"), std::string::npos);
}

TEST(ReceivedDirectoryTest, TheDirectoryGoesWithItsLastHolder) {
  TempDir tmp;
  const std::filesystem::path path = tmp.path() / "received";
  std::filesystem::create_directory(path);
  write_file(path / "a.bin", as_bytes(std::string_view("x")));
  std::shared_ptr<const std::filesystem::path> location;
  {
    auto dir = ReceivedDirectory::adopt(path);
    location = ReceivedDirectory::file_location(dir, "a.bin");
  }
  ASSERT_TRUE(std::filesystem::exists(*location));
  location.reset();
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace tamberlyn::test::pair_merge_test
