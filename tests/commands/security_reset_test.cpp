// reset_vault_security through the dispatcher on a real vault: a new vault id, the internal
// backup of the old vault, a new audit log of two entries, AI permissions gone, the old anchor
// removed, and a new file that the independent Python reader decrypts with the new password.
// Then the dry run, and a fault at each step of the real run: whatever fails, a restarted
// process opens the vault with one of the two passwords.
#include "app/core/security_reset.h"

#include <set>

#include "common/crypto.h"
#include "common/test_helpers.h"
#include "commands/vault_commands_fixture.h"
#include "vault/backup/backup.h"
#include "vault/backup/restore.h"
#include "vault/file/attachment.h"
#include "vault/file/vault_crypto.h"
#include "vault/manager/anchor.h"

namespace tamberlyn::commands {
namespace {

using namespace test;
using Op = test::FaultyFileOps::Op;

std::string reset_args(std::string_view old_password, std::string_view new_password,
                       bool dry_run) {
  return "{\"oldPassword\":" + json_text(old_password) + ",\"newPassword\":" + json_text(new_password) +
         ",\"dryRun\":" + (dry_run ? "true" : "false") + "}";
}

// The manager's anchor store with chosen calls failing (1-based, counted from installation).
class FaultyAnchorStore final : public vault::AnchorStore {
 public:
  explicit FaultyAnchorStore(std::shared_ptr<vault::AnchorStore> inner)
      : inner_(std::move(inner)) {}
  std::set<int> failing_stores, failing_loads, failing_removes;

  std::expected<vault::AnchorRecord, vault::VaultError> load(const Uuid& id) override {
    if (failing_loads.count(++loads_) != 0) return unavailable();
    return inner_->load(id);
  }
  std::expected<void, vault::VaultError> store(const vault::AnchorRecord& record) override {
    if (failing_stores.count(++stores_) != 0) return unavailable();
    return inner_->store(record);
  }
  std::expected<void, vault::VaultError> remove(const Uuid& id) override {
    if (failing_removes.count(++removes_) != 0) return unavailable();
    return inner_->remove(id);
  }

 private:
  static std::unexpected<vault::VaultError> unavailable() {
    return std::unexpected(vault::VaultError(vault::VaultErrorKind::AnchorUnavailable));
  }
  std::shared_ptr<vault::AnchorStore> inner_;
  int loads_ = 0, stores_ = 0, removes_ = 0;
};

class SecurityResetTest : public VaultCommandsTest {
 protected:
  void SetUp() override {
    VaultCommandsTest::SetUp();
    initialize();
    ok("add_record", R"({"label":"Server","fields":[)" + field_input_json("token", "s3cr3t", true) +
                         "],\"images\":[" + image_input_json("badge", true) + "]}");
    const std::string handle = with_vault([](vault::VaultManager& m) {
      return m.session->document.records[0].fields[0].handle.to_string();
    });
    const json::Value revision = ok("set_field_ai_access", "{\"handle\":\"" + handle +
                                                               "\",\"enabled\":true}");
    ok("set_field_ai_value_shared", "{\"handle\":\"" + handle +
                                        "\",\"enabled\":true,\"expected_revision\":" +
                                        json_text(revision.get<std::string>()) + "}");
    ok("connect_ai", R"({"clientName":"Claude Code"})");
    old_id_ = vault_id();
  }

  bool has_anchor(const std::string& id) {
    const auto entry = vault::rollback_anchor_keychain_entry(*Uuid::parse(id));
    return fixture_.keychain().peek(std::string(entry.service), entry.account).has_value();
  }

  // After a restart, which password opens the vault: "new", "old" or "neither".
  std::string opening_password() {
    fixture_.restart();
    if (invoke("unlock_vault", password_args(kOtherPassword))) return "new";
    if (invoke("unlock_vault", password_args(kStrongPassword))) return "old";
    return "neither";
  }

