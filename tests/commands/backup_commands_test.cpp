// The backup, restore and recovery commands through the dispatcher over real vault directories:
// backups read by Python's zipfile and `unzip -t`, destinations that must never be replaced,
// the internal listing and deletion, another vault's backup refused with its audit entry, both
// backup forms restored, the two recoveries into empty storage, and the repair of a damaged
// store that leaves a snapshot and opens again with the rollback check.
#include "app/core/backup_commands.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/frame.h"
#include "commands/app_fixture.h"
#include "common/crypto.h"
#include "common/test_helpers.h"
#include "support/text_file.h"
#include "vault/backup/backup.h"
#include "vault/backup/snapshot.h"
#include "vault/backup/storage_fixture.h"
#include "vault/manager/unlock.h"

namespace tamberlyn::commands {
namespace {

using namespace test;
namespace fs = std::filesystem;

constexpr std::string_view kLocked = R"({"code":"locked","message":"금고가 잠겨 있습니다"})";
constexpr std::string_view kRestoreFailed =
    R"({"code":"restore-failed","message":"암호화 백업 복구 검증에 실패했습니다"})";
constexpr std::string_view kUnsafePath =
    R"({"code":"unsafe-path","message":"금고 경로가 안전하지 않습니다"})";
constexpr std::string_view kNoOverwrite =
    R"({"code":"invalid-request","message":"입력값이 유효하지 않습니다: 기존 백업 파일을 덮어쓰지 않습니다"})";
constexpr std::string_view kBadName =
    R"({"code":"invalid-request","message":"입력값이 유효하지 않습니다: 백업 파일명이 유효하지 않습니다"})";

std::string json_text(std::string_view text) {
  SecretString out;
  json::append_string_literal(out, text);
  return std::string(out);
}

// Python's zipfile over an archive: its entry names and compression methods, after testzip().
std::string python_zip_listing(const fs::path& path) {
  const char* script =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "assert z.testzip() is None\n"
      "print(' '.join('%s:%d' % (i.filename, i.compress_type) for i in z.infolist()))\n";
  const auto child = test::run_child({test::python_path(), "-c", script, path.string()}, "");
  EXPECT_EQ(child.exit_code, 0) << child.out;
  return child.out;
}

int unzip_test(const fs::path& path) {
  return test::run_child({"/usr/bin/unzip", "-t", path.string()}, "").exit_code;
}

// A vault of this application with `files` attachments, open.
class BackupCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override { fixture_.start(); }

  void make_vault(std::size_t files) {
    fixture_.with_vault([&](vault::VaultManager& m) {
      test::create_vault(m, vault::storage_test::sample_document(files));
    });
    fixture_.unlock();
  }

  std::string call(std::string_view name, std::string_view args = "{}") {
    return reply_text(fixture_.invoke(name, args));
  }
  std::string pw() const { return json_text(test::kPassword); }

  fs::path backups() const { return fixture_.vault_dir() / "backups"; }
  fs::path out() {
    const fs::path dir = fixture_.tmp() / "out";
    fs::create_directories(dir);
    return dir;
  }

  std::vector<std::string> audit() {
    return fixture_.with_vault([](vault::VaultManager& m) {
      std::vector<std::string> rows;
      if (!m.session) return rows;
      for (const auto& e : m.session->document.audit) {
        rows.push_back(std::string(vault::audit_action_name(e.action)) + "/" + e.target_handle +
                       "/" + e.result);
      }
      return rows;
    });
  }
  std::string last_audit() {
    auto rows = audit();
    return rows.empty() ? std::string() : rows.back();
  }
  std::size_t record_count() {
    return fixture_.with_vault(
        [](vault::VaultManager& m) { return m.session->document.records.size(); });
  }
  std::string add_record() {
    return call("add_data", R"({"field":{"label":"later","value":"after the backup"}})");
  }
  std::string vault_id() {
    return fixture_.with_vault(
        [](vault::VaultManager& m) { return m.envelope->vault_id.to_string(); });
  }
  void lock() {
    fixture_.with_vault([](vault::VaultManager& m) { vault::end_vault_session(m); });
  }
  // The unlock of the application: throttle, rollback check, audit entry, save.
  std::expected<void, vault::VaultError> full_unlock() {
    return fixture_.with_vault([](vault::VaultManager& m) {
      return vault::unlock_vault_with_password(m, SecretBytes(as_bytes(test::kPassword)));
    });
  }
  // This device without its vault file: what is left after vault.tmbl and its attachment files
  // were lost (the rollback anchor stays in the keychain).
  void lose_vault_files() {
    fixture_.with_vault([](vault::VaultManager& m) {
      vault::end_vault_session(m);
      m.envelope.reset();
      fs::remove(m.storage.vault_path);
      fs::remove_all(m.storage.dir / "attachments");
    });
  }

