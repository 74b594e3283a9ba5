// Creating, unlocking and destroying the vault through the dispatcher on a real vault
// directory: the display name's bounds, a vault file that failed to load, the unlock throttle
// across a restart of the process (injected clocks), the locked screen, what an unlock wakes,
// and what destroy_vault removes and keeps.
#include "app/core/vault_lifecycle.h"

#include "app/core/frame.h"

#include <fstream>

#include "commands/vault_commands_fixture.h"
#include "vault/backup/backup.h"
#include "vault/file/attachment.h"
#include "vault/manager/anchor.h"
#include "vault/manager/security_journal.h"
#include "vault/model/ai.h"
#include "ai/access/ai_access.h"

namespace tamberlyn::commands {
namespace {

using namespace test;
using std::chrono::seconds;

class VaultLifecycleTest : public VaultCommandsTest {};

TEST_F(VaultLifecycleTest, CreateLockAndUnlock) {
  EXPECT_EQ(status()["initialized"], false);
  const json::Value created = initialize("  내 금고\t");
  EXPECT_EQ(created["initialized"], true);
  EXPECT_EQ(created["locked"], false);
  EXPECT_EQ(created["display_name"], "  내 금고\t");  // stored untrimmed
  EXPECT_EQ(created["auto_lock_seconds"], 300u);
  EXPECT_EQ(created["all_items_sort"], "default");
  EXPECT_EQ(created["ui_language"], "system");
  EXPECT_TRUE(std::filesystem::is_regular_file(vault_file()));
  EXPECT_EQ(audit(), std::vector<std::string>{"create:vault:ok"});
  with_vault([](vault::VaultManager& manager) {
    ASSERT_TRUE(manager.session);
    ASSERT_EQ(manager.session->document.folders.size(), 1u);
    EXPECT_EQ(manager.session->document.folders[0].name, "나의 폴더");
    EXPECT_EQ(manager.auto_lock_after, seconds(300));
  });

  EXPECT_EQ(ok("lock_vault")["locked"], true);
  const std::string wrong = refused("unlock_vault", password_args(kOtherPassword));
  EXPECT_EQ(error_code(wrong), "authentication-failed");
  const json::Value unlocked = ok("unlock_vault", password_args(kStrongPassword));
  EXPECT_EQ(unlocked["locked"], false);
  EXPECT_EQ(unlocked["vault_id"], created["vault_id"]);
  EXPECT_EQ(audit(), (std::vector<std::string>{"create:vault:ok", "lock:manual:ok",
                                               "unlock:vault:ok"}));

  // While open, the password is not looked at and nothing is counted.
  EXPECT_EQ(ok("unlock_vault", password_args(kOtherPassword))["locked"], false);
  EXPECT_EQ(with_vault([](vault::VaultManager& m) { return m.unlock_throttle.failures; }), 0u);

  // The vault exists now: a second creation is refused before any key derivation.
  EXPECT_EQ(error_message(refused("initialize_vault",
                                  R"({"password":"another-long-pass 9","displayName":"x"})")),
            invalid_input_message(kVaultExistsDetail));
}

TEST_F(VaultLifecycleTest, DisplayNameBoundsAndTheStrengthRule) {
  const std::string at_limit(200, 'n');
  const std::pair<std::string, bool> names[] = {
      {std::string(201, 'n'), false}, {"   ", false}, {"\t \t", false},
      {"\xe3\x80\x80", false},  // an ideographic space alone
      {"", false},
  };
  for (const auto& [name, accepted] : names) {
    SCOPED_TRACE(name.size());
    EXPECT_EQ(error_message(refused("initialize_vault",
                                    "{\"password\":" + json_text(kStrongPassword) +
                                        ",\"displayName\":" + json_text(name) + "}")),
              invalid_input_message(kDisplayNameDetail));
  }
  // A weak password is refused with its rule; no file is left.
  const std::string weak = refused("initialize_vault",
                                   R"({"password":"password2024!","displayName":"x"})");
  EXPECT_EQ(error_code(weak), "invalid-request");
  EXPECT_NE(error_message(weak).find("흔히 쓰이는 비밀번호입니다"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(vault_file()));
  EXPECT_EQ(status()["initialized"], false);

  EXPECT_EQ(initialize(at_limit)["display_name"], at_limit);
}

TEST_F(VaultLifecycleTest, ASingleLetterBetweenSpacesIsAName) {
  EXPECT_EQ(initialize(" a ")["display_name"], " a ");
}

TEST_F(VaultLifecycleTest, AVaultFileThatFailedToLoadStillCountsAsAVault) {
  std::ofstream(vault_file()) << "not a vault";
  EXPECT_EQ(error_message(refused("initialize_vault",
                                  "{\"password\":" + json_text(kStrongPassword) +
                                      ",\"displayName\":\"x\"}")),
            invalid_input_message(kVaultExistsDetail));
  std::ifstream in(vault_file());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a vault");
}

TEST_F(VaultLifecycleTest, TheFifthWrongPasswordIsThrottledAlsoAfterARestart) {
  initialize();
  ok("lock_vault");
  for (int i = 1; i <= 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(error_code(refused("unlock_vault", password_args(kOtherPassword))),
              "authentication-failed");
  }
  const std::string fifth = refused("unlock_vault", password_args(kOtherPassword));
  EXPECT_EQ(fifth,
            R"({"code":"unlock-throttled","message":")" + error_message(fifth) +
                R"(","retry_after_seconds":30})");
  EXPECT_EQ(status()["unlock_retry_after_seconds"], 30u);
  // The right password is not tried while the delay runs.
  EXPECT_EQ(error_code(refused("unlock_vault", password_args(kStrongPassword))),
            "unlock-throttled");
  // The frame journals the wrong passwords, never the throttled answers.
  EXPECT_EQ(journal_count("desktop-command/authentication-failed"), 4u);
  EXPECT_EQ(journal_count("desktop-command/unlock-throttled"), 0u);