  std::string old_id_;
};

TEST_F(SecurityResetTest, TheVaultBecomesANewVaultThatOpensWithTheNewPasswordOnly) {
  fixture_.log().clear();
  const json::Value reply = ok("reset_vault_security",
                               reset_args(kStrongPassword, kOtherPassword, false));
  ASSERT_TRUE(reply.is_string());
  const std::string backup = reply.get<std::string>();
  const std::string prefix = "tamberlyn-before-security-reset-";
  ASSERT_TRUE(backup.starts_with(prefix) && backup.ends_with(".tmbl")) << backup;
  EXPECT_EQ(backup.size(), prefix.size() + 64 + 5);
  EXPECT_TRUE(std::filesystem::is_regular_file(fixture_.vault_dir() / "backups" / backup));

  // Locked, with a new identity; the clean-up ran for the lock.
  const json::Value after = status();
  EXPECT_EQ(after["locked"], true);
  const std::string new_id = after["vault_id"].get<std::string>();
  EXPECT_NE(new_id, old_id_);
  EXPECT_EQ(fixture_.log().count(std::string(kVaultLockedEntry)), 1u);
  EXPECT_FALSE(has_anchor(old_id_));
  EXPECT_TRUE(has_anchor(new_id));

  // The new document as stored: two audit entries, AI permissions gone, the records kept.
  with_vault([&](vault::VaultManager& manager) {
    auto opened = vault::unlock_envelope_with_password(
        *manager.envelope, as_bytes(kOtherPassword), manager.kdf_policy,
        vault::AttachmentFileCheck::Check);
    ASSERT_TRUE(opened) << vault::debug_vault_error(opened.error());
    vault::VaultSessionRelease release(*opened);
    const vault::VaultDocument& d = opened->document;
    std::vector<std::string> entries;
    for (const vault::AuditEvent& e : d.audit) {
      entries.push_back(std::string(vault::audit_action_name(e.action)) + ":" + e.target_handle +
                        ":" + e.result);
    }
    EXPECT_EQ(entries, (std::vector<std::string>{
                           "restore:new-vault-from-backup:permissions-reset",
                           "update:security-reset:" +
                               vault::format_id_hex(*Uuid::parse(old_id_))}));
    EXPECT_EQ(d.display_name, "내 금고");
    ASSERT_EQ(d.records.size(), 1u);
    ASSERT_EQ(d.records[0].fields.size(), 2u);
    for (const vault::SecretField& f : d.records[0].fields) {
      EXPECT_FALSE(f.ai_enabled);
      EXPECT_FALSE(f.ai_value_shared);
    }
    EXPECT_TRUE(d.ai.connections.empty());
    EXPECT_TRUE(d.ai.approvals.empty());
    EXPECT_FALSE(d.settings.new_fields_ai_enabled);
  });

  // A reader that knows only the file format decrypts the new file with the new password.
  const std::string script =
      std::string(TAMBERLYN_SOURCE_DIR) + "/tests/vault/manager/independent_reader.py";
  const test::ChildResult reader =
      test::run_child({test::python_path(), script, fixture_.vault_dir().string(),
                       crypto::hex_lower(as_bytes(kOtherPassword))},
                      "", {.merge_stderr = true});
  ASSERT_EQ(reader.exit_code, 0) << reader.out;
  auto report = json::parse(reader.out);
  ASSERT_TRUE(report) << reader.out;
  EXPECT_EQ((*report)["vault_id"], new_id);
  EXPECT_EQ((*report)["fields"].size(), 2u);

  EXPECT_EQ(error_code(refused("unlock_vault", password_args(kStrongPassword))),
            "authentication-failed");
  ok("unlock_vault", password_args(kOtherPassword));

  // The backup is the old vault: it opens with the old password and is not restored over the
  // new one.
  with_vault([&](vault::VaultManager& manager) {
    auto stored = vault::open_backup_by_name(manager.storage, backup);
    ASSERT_TRUE(stored) << vault::debug_vault_error(stored.error());
    EXPECT_EQ(stored->vault_id.to_string(), old_id_);
    auto restored = vault::restore_from_backup(manager, std::move(*stored),
                                               as_bytes(kStrongPassword),
                                               vault::kRestoreTargetInternal);
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error().kind(), vault::VaultErrorKind::RestoreFailed);
  });
  EXPECT_EQ(opening_password(), "new");
}

TEST_F(SecurityResetTest, TheDryRunChecksEverythingAndWritesNothing) {
  const auto before = vault_bytes();
  EXPECT_TRUE(ok("reset_vault_security", reset_args(kStrongPassword, kOtherPassword, true))
                  .is_null());
  EXPECT_EQ(vault_bytes(), before);
  EXPECT_FALSE(std::filesystem::exists(fixture_.vault_dir() / "backups"));
  EXPECT_FALSE(fixture_.locked());
  EXPECT_EQ(vault_id(), old_id_);

  // It fails exactly as the real run would.
  for (bool dry_run : {true, false}) {
    SCOPED_TRACE(dry_run);
    EXPECT_EQ(error_code(refused("reset_vault_security",
                                 reset_args("not-the-password 1", kOtherPassword, dry_run))),
              "authentication-failed");
    EXPECT_EQ(error_message(refused("reset_vault_security",
                                    reset_args(kStrongPassword, kStrongPassword, dry_run))),
              invalid_input_message(kSamePasswordDetail));
    EXPECT_EQ(error_code(refused("reset_vault_security",
                                 reset_args(kStrongPassword, "1234567890", dry_run))),
              "invalid-request");
  }
  EXPECT_EQ(vault_bytes(), before);
  EXPECT_FALSE(fixture_.locked());
}

// One fault in the real run and what it must leave.
struct ResetFault {
  const char* name;
  std::optional<Op> op;  // a file operation of the save failing at its `nth` call
  int nth = 1;
  std::set<int> failing_stores, failing_loads, failing_removes;  // of the anchor store
  bool fail_credential_delete = false;
  bool link_backups = false;
  std::string code;      // the command's error code; empty: success
  std::string opens;     // "old" or "new", after a restart
};

const ResetFault kFaults[] = {
    {"CredentialDelete", {}, 1, {}, {}, {}, true, false, "security-store-unavailable", "old"},
    {"BackupsIsALink", {}, 1, {}, {}, {}, false, true, "unsafe-path", "old"},
    {"NewAnchorStore", {}, 1, {1}, {}, {}, false, false, "security-store-unavailable", "old"},
    {"NewAnchorReadBack", {}, 1, {}, {1}, {}, false, false, "security-store-unavailable", "old"},
    {"OpenAttachments", Op::OpenAttachments, 1, {}, {}, {}, false, false,
     "security-reset-not-applied", "old"},
    {"StoreAttachment", Op::StoreAttachment, 1, {}, {}, {}, false, false,
     "security-reset-not-applied", "old"},
    {"SyncAttachments", Op::SyncDirectory, 4, {}, {}, {}, false, false,
     "security-reset-not-applied", "old"},
    {"CreateTemp", Op::CreateTemp, 2, {}, {}, {}, false, false, "security-reset-not-applied",
     "old"},
    {"Write", Op::Write, 1, {}, {}, {}, false, false, "security-reset-not-applied", "old"},
    {"SyncFile", Op::SyncFile, 2, {}, {}, {}, false, false, "security-reset-not-applied", "old"},
    {"Rename", Op::Rename, 1, {}, {}, {}, false, false, "security-reset-not-applied", "old"},
    {"SetModeAfterRename", Op::SetMode, 1, {}, {}, {}, false, false, "security-reset-incomplete",
     "new"},
    {"SyncAfterRename", Op::SyncDirectory, 5, {}, {}, {}, false, false,
     "security-reset-incomplete", "new"},
    {"CommitAnchorTwice", {}, 1, {2, 3}, {}, {}, false, false, "security-reset-incomplete", "new"},
    {"OldAnchorRemoval", {}, 1, {}, {}, {1}, false, false, "security-reset-incomplete", "new"},
    {"NoFault", {}, 1, {}, {}, {}, false, false, "", "new"},
};

class SecurityResetFaultTest : public SecurityResetTest,
                               public ::testing::WithParamInterface<ResetFault> {};

TEST_P(SecurityResetFaultTest, AnInterruptionLeavesAVaultThatOpensWithOneOfThePasswords) {
  const ResetFault& f = GetParam();
  auto ops = std::make_shared<test::FaultyFileOps>();
  with_vault([&](vault::VaultManager& manager) {
    auto store = std::make_shared<FaultyAnchorStore>(manager.anchor_store);
    store->failing_stores = f.failing_stores;
    store->failing_loads = f.failing_loads;
    store->failing_removes = f.failing_removes;
    manager.anchor_store = store;
    manager.file_ops = ops;
  });
  if (f.op) ops->fail(*f.op, f.nth);
  if (f.fail_credential_delete) fixture_.keychain().fail_next_deletes(1);
  if (f.link_backups) {
    std::filesystem::create_directory(fixture_.tmp() / "elsewhere");
    std::filesystem::create_directory_symlink(fixture_.tmp() / "elsewhere",
                                              fixture_.vault_dir() / "backups");
  }

  CommandReply reply = invoke("reset_vault_security",
                              reset_args(kStrongPassword, kOtherPassword, false));
  if (f.code.empty()) {
    EXPECT_TRUE(reply) << reply_text(reply);
  } else {
    ASSERT_FALSE(reply);
    EXPECT_EQ(error_code(reply.error()), f.code) << reply.error();
  }
  if (f.code == "security-reset-not-applied") {
    // The old vault is intact: the backup of it is gone again.
    EXPECT_TRUE(test::list_dir(fixture_.vault_dir() / "backups").empty());
  }
  EXPECT_EQ(opening_password(), f.opens);
}

INSTANTIATE_TEST_SUITE_P(Steps, SecurityResetFaultTest, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tamberlyn::commands