  AppFixture fixture_;
};

// A vault of another device (its own directory and keychain) and a backup of it at `path`.
class OtherVault {
 public:
  explicit OtherVault(std::size_t files) {
    vault_.create_and_open(vault::storage_test::sample_document(files, "다른 금고"));
  }
  void write_backup(const fs::path& path) {
    auto written = vault::write_backup_no_overwrite(vault_.manager().storage, path);
    ASSERT_TRUE(written) << vault::debug_vault_error(written.error());
  }
  std::string vault_id() { return vault_.manager().envelope->vault_id.to_string(); }

 private:
  vault::storage_test::VaultFixture vault_;
};

TEST_F(BackupCommandsTest, ManualBackupsAreNamedByTimeAndReadByZipPeers) {
  make_vault(2);
  // Two backups in the same millisecond differ by their UUID.
  const std::string first = call("create_backup");
  const std::string second = call("create_backup");
  const std::regex name(R"(tamberlyn-1700000000000-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-)"
                        R"([89ab][0-9a-f]{3}-[0-9a-f]{12}\.tmbl)");
  std::vector<std::string> names;
  for (const std::string& reply : {first, second}) {
    auto path = json::parse(reply);
    ASSERT_TRUE(path && path->is_string()) << reply;
    const fs::path file(path->get<std::string>());
    EXPECT_EQ(file.parent_path(), backups());
    EXPECT_TRUE(std::regex_match(file.filename().string(), name)) << file;
    names.push_back(file.filename().string());
    EXPECT_EQ(python_zip_listing(file).find("vault.tmbl:0 attachments/"), 0u);
    EXPECT_EQ(unzip_test(file), 0);
  }
  EXPECT_NE(names[0], names[1]);
  std::sort(names.begin(), names.end());
  std::string listed = "[" + json_text(names[0]) + "," + json_text(names[1]) + "]";
  EXPECT_EQ(call("list_backups"), listed);
  const auto rows = audit();
  EXPECT_EQ(std::vector<std::string>(rows.end() - 2, rows.end()),
            (std::vector<std::string>{"backup/vault/ok", "backup/vault/ok"}));
}

TEST_F(BackupCommandsTest, NoBackupStaysWithoutItsAuditEntry) {
  make_vault(1);
  auto ops = std::make_shared<test::FaultyFileOps>();
  fixture_.with_vault([&](vault::VaultManager& m) { m.file_ops = ops; });
  const std::size_t entries = audit().size();
  // The archive is published (first temporary file), the save of its entry fails (second).
  ops->fail(test::FaultyFileOps::Op::CreateTemp, 2);
  const std::string reply = call("create_backup");
  EXPECT_TRUE(reply.starts_with(R"({"code":"operation-failed")")) << reply;
  EXPECT_EQ(test::list_dir(backups()), std::vector<std::string>{});
  EXPECT_EQ(fixture_.journal().back(), "desktop-command/operation-failed");
  EXPECT_EQ(audit().size(), entries);

  // A publish that fails is itself recorded, and leaves no file either.
  ops->fail(test::FaultyFileOps::Op::CreateTemp, 1);
  EXPECT_TRUE(call("create_backup").starts_with(R"({"code":"operation-failed")"));
  EXPECT_EQ(last_audit(), "backup/vault/failed");
  EXPECT_EQ(test::list_dir(backups()), std::vector<std::string>{});
  fs::remove(backups());
  fs::create_directories(fixture_.tmp() / "elsewhere");
  fs::create_directory_symlink(fixture_.tmp() / "elsewhere", backups());
  EXPECT_EQ(call("create_backup"), kUnsafePath);
  EXPECT_EQ(last_audit(), "backup/vault/failed");
  EXPECT_EQ(test::list_dir(fixture_.tmp() / "elsewhere"), std::vector<std::string>{});
}

TEST_F(BackupCommandsTest, AnExternalBackupIsReadByZipPeersAndNeverReplacesAnything) {
  make_vault(2);
  const fs::path dir = out();
  const fs::path target = dir / "export.tmbl";
  const std::string reply =
      call("create_external_backup", "{\"destination\":" + json_text(target.string()) + "}");
  EXPECT_EQ(reply, json_text(fs::canonical(target).string()));
  EXPECT_EQ(python_zip_listing(target).find("vault.tmbl:0 attachments/"), 0u);
  EXPECT_EQ(unzip_test(target), 0);
  EXPECT_EQ(last_audit(), "backup/external-backup/ok");

  // Whatever is at the destination stays as it was.
  std::ofstream(dir / "existing.tmbl") << "keep me";
  fs::create_directory(dir / "folder.tmbl");
  fs::create_symlink(dir / "nowhere", dir / "dangling.tmbl");
  fs::create_symlink(dir / "existing.tmbl", dir / "link.tmbl");
  fs::create_directory_symlink(dir, fixture_.tmp() / "dirlink");
  struct Case {
    std::string destination;
    std::string_view reply;
  };
  const Case cases[] = {
      {(dir / "existing.tmbl").string(), kNoOverwrite},
      {(dir / "folder.tmbl").string(), kNoOverwrite},
      {(dir / "dangling.tmbl").string(), kNoOverwrite},
      {(dir / "link.tmbl").string(), kNoOverwrite},
      {"out/relative.tmbl", kUnsafePath},
      {dir.string() + "/../out/dotdot.tmbl", kUnsafePath},
      {(fixture_.tmp() / "dirlink" / "through-link.tmbl").string(), kUnsafePath},
      // The text before the NUL names the directory of the real target.
      {dir.string() + std::string("\0/nul.tmbl", 10), kUnsafePath},
      {(dir / "notes.txt").string(), kBadName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    EXPECT_EQ(call("create_external_backup", "{\"destination\":" + json_text(c.destination) + "}"),
              c.reply);
    EXPECT_EQ(last_audit(), "backup/external-backup/failed");
  }
  EXPECT_EQ(read_text(dir / "existing.tmbl"), "keep me");
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(dir / "folder.tmbl")));
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  EXPECT_EQ(fs::read_symlink(dir / "link.tmbl"), dir / "existing.tmbl");
  EXPECT_EQ(test::list_dir(dir),
            (std::vector<std::string>{"dangling.tmbl", "existing.tmbl", "export.tmbl",
                                      "folder.tmbl", "link.tmbl"}));
}

