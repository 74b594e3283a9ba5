// The assistant hosts' page commands through the dispatcher and the frame, over a real vault and
// the in-memory keychain, with a private home folder. The Claude desktop application (written
// by the program itself) and Codex without its tool stand for the hosts here; the real tools
// are exercised by the ai_hosts tests.
#include "app/core/host_commands.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ai/access/ai_grants.h"
#include "ai/connection_keychain.h"
#include "ai/manager/connections.h"
#include "ai/manager/page_commands.h"
#include "ai_hosts/host_files.h"
#include "ai_hosts/hosts.h"
#include "ai_skill/skill.h"
#include "commands/app_fixture.h"
#include "common/test_helpers.h"
#include "support/scoped_env.h"
#include "support/text_file.h"

namespace tamberlyn::commands {
namespace {

using test::AppFixture;
using test::reply_text;

using test::read_text;

std::string invalid(std::string_view detail) {
  return vault::format_vault_error_json(vault::VaultError::invalid_input(detail));
}

// Python reads `text` as JSON, runs `check` on it (as `v`) and prints "ok".
std::string python_check(std::string_view text, const std::string& check) {
  const test::ChildResult peer = test::run_child(
      {test::python_path(), "-c",
       "import json, sys\nv = json.loads(sys.stdin.read())\n" + check + "\nprint('ok', end='')"},
      text, {.merge_stderr = true});
  return peer.exit_code == 0 ? peer.out : "exit " + std::to_string(peer.exit_code) + ": " + peer.out;
}

class HostCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.start();
    ASSERT_FALSE(HasFatalFailure());
    app_.create_vault();
    app_.unlock();
    std::filesystem::create_directories(home());
    std::filesystem::create_directories(app_.tmp() / "bin");
    env_.set("HOME", home().string());
    env_.set("XDG_DATA_HOME", app_.data_home().string());
    env_.set("PATH", (app_.tmp() / "bin").string());
    env_.unset("XDG_CONFIG_HOME");
    env_.unset("CLAUDE_CONFIG_DIR");
    env_.unset("CODEX_HOME");
    std::filesystem::create_directories(desktop_folder());
  }

  std::filesystem::path home() const { return app_.tmp() / "home"; }
  std::filesystem::path desktop_folder() const { return home() / ".config" / "Claude"; }
  std::filesystem::path desktop_config() const {
    return desktop_folder() / "claude_desktop_config.json";
  }
  std::filesystem::path bridge() const {
    return app_.data_dir() / "ai-bridge" / "tamberlyn-mcp";
  }

  CommandReply connect(std::string_view kind, std::string_view location = "linux") {
    return app_.invoke("ai_host_connect", "{\"kind\":\"" + std::string(kind) +
                                              "\",\"location\":\"" + std::string(location) +
                                              "\"}");
  }
  // What ai_connections answers.
  std::string connections() {
    return app_.with_vault([](vault::VaultManager& manager) {
      auto listed = ai::ai_connections(manager);
      return listed ? std::string(listed->data(), listed->size())
                    : vault::format_vault_error_json(listed.error());
    });
  }
  std::vector<vault::AiConnectionSummary> listed() {
    return app_.with_vault([](vault::VaultManager& manager) {
      auto list = vault::list_device_ai_connections(manager);
      return list ? *list : std::vector<vault::AiConnectionSummary>{};
    });
  }
  std::vector<std::string> keychain_accounts() {
    return app_.keychain().accounts(std::string(ai::kAiConnectionKeychainService));
  }
  std::string connected_id(const CommandReply& reply) {
    EXPECT_TRUE(reply) << reply_text(reply);
    const std::string text = reply_text(reply);
    const auto at = text.find("\"connection_id\":\"");
    return at == std::string::npos ? "" : text.substr(at + 17, 36);
  }

  AppFixture app_;
  test::ScopedEnv env_;
};

TEST_F(HostCommandsTest, ConnectRegistersTheHostAndApprovesItsConnection) {
  const CommandReply reply = connect("claude_desktop");
  ASSERT_TRUE(reply) << reply_text(reply);
  const std::string id = connected_id(reply);
  EXPECT_EQ(reply_text(reply), "{\"connection_id\":\"" + id + "\",\"note\":\"" +
                                   std::string(ai_hosts::kClaudeDesktopNote) + "\"}");
  EXPECT_EQ(connections(), "[{\"id\":\"" + id +
                               "\",\"client_name\":\"Claude 앱 (Linux)\",\"host\":{\"kind\":"
                               "\"claude_desktop\",\"location\":\"linux\"},\"approval\":"
                               "\"approved\"}]");
  EXPECT_EQ(python_check(read_text(desktop_config()),
                         "assert v['mcpServers']['Tamberlyn'] == {'command': '" +
                             bridge().string() + "', 'args': ['mcp', '--connection', '" + id +
                             "']}"),
            "ok");
  EXPECT_EQ(keychain_accounts(), std::vector<std::string>{id});

  // Again: the same connection, found registered, and the note again.
  const std::string written = read_text(desktop_config());
  const CommandReply again = connect("claude_desktop");
  EXPECT_EQ(reply_text(again), reply_text(reply));
  EXPECT_EQ(read_text(desktop_config()), written);
  EXPECT_EQ(listed().size(), 1u);
}