  // A new process rebuilds the throttle from the journal: still 30 s to wait.
  fixture_.restart();
  EXPECT_EQ(member(refused("unlock_vault", password_args(kStrongPassword)),
                   "retry_after_seconds"),
            "30");
  fixture_.clock().advance(seconds(29));
  fixture_.wall_clock().advance_ms(29'000);
  EXPECT_EQ(member(refused("unlock_vault", password_args(kStrongPassword)),
                   "retry_after_seconds"),
            "1");
  fixture_.clock().advance(seconds(1));
  fixture_.wall_clock().advance_ms(1'000);
  EXPECT_EQ(ok("unlock_vault", password_args(kStrongPassword))["locked"], false);
  EXPECT_EQ(status()["unlock_retry_after_seconds"], 0u);
}

TEST_F(VaultLifecycleTest, ALockedScreenRefusesTheUnlockBeforeThePassword) {
  initialize();
  ok("lock_vault");
  fixture_.os_session().unlocked = false;
  EXPECT_EQ(refused("unlock_vault", password_args(kStrongPassword)), kOsLockedText);
  EXPECT_TRUE(fixture_.locked());
  EXPECT_EQ(with_vault([](vault::VaultManager& m) { return m.unlock_throttle.failures; }), 0u);
  EXPECT_EQ(journal_count("unlock-attempt/authentication-failed"), 0u);
  EXPECT_EQ(journal_count("unlock-attempt/ok"), 0u);

  fixture_.os_session().unlocked = true;
  EXPECT_EQ(ok("unlock_vault", password_args(kStrongPassword))["locked"], false);
}

TEST_F(VaultLifecycleTest, AnUnlockWakesTheWaitersAndStartsTheFirstApprovedTunnelOnly) {
  std::vector<Uuid> started;
  int refreshes = 0;
  {
    AppServices services = fixture_.services();
    services.unlock_follow_ups.refresh_ai_bridge = [&](const AppHandle&, AppState&) {
      ++refreshes;
    };
    services.unlock_follow_ups.start_chatgpt_tunnel_runtime =
        [&](std::optional<TunnelProcess>&, const Uuid& id) { started.push_back(id); };
    fixture_.stop();
    auto restarted = fixture_.setup(std::move(services));
    ASSERT_TRUE(restarted) << restarted.error();
  }
  initialize();
  std::expected<std::string, vault::VaultError> device =
      std::unexpected(vault::VaultError(vault::VaultErrorKind::Locked));
  with_vault([&](vault::VaultManager& manager) { device = vault::ai_device_id(manager); });
  ASSERT_TRUE(device);
  std::vector<Uuid> ids;
  with_vault([&](vault::VaultManager& manager) {
    auto changed = vault::stage_vault_change(
        manager, [&](vault::VaultDocument& d) -> std::expected<vault::StagedAudit, vault::VaultError> {
          const std::pair<const char*, vault::ConnectionApproval> kinds[] = {
              {"codex", vault::ConnectionApproval::Approved},
              {"chatgpt_tunnel", vault::ConnectionApproval::Pending},
              {"chatgpt_tunnel", vault::ConnectionApproval::Approved},
              {"chatgpt_tunnel", vault::ConnectionApproval::Approved},
          };
          for (const auto& [kind, approval] : kinds) {
            vault::AiConnection c;
            c.id = Uuid::v4();
            c.client_name = kind;
            c.device_id = *device;
            c.vault_id = manager.envelope->vault_id;
            c.host = vault::AiHost{kind, "linux"};
            c.approval = approval;
            ids.push_back(c.id);
            d.ai.connections.push_back(c);
          }
          return vault::StagedAudit{};
        });
    ASSERT_TRUE(changed) << vault::debug_vault_error(changed.error());
  });
  ok("lock_vault");
  auto waiter = fixture_.state().connection_waiters.arm(ids[0]);
  ASSERT_TRUE(waiter);
  ok("unlock_vault", password_args(kStrongPassword));
  EXPECT_TRUE(waiter->fired());
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(started, std::vector<Uuid>{ids[2]});

  // A failed unlock starts nothing.
  ok("lock_vault");
  refused("unlock_vault", password_args(kOtherPassword));
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(started.size(), 1u);
}

TEST_F(VaultLifecycleTest, DestroyWithAWrongPasswordChangesNothing) {
  initialize();
  const auto before = vault_bytes();
  const std::string wrong = refused("destroy_vault", password_args(kOtherPassword));
  EXPECT_EQ(error_code(wrong), "authentication-failed");
  EXPECT_FALSE(fixture_.locked());
  EXPECT_EQ(vault_bytes(), before);
  EXPECT_EQ(with_vault([](vault::VaultManager& m) { return m.unlock_throttle.failures; }), 0u);
  // Once by the password check and once as the command's failure.
  EXPECT_EQ(journal_count("destroy/authentication-failed"), 2u);
  EXPECT_EQ(fixture_.log().count(std::string(kVaultLockedEntry)), 0u);

  // A locked vault cannot be destroyed.
  ok("lock_vault");
  const auto locked = vault_bytes();
  EXPECT_EQ(error_code(refused("destroy_vault", password_args(kStrongPassword))), "locked");
  EXPECT_EQ(vault_bytes(), locked);
}

TEST_F(VaultLifecycleTest, DestroyRemovesTheVaultAndLeavesTheJournal) {
  initialize();
  const std::string id = vault_id();
  // An image makes an attachment file; an internal backup and a folder of the user's own sit
  // in backups.
  ok("add_record", R"({"label":"Pictures","fields":[],"images":[)" + image_input_json("dot") +
                       "]}");
  const std::filesystem::path attachments = fixture_.vault_dir() / vault::kAttachmentsDirName;
  ASSERT_EQ(test::list_dir(attachments).size(), 1u);
  with_vault([](vault::VaultManager& manager) {
    ASSERT_TRUE(vault::create_reason_backup(manager, "test"));
  });
  const std::filesystem::path backups = fixture_.vault_dir() / vault::kBackupsDirName;
  std::filesystem::create_directory(backups / "keep");
  ASSERT_EQ(test::list_dir(backups).size(), 2u);
  const auto anchor = vault::rollback_anchor_keychain_entry(*Uuid::parse(id));
  ASSERT_TRUE(fixture_.keychain().peek(std::string(anchor.service), anchor.account));
  fixture_.log().clear();

  const json::Value destroyed = ok("destroy_vault", password_args(kStrongPassword));
  EXPECT_EQ(destroyed["initialized"], false);
  EXPECT_EQ(destroyed["locked"], true);
  EXPECT_TRUE(destroyed["vault_id"].is_null());
  EXPECT_FALSE(std::filesystem::exists(vault_file()));
  EXPECT_EQ(test::list_dir(backups), std::vector<std::string>{"keep"});
  EXPECT_TRUE(test::list_dir(attachments).empty());
  EXPECT_FALSE(fixture_.keychain().peek(std::string(anchor.service), anchor.account));
  EXPECT_TRUE(std::filesystem::exists(fixture_.vault_dir() / vault::kSecurityJournalFileName));
  EXPECT_EQ(fixture_.journal().back(), "destroy/ok");
  EXPECT_EQ(fixture_.log().count(std::string(kVaultLockedEntry)), 1u);
  EXPECT_EQ(status()["initialized"], false);

  // The device starts over with a new vault.
  const json::Value again = initialize("두 번째");
  EXPECT_NE(again["vault_id"], id);
}

TEST_F(VaultLifecycleTest, ALinkInPlaceOfABackupStopsTheDestroyAfterTheClose) {
  initialize();
  const std::filesystem::path backups = fixture_.vault_dir() / vault::kBackupsDirName;
  std::filesystem::create_directory(backups);
  const std::filesystem::path outside = fixture_.tmp() / "outside.tmbl";
  std::ofstream(outside) << "someone else's";
  std::filesystem::create_symlink(outside, backups / "tamberlyn-link.tmbl");

  EXPECT_EQ(error_code(refused("destroy_vault", password_args(kStrongPassword))), "unsafe-path");
  // Closed in memory, the file already gone, the link and its target untouched.
  EXPECT_EQ(status()["initialized"], false);
  EXPECT_FALSE(std::filesystem::exists(vault_file()));
  EXPECT_TRUE(std::filesystem::is_symlink(backups / "tamberlyn-link.tmbl"));
  EXPECT_TRUE(std::filesystem::exists(outside));
  EXPECT_EQ(fixture_.journal().back(), "destroy/unsafe-path");
  EXPECT_EQ(fixture_.log().count(std::string(kVaultLockedEntry)), 1u);
}

}  // namespace
}  // namespace tamberlyn::commands