TEST_F(BackupCommandsTest, ListingAndDeletingInternalBackups) {
  make_vault(0);
  EXPECT_EQ(call("list_backups"), "[]");
  fs::create_directories(backups());
  for (const char* name :
       {"tamberlyn-b.tmbl", "tamberlyn-a.tambl", "notes.txt", "x.tmbl", "tamberlyn-c.zip"}) {
    std::ofstream(backups() / name) << "x";
  }
  fs::create_directory(backups() / "tamberlyn-dir.tmbl");
  fs::create_symlink(backups() / "tamberlyn-b.tmbl", backups() / "tamberlyn-link.tmbl");
  fixture_.clock().advance(std::chrono::seconds(3));
  EXPECT_EQ(call("list_backups"), R"(["tamberlyn-a.tambl","tamberlyn-b.tmbl"])");
  EXPECT_EQ(fixture_.with_vault([](vault::VaultManager& m) { return m.last_activity_at; }),
            fixture_.clock().now());

  const std::size_t audit_size = audit().size();
  for (std::string_view bad : {"../tamberlyn-b.tmbl", "tamberlyn-x/../b.tmbl", "x.tmbl",
                               "tamberlyn-..tmbl", "tamberlyn-a\\b.tmbl", "notes.txt"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(call("delete_backup", "{\"filename\":" + json_text(bad) + "}"), kBadName);
  }
  EXPECT_EQ(call("delete_backup", R"({"filename":"tamberlyn-link.tmbl"})"), kUnsafePath);
  EXPECT_EQ(audit().size(), audit_size);
  EXPECT_TRUE(fs::exists(backups() / "tamberlyn-b.tmbl"));
  EXPECT_EQ(call("delete_backup", R"({"filename":"tamberlyn-b.tmbl"})"), "null");
  EXPECT_FALSE(fs::exists(backups() / "tamberlyn-b.tmbl"));
  EXPECT_EQ(last_audit(), "delete/backup/ok");

  EXPECT_EQ(call("vault_storage_path"), json_text((fixture_.vault_dir() / "vault.tmbl").string()));

  // A link in place of the directory is refused, and the refused listing is no activity.
  fs::rename(backups(), fixture_.tmp() / "moved");
  fs::create_directory_symlink(fixture_.tmp() / "moved", backups());
  const auto activity =
      fixture_.with_vault([](vault::VaultManager& m) { return m.last_activity_at; });
  fixture_.clock().advance(std::chrono::seconds(3));
  EXPECT_EQ(call("list_backups"), kUnsafePath);
  EXPECT_EQ(fixture_.with_vault([](vault::VaultManager& m) { return m.last_activity_at; }),
            activity);
}

TEST_F(BackupCommandsTest, EveryCommandOnALockedVaultAnswersLockedAndWritesNothing) {
  make_vault(1);
  ASSERT_TRUE(json::parse(call("create_backup")));
  const auto backup_names = test::list_dir(backups());
  const auto rows = audit();
  lock();
  const std::string target = json_text((out() / "locked.tmbl").string());
  const std::string source = json_text((out() / "none.tmbl").string());
  const std::pair<std::string_view, std::string> calls[] = {
      {"create_backup", "{}"},
      {"create_external_backup", "{\"destination\":" + target + "}"},
      {"delete_backup", "{\"filename\":" + json_text(backup_names[0]) + "}"},
      {"list_backups", "{}"},
      {"vault_storage_path", "{}"},
      {"restore_backup",
       "{\"filename\":" + json_text(backup_names[0]) + ",\"password\":" + pw() + "}"},
      {"restore_external_backup", "{\"source\":" + source + ",\"password\":" + pw() + "}"},
  };
  for (const auto& [name, args] : calls) {
    EXPECT_EQ(call(name, args), kLocked) << name;
  }
  EXPECT_EQ(test::list_dir(backups()), backup_names);
  EXPECT_EQ(test::list_dir(out()), std::vector<std::string>{});
  fixture_.unlock();
  EXPECT_EQ(audit(), rows);
}

TEST_F(BackupCommandsTest, BothBackupFormsRestoreIntoTheOpenVault) {
  // An archive (a vault with attachments) by its internal name.
  make_vault(2);
  const std::string path = call("create_backup");
  const std::string name = fs::path(json::parse(path)->get<std::string>()).filename().string();
  const std::size_t records = record_count();
  add_record();
  ASSERT_EQ(record_count(), records + 1);
  EXPECT_EQ(
      call("restore_backup", "{\"filename\":" + json_text(name) + ",\"password\":" + pw() + "}"),
      "null");
  EXPECT_EQ(record_count(), records);
  EXPECT_EQ(last_audit(), "restore/encrypted-backup/ok");
  EXPECT_FALSE(fixture_.locked());
  lock();
  EXPECT_TRUE(full_unlock());
}

TEST_F(BackupCommandsTest, ABareBackupRestoresFromAnExternalPath) {
  make_vault(0);
  const fs::path target = out() / "bare.tmbl";
  ASSERT_EQ(call("create_external_backup", "{\"destination\":" + json_text(target.string()) + "}"),
            json_text(target.string()));
  EXPECT_EQ(read_text(target).front(), '{');  // the vault file itself, not an archive
  const std::size_t records = record_count();
  add_record();
  EXPECT_EQ(call("restore_external_backup",
                 "{\"source\":" + json_text(target.string()) + ",\"password\":" + pw() + "}"),
            "null");
  EXPECT_EQ(record_count(), records);
  EXPECT_EQ(last_audit(), "restore/external-encrypted-backup/ok");
  lock();
  EXPECT_TRUE(full_unlock());
}

TEST_F(BackupCommandsTest, ABackupSourceIsCheckedLikeADestination) {
  make_vault(0);
  const fs::path dir = out();
  const fs::path good = dir / "good.tmbl";
  ASSERT_EQ(call("create_external_backup", "{\"destination\":" + json_text(good.string()) + "}"),
            json_text(good.string()));
  fs::create_symlink(good, dir / "link.tmbl");
  fs::create_directory_symlink(dir, fixture_.tmp() / "dirlink");
  // Each names the good backup one way or another, and none may be followed.
  const std::string sources[] = {
      "out/good.tmbl",
      dir.string() + "/../out/good.tmbl",
      (dir / "link.tmbl").string(),
      (fixture_.tmp() / "dirlink" / "good.tmbl").string(),
      dir.string() + std::string("\0/good.tmbl", 11),
  };
  auto args = [&](const std::string& source) {
    return "{\"source\":" + json_text(source) + ",\"password\":" + pw() + "}";
  };
  const auto rows = audit();
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    EXPECT_EQ(call("restore_external_backup", args(source)), kUnsafePath);
  }
  EXPECT_EQ(audit(), rows);

  lose_vault_files();
  for (std::string_view command : {"recover_external_backup", "recover_backup_as_new_vault"}) {
    for (const std::string& source : sources) {
      SCOPED_TRACE(std::string(command) + " " + source);
      EXPECT_EQ(call(command, args(source)), kUnsafePath);
    }
  }
  EXPECT_FALSE(fs::exists(fixture_.vault_dir() / "vault.tmbl"));
}