TEST_F(HostCommandsTest, ConnectTakesBackWhatItCreatedWhenTheHostFails) {
  struct Row {
    const char* kind;
    const char* location;
    std::string error;
  };
  const Row rows[] = {
      {"grok", "linux", invalid(ai_hosts::kUnknownHostKindMessage)},
      {"chatgpt", "linux", invalid(ai_hosts::kUnknownHostKindMessage)},
      {"claude_code", "wsl:Ubuntu", invalid(ai_hosts::kWslMessage)},
      {"claude_code", "linux", invalid(ai_hosts::kClaudeCliMissingMessage)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.kind) + " at " + row.location);
    EXPECT_EQ(reply_text(connect(row.kind, row.location)), row.error);
    EXPECT_EQ(connections(), "[]");
    EXPECT_TRUE(keychain_accounts().empty());
  }
  // Kind and location are checked before anything is made.
  EXPECT_EQ(reply_text(connect("Grok")), invalid(ai_hosts::kUnknownHostKindMessage));
  EXPECT_EQ(reply_text(connect("codex", "macos")), invalid(ai_hosts::kBadHostLocationMessage));
  EXPECT_EQ(reply_text(connect("codex", "wsl:a b")), invalid(ai_hosts::kBadHostLocationMessage));
}

TEST_F(HostCommandsTest, AFailedConnectKeepsAConnectionThatWasThere) {
  const std::string id = connected_id(connect("claude_desktop"));
  std::filesystem::remove_all(desktop_folder());
  EXPECT_EQ(reply_text(connect("claude_desktop")),
            invalid(ai_hosts::kClaudeDesktopFolderMessage));
  ASSERT_EQ(listed().size(), 1u);
  EXPECT_EQ(listed()[0].id.to_string(), id);
  EXPECT_EQ(listed()[0].approval, vault::ConnectionApproval::Approved);
  EXPECT_EQ(keychain_accounts(), std::vector<std::string>{id});
}

TEST_F(HostCommandsTest, ConnectReusesTheApprovedConnectionOfAHost) {
  const vault::AiHost host{"claude_desktop", "linux"};
  const Uuid pending = app_.with_vault([&](vault::VaultManager& manager) {
    return *ai::create_ai_connection(manager, app_.keychain(), "first", host);
  });
  // The pending one is reused and approved.
  EXPECT_EQ(connected_id(connect("claude_desktop")), pending.to_string());
  const Uuid second = app_.with_vault([&](vault::VaultManager& manager) {
    return *ai::create_ai_connection(manager, app_.keychain(), "second", host);
  });
  EXPECT_EQ(connected_id(connect("claude_desktop")), pending.to_string());
  EXPECT_EQ(listed().size(), 2u);

  // Disconnecting either removes both, with their credentials and entries.
  ASSERT_EQ(reply_text(app_.invoke("ai_host_disconnect",
                                   "{\"id\":\"" + second.to_string() + "\"}")),
            "null");
  EXPECT_EQ(connections(), "[]");
  EXPECT_TRUE(keychain_accounts().empty());
  EXPECT_EQ(python_check(read_text(desktop_config()), "assert v['mcpServers'] == {}"), "ok");
  const auto log = app_.log().entries();
  EXPECT_EQ(std::count(log.begin(), log.end(), "relay:revoke:filtered"), 2);
}

TEST_F(HostCommandsTest, DisconnectOfAnUnknownConnectionChangesNothing) {
  const std::string id = connected_id(connect("claude_desktop"));
  const std::string before = connections();
  EXPECT_EQ(reply_text(app_.invoke("ai_host_disconnect",
                                   "{\"id\":\"" + Uuid::v4().to_string() + "\"}")),
            invalid(ai_hosts::kUnknownHostConnectionMessage));
  EXPECT_EQ(connections(), before);
  EXPECT_EQ(keychain_accounts(), std::vector<std::string>{id});
}