TEST_F(BackupCommandsTest, AnotherVaultsBackupOrAWrongPasswordIsRefusedAndAudited) {
  make_vault(1);
  OtherVault other(1);
  fs::create_directories(backups());
  ASSERT_NO_FATAL_FAILURE(other.write_backup(backups() / "tamberlyn-other.tmbl"));
  ASSERT_NO_FATAL_FAILURE(other.write_backup(out() / "other.tmbl"));
  const std::size_t records = record_count();
  const std::string vault_text = read_text(fixture_.vault_dir() / "vault.tmbl");

  EXPECT_EQ(
      call("restore_backup", R"({"filename":"tamberlyn-other.tmbl","password":)" + pw() + "}"),
      kRestoreFailed);
  EXPECT_EQ(last_audit(), "denied/restore/wrong-vault");
  EXPECT_EQ(
      call("restore_external_backup", "{\"source\":" + json_text((out() / "other.tmbl").string()) +
                                          ",\"password\":" + pw() + "}"),
      kRestoreFailed);
  EXPECT_EQ(last_audit(), "denied/restore/wrong-vault");
  EXPECT_EQ(fixture_.journal().back(), "desktop-command/restore-failed");

  ASSERT_TRUE(json::parse(call("create_backup")));
  std::string own;
  for (const auto& n : test::list_dir(backups())) {
    if (n != "tamberlyn-other.tmbl") own = n;
  }
  EXPECT_EQ(call("restore_backup",
                 "{\"filename\":" + json_text(own) + R"(,"password":"not the password at all"})"),
            kRestoreFailed);
  EXPECT_EQ(last_audit(), "denied/restore/auth-failed");
  EXPECT_EQ(record_count(), records);
  EXPECT_NE(read_text(fixture_.vault_dir() / "vault.tmbl"), vault_text);  // only the entries
  EXPECT_EQ(test::list_dir(backups()).size(), 2u);  // no "restore" reason backup
}

TEST_F(BackupCommandsTest, ANewVaultFromABackupNeedsEmptyStorage) {
  OtherVault other(2);
  const fs::path source = out() / "other.tmbl";
  ASSERT_NO_FATAL_FAILURE(other.write_backup(source));
  const std::string args =
      "{\"source\":" + json_text(source.string()) + ",\"password\":" + pw() + "}";

  EXPECT_EQ(call("recover_backup_as_new_vault", "{\"source\":" + json_text(source.string()) +
                                                    R"(,"password":"wrong password here"})"),
            kRestoreFailed);
  EXPECT_EQ(fixture_.with_vault([](vault::VaultManager& m) { return m.envelope.has_value(); }),
            false);

  auto status = json::parse(call("recover_backup_as_new_vault", args));
  ASSERT_TRUE(status && status->is_object());
  EXPECT_TRUE((*status)["initialized"].get<bool>());
  EXPECT_FALSE((*status)["locked"].get<bool>());
  EXPECT_EQ((*status)["display_name"].get<std::string>(), "다른 금고");
  EXPECT_FALSE((*status)["new_fields_ai_enabled"].get<bool>());
  EXPECT_NE((*status)["vault_id"].get<std::string>(), other.vault_id());
  EXPECT_EQ((*status)["vault_id"].get<std::string>(), vault_id());
  EXPECT_EQ(audit(), std::vector<std::string>{"restore/new-vault-from-backup/permissions-reset"});
  fixture_.with_vault([](vault::VaultManager& m) {
    EXPECT_EQ(m.session->document.epoch, 1u);
    EXPECT_EQ(m.session->document.records[0].fields.size(), 4u);
    for (const auto& field : m.session->document.records[0].fields) EXPECT_FALSE(field.ai_enabled);
  });
  // The search index was built for the new vault, and the next opening passes every check.
  EXPECT_FALSE(fixture_.with_vault([](vault::VaultManager& m) { return m.search_index.empty(); }));
  lock();
  EXPECT_TRUE(full_unlock());

  // Now the storage holds a vault, locked or not: refused before any backup is read.
  const std::string missing = "{\"source\":\"/no/such/file.tmbl\",\"password\":" + pw() + "}";
  const std::string refused =
      R"({"code":"invalid-request","message":"입력값이 유효하지 않습니다: 새 금고 복구는 비어 있는 저장소에서만 가능합니다"})";
  EXPECT_EQ(call("recover_backup_as_new_vault", missing), refused);
  lock();
  EXPECT_EQ(call("recover_backup_as_new_vault", missing), refused);
}