TEST_F(HostCommandsTest, DisconnectAnswersAKeychainFailureButClearsTheRest) {
  const std::string id = connected_id(connect("claude_desktop"));
  app_.keychain().fail_next_deletes(1, test::MemoryKeychain::Kind::Failed);
  EXPECT_EQ(reply_text(app_.invoke("ai_host_disconnect", "{\"id\":\"" + id + "\"}")),
            invalid(ai::kKeychainCleanupFailedMessage));
  EXPECT_EQ(connections(), "[]");
  EXPECT_EQ(python_check(read_text(desktop_config()), "assert v['mcpServers'] == {}"), "ok");
}

TEST_F(HostCommandsTest, DisconnectOfAHandMadeConnectionClearsClaudeCodeAndCodex) {
  const Uuid id = app_.with_vault([&](vault::VaultManager& manager) {
    return *ai::create_ai_connection(manager, app_.keychain(), "my tool", std::nullopt);
  });
  // Codex without its tool: the entry is written by the program itself.
  ASSERT_TRUE(ai_hosts::register_host("codex", "linux", id));
  const std::filesystem::path codex_config = home() / ".codex" / "config.toml";
  ASSERT_NE(read_text(codex_config).find(id.to_string()), std::string::npos);
  // The clean-up of a hand-made connection needs `codex` to change Codex's file.
  EXPECT_EQ(reply_text(app_.invoke("ai_host_disconnect", "{\"id\":\"" + id.to_string() + "\"}")),
            invalid(ai_hosts::kCodexCliMissingMessage));
  EXPECT_EQ(connections(), "[]");
  EXPECT_TRUE(keychain_accounts().empty());
}

TEST_F(HostCommandsTest, DiscoveryListsTheHostsAndTheirConnections) {
  EXPECT_EQ(reply_text(app_.invoke("ai_hosts_discover")),
            "[{\"kind\":\"claude_code\",\"name\":\"Claude Code\",\"location\":\"linux\","
            "\"installed\":false,\"connection_id\":null},"
            "{\"kind\":\"codex\",\"name\":\"Codex\",\"location\":\"linux\",\"installed\":false,"
            "\"connection_id\":null},"
            "{\"kind\":\"claude_desktop\",\"name\":\"Claude desktop app\",\"location\":\"linux\","
            "\"installed\":true,\"connection_id\":null}]");
  const std::string id = connected_id(connect("claude_desktop"));
  EXPECT_EQ(python_check(reply_text(app_.invoke("ai_hosts_discover")),
                         "assert [r['connection_id'] for r in v] == [None, None, '" + id + "']"),
            "ok");
  app_.with_vault([](vault::VaultManager& manager) {
    ASSERT_TRUE(vault::close_vault_session(manager, "manual"));
  });
  EXPECT_EQ(reply_text(app_.invoke("ai_hosts_discover")),
            vault::format_vault_error_json(vault::VaultError(vault::VaultErrorKind::Locked)));
}

TEST_F(HostCommandsTest, ClaudeRegistrationsRefuseTheCurrentVaultsConnectionsFirst) {
  const std::string id = connected_id(connect("claude_desktop"));
  // A .claude.json that could not be read: the refusal comes before any file is read.
  std::filesystem::create_symlink(home() / "nowhere", home() / ".claude.json");
  EXPECT_EQ(reply_text(app_.invoke("ai_claude_registrations",
                                   "{\"location\":\"linux\",\"id\":\"" + id +
                                       "\",\"dryRun\":true}")),
            invalid(ai_hosts::kCurrentVaultConnectionMessage));
  EXPECT_EQ(reply_text(app_.invoke("ai_claude_registrations",
                                   "{\"location\":\"linux\",\"id\":null,\"dryRun\":true}")),
            invalid(ai_hosts::kClaudeCodeConfigMessage));
  std::filesystem::remove(home() / ".claude.json");
  EXPECT_EQ(reply_text(app_.invoke("ai_claude_registrations",
                                   "{\"location\":\"linux\",\"dryRun\":true}")),
            "[]");
}

TEST_F(HostCommandsTest, RefreshAfterUnlockReinstallsBridgeAndSkills) {
  refresh_ai_bridge(app_.app(), app_.state());
  EXPECT_FALSE(std::filesystem::exists(bridge())) << "no connections, no bridge";

  const std::string id = connected_id(connect("claude_desktop"));
  const std::filesystem::path skill = home() / ".claude" / "skills" / "tmbl" / "SKILL.md";
  std::filesystem::remove(bridge());
  std::filesystem::remove(skill);
  refresh_ai_bridge(app_.app(), app_.state());
  EXPECT_TRUE(std::filesystem::is_regular_file(bridge()));
  for (int i = 0; i < 500 && !std::filesystem::exists(skill); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(read_text(skill), ai_skill::tmbl_skill_text());
}

}  // namespace
}  // namespace tamberlyn::commands