TEST_F(BackupCommandsTest, AnExternalCopyOfThisVaultIsRecoveredIntoEmptyStorage) {
  make_vault(2);
  // A connection and a shared field that the recovery must forget.
  fixture_.with_vault([](vault::VaultManager& m) {
    auto changed = vault::stage_vault_change(
        m, [&](vault::VaultDocument& d) -> std::expected<vault::StagedAudit, vault::VaultError> {
          vault::AiConnection connection;
          connection.id = Uuid::v4();
          connection.client_name = "client";
          connection.device_id = "device";
          connection.vault_id = m.envelope->vault_id;
          d.ai.connections.push_back(connection);
          d.records[0].fields[1].ai_value_shared = true;
          return vault::StagedAudit{};
        });
    ASSERT_TRUE(changed) << vault::debug_vault_error(changed.error());
  });
  const fs::path copy = out() / "copy.tmbl";
  ASSERT_EQ(call("create_external_backup", "{\"destination\":" + json_text(copy.string()) + "}"),
            json_text(copy.string()));
  const std::string id = vault_id();
  const std::uint64_t epoch =
      fixture_.with_vault([](vault::VaultManager& m) { return m.session->document.epoch; });
  const std::string args =
      "{\"source\":" + json_text(copy.string()) + ",\"password\":" + pw() + "}";

  const std::string refused =
      R"({"code":"invalid-request","message":"입력값이 유효하지 않습니다: 기존 금고가 있을 때는 복구 가져오기를 사용하세요"})";
  EXPECT_EQ(call("recover_external_backup", args), refused);
  lock();
  EXPECT_EQ(call("recover_external_backup", args), refused);

  lose_vault_files();
  auto status = json::parse(call("recover_external_backup", args));
  ASSERT_TRUE(status && status->is_object()) << call("vault_status");
  EXPECT_FALSE((*status)["locked"].get<bool>());
  EXPECT_EQ((*status)["vault_id"].get<std::string>(), id);
  EXPECT_EQ(last_audit(), "restore/external-primary-recovery/ok");
  fixture_.with_vault([&](vault::VaultManager& m) {
    const vault::VaultDocument& d = m.session->document;
    EXPECT_EQ(d.epoch, epoch + 1);
    EXPECT_TRUE(d.ai.connections.empty());
    for (const auto& field : d.records[0].fields) EXPECT_FALSE(field.ai_value_shared);
  });
  lock();
  EXPECT_TRUE(full_unlock());
}

TEST_F(BackupCommandsTest, RecoveryRefusesWhatThisDeviceCannotVouchFor) {
  // Another device's vault has no rollback anchor here: only a new vault can be made from it.
  OtherVault other(0);
  const fs::path source = out() / "other.tmbl";
  ASSERT_NO_FATAL_FAILURE(other.write_backup(source));
  const std::string reply =
      call("recover_external_backup",
           "{\"source\":" + json_text(source.string()) + ",\"password\":" + pw() + "}");
  EXPECT_TRUE(reply.starts_with(R"({"code":"anchor-missing")")) << reply;
  EXPECT_EQ(call("recover_external_backup", "{\"source\":" + json_text(source.string()) +
                                                R"(,"password":"wrong password here"})"),
            kRestoreFailed);
  EXPECT_FALSE(fs::exists(fixture_.vault_dir() / "vault.tmbl"));
}

class DamagedVaultTest : public BackupCommandsTest,
                         public ::testing::WithParamInterface<std::string_view> {
 protected:
  void SetUp() override {
    BackupCommandsTest::SetUp();
    make_vault(2);
    backup_ = out() / "good.tmbl";
    ASSERT_EQ(
        call("create_external_backup", "{\"destination\":" + json_text(backup_.string()) + "}"),
        json_text(backup_.string()));
    records_ = record_count();
    add_record();
    // The store is damaged behind the vault's back; the next opening fails.
    const fs::path attachment = fixture_.with_vault([](vault::VaultManager& m) {
      return m.storage.dir / "attachments" /
             vault::attachment_file_name(m.envelope->attachments[0].id);
    });
    if (GetParam() == "missing attachment") {
      fs::remove(attachment);
    } else {
      std::string bytes = read_text(attachment);
      bytes[bytes.size() / 2] ^= 0x55;
      std::ofstream(attachment, std::ios::binary | std::ios::trunc) << bytes;
    }
    lock();
    // A missing file fails the opening; a changed one is found only when it is read.
    if (GetParam() == "missing attachment") {
      ASSERT_FALSE(full_unlock());
    }
  }

  std::string restore(bool dry_run, std::string_view current = {}) {
    const std::string current_pw = current.empty() ? pw() : json_text(current);
    return call("restore_damaged_vault", "{\"source\":" + json_text(backup_.string()) +
                                             ",\"currentPassword\":" + current_pw +
                                             ",\"backupPassword\":" + pw() +
                                             ",\"dryRun\":" + (dry_run ? "true" : "false") + "}");
  }

  fs::path backup_;
  std::size_t records_ = 0;
};

TEST_P(DamagedVaultTest, LeavesASnapshotRestoresAndOpensAgain) {
  const std::string stored = read_text(fixture_.vault_dir() / "vault.tmbl");
  const auto backups_before = test::list_dir(backups());
  auto dry = json::parse(restore(true));
  ASSERT_TRUE(dry && dry->is_object()) << restore(true);
  EXPECT_TRUE((*dry)["locked"].get<bool>());
  EXPECT_EQ(read_text(fixture_.vault_dir() / "vault.tmbl"), stored);
  EXPECT_EQ(test::list_dir(backups()), backups_before);

  auto status = json::parse(restore(false));
  ASSERT_TRUE(status && status->is_object());
  EXPECT_FALSE((*status)["locked"].get<bool>());
  EXPECT_EQ((*status)["vault_id"].get<std::string>(), vault_id());
  const std::string snapshot =
      std::string(vault::kSnapshotDirPrefix) + vault::sha256_hex_digest(as_bytes(stored));
  EXPECT_TRUE(fs::is_directory(backups() / snapshot)) << snapshot;
  EXPECT_EQ(record_count(), records_);
  EXPECT_EQ(last_audit(), "restore/damaged-vault-backup/ok");
  EXPECT_EQ(fixture_.with_vault([](vault::VaultManager& m) { return m.last_activity_at; }),
            fixture_.clock().now());

  lock();
  auto opened = full_unlock();
  EXPECT_TRUE(opened) << vault::debug_vault_error(opened.error());
}

INSTANTIATE_TEST_SUITE_P(Damage, DamagedVaultTest,
                         ::testing::Values("missing attachment", "corrupted attachment"),
                         [](const auto& info) {
                           return std::string(info.param == "missing attachment" ? "Missing"
                                                                                 : "Corrupted");
                         });

TEST_F(BackupCommandsTest, DamagedVaultRestoreRefusals) {
  make_vault(1);
  const fs::path own = out() / "own.tmbl";
  ASSERT_EQ(call("create_external_backup", "{\"destination\":" + json_text(own.string()) + "}"),
            json_text(own.string()));
  OtherVault other(1);
  const fs::path foreign = out() / "foreign.tmbl";
  ASSERT_NO_FATAL_FAILURE(other.write_backup(foreign));
  lock();
  auto args = [&](const fs::path& source, std::string_view current, bool dry_run) {
    return "{\"source\":" + json_text(source.string()) +
           ",\"currentPassword\":" + json_text(current) + ",\"backupPassword\":" + pw() +
           ",\"dryRun\":" + (dry_run ? "true" : "false") + "}";
  };
  const std::string right(test::kPassword);

  // A wrong current password counts as a failed unlock, dry run or not.
  EXPECT_EQ(
      call("restore_damaged_vault", args(own, "wrong password here", true)),
      R"({"code":"authentication-failed","message":"인증 또는 금고 무결성 검증에 실패했습니다"})");
  EXPECT_EQ(fixture_.with_vault([](vault::VaultManager& m) { return m.unlock_throttle.failures; }),
            1);
  EXPECT_EQ(fixture_.journal().back(), "desktop-command/authentication-failed");

  // Another vault's backup, after the current vault opened.
  EXPECT_EQ(call("restore_damaged_vault", args(foreign, right, false)), kRestoreFailed);
  EXPECT_EQ(fixture_.with_vault([](vault::VaultManager& m) { return m.unlock_throttle.failures; }),
            1);

  // While the throttle runs no password is tried.
  fixture_.with_vault([&](vault::VaultManager& m) {
    m.unlock_throttle.failures = 5;
    m.unlock_throttle.deadline = fixture_.clock().now() + std::chrono::seconds(30);
  });
  const std::string throttled = call("restore_damaged_vault", args(own, right, true));
  EXPECT_TRUE(throttled.starts_with(R"({"code":"unlock-throttled")")) << throttled;
  EXPECT_NE(throttled.find(R"("retry_after_seconds":30)"), std::string::npos) << throttled;
  fixture_.with_vault([&](vault::VaultManager& m) { m.unlock_throttle = {}; });

  // The operating-system session is locked: nothing runs, the frame answers.
  fixture_.os_session().unlocked = false;
  EXPECT_EQ(call("restore_damaged_vault", args(own, right, false)), kOsLockedText);
  fixture_.os_session().unlocked = true;
  EXPECT_TRUE(fixture_.locked());
  EXPECT_FALSE(fs::exists(backups()));
}

}  // namespace
}  // namespace tamberlyn::commands
