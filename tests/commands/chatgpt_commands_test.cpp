// The ChatGPT commands through the dispatcher and the frame, over a real vault and the in-memory
// keychain: the client downloaded from a local HTTPS site, started as a real child (the stand-in
// client), stopped by the lock clean-up and started again by an unlock.
#include "app/core/chatgpt_commands.h"

#include <gtest/gtest.h>

#include "ai/access/ai_grants.h"
#include "ai/connection_keychain.h"
#include "ai/manager/connections.h"
#include "chatgpt_tunnel/credentials.h"
#include "chatgpt_tunnel/download.h"
#include "chatgpt_tunnel/tunnel_fixture.h"
#include "commands/app_fixture.h"
#include "support/scoped_env.h"

namespace tamberlyn::commands {
namespace {

using test::AppFixture;
using test::reply_text;
using namespace tamberlyn::tunnel_test;

constexpr std::string_view kChatTunnelId = "tunnel_0123456789abcdef0123456789abcdef";
constexpr std::string_view kChatKey = "rk-commands-0123456789";

class ChatgptCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site_.ready());
    env_.set("HOME", (app_.tmp() / "home").string());
    fsys::create_directories(app_.tmp() / "home");
    archive_ = make_zip(release_items());
    site_.put(kDownloadPath, archive_);
    AppServices services = app_.services();
    TunnelEnvironment environment = world_.environment(
        world_.release(site_.origin(), archive_, stand_in_client(), site_.ca_pem()));
    // The application's own data directory holds the tunnel's files.
    const fsys::path bridge = app_.data_dir() / "ai-bridge" / "tamberlyn-mcp";
    environment.bridge_executable_path = [bridge]() -> std::expected<fsys::path, vault::VaultError> {
      return bridge;
    };
    environment.install_bridge = [bridge]() -> std::expected<fsys::path, vault::VaultError> {
      write_file_text(bridge, "#!/bin/sh\n", 0700);
      return bridge;
    };
    services.chatgpt_tunnel_environment = std::move(environment);
    auto started = app_.setup(std::move(services));
    ASSERT_TRUE(started) << started.error();
    app_.host().drain();
    app_.create_vault();
    app_.unlock();
  }
  void TearDown() override {
    if (auto slot = app_.state().chatgpt_tunnel.lock()) (void)stop_chatgpt_connector(**slot);
  }

  CommandReply connect(std::string_view tunnel_id = kChatTunnelId) {
    return app_.invoke("chatgpt_connect", "{\"tunnelId\":\"" + std::string(tunnel_id) +
                                              "\",\"runtimeKey\":\"" + std::string(kChatKey) +
                                              "\"}");
  }
  CommandReply by_id(std::string_view command, const std::string& id) {
    return app_.invoke(command, "{\"id\":\"" + id + "\"}");
  }
  CommandReply disconnect(const std::string& id, bool dry_run) {
    return app_.invoke("chatgpt_disconnect", "{\"id\":\"" + id + "\",\"dryRun\":" +
                                                 (dry_run ? "true" : "false") + "}");
  }
  std::vector<vault::AiConnectionSummary> listed() {
    return app_.with_vault([](vault::VaultManager& manager) {
      auto list = vault::list_device_ai_connections(manager);
      return list ? *list : std::vector<vault::AiConnectionSummary>{};
    });
  }
  std::optional<pid_t> running_pid() {
    auto slot = app_.state().chatgpt_tunnel.lock();
    if (!slot || !**slot) return std::nullopt;
    return (**slot)->pid;
  }
  std::vector<std::string> tunnel_items() {
    return app_.keychain().accounts(std::string(kTunnelKeychainService));
  }

  TunnelSite site_;
  TunnelWorld world_;
  AppFixture app_;
  test::ScopedEnv env_;
  std::vector<std::uint8_t> archive_;
};

// The page learns from the desktop preferences whether a tunnel client release is pinned (the
// build's own, without one, answers false: DesktopSettingsTest).
TEST_F(ChatgptCommandsTest, PreferencesSayATunnelClientIsPinned) {
  const std::string preferences = reply_text(app_.invoke("desktop_preferences"));
  EXPECT_NE(preferences.find(R"("chatgpt_available":true)"), std::string::npos) << preferences;
}

TEST_F(ChatgptCommandsTest, ConnectDownloadsCreatesApprovesAndStartsTheTunnel) {
  const CommandReply reply = connect();
  ASSERT_TRUE(reply) << reply_text(reply);
  const auto connections = listed();
  ASSERT_EQ(connections.size(), 1u);
  const vault::AiConnectionSummary& chat = connections[0];
  EXPECT_EQ(chat.client_name, "ChatGPT · Chat");
  EXPECT_EQ(chat.host, (vault::AiHost{"chatgpt_tunnel", "local"}));
  EXPECT_EQ(chat.approval, vault::ConnectionApproval::Approved);
  const std::string id = chat.id.to_string();
  EXPECT_EQ(reply_text(reply), "{\"connection_id\":\"" + id + "\",\"tunnel_id\":\"" +
                                   std::string(kChatTunnelId) +
                                   "\",\"configured\":true,\"running\":true,\"runtime_ready\":"
                                   "false,\"cloud_connected\":false,\"requests_received\":0,"
                                   "\"error\":null}");
  EXPECT_TRUE(running_pid());
  EXPECT_EQ(tunnel_items(), std::vector<std::string>{id});
  EXPECT_TRUE(fsys::exists(app_.data_dir() / "chatgpt-tunnel" / "v0.0.14-tunnel-client-runtime"));

  // A second connect reuses the connection, replaces the credentials and restarts the client.
  const pid_t first = *running_pid();
  const std::string other_id = "tunnel_ffffffffffffffffffffffffffffffff";
  const CommandReply again = connect(other_id);
  ASSERT_TRUE(again) << reply_text(again);
  EXPECT_EQ(listed().size(), 1u);
  EXPECT_NE(*running_pid(), first);
  EXPECT_TRUE(process_gone(first));
  EXPECT_NE(reply_text(again).find(other_id), std::string::npos);
  EXPECT_EQ(site_.requests().size(), 1u) << "the installed client is only checked";

  const CommandReply status = by_id("chatgpt_status", id);
  ASSERT_TRUE(status) << reply_text(status);
  EXPECT_NE(reply_text(status).find("\"running\":true"), std::string::npos);
}

TEST_F(ChatgptCommandsTest, AConnectThatFailsTakesBackTheConnectionItCreated) {
  const CommandReply reply = connect("tunnel_NOT-HEX");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), kTunnelIdText);
  EXPECT_TRUE(listed().empty());
  EXPECT_TRUE(tunnel_items().empty());
  EXPECT_TRUE(app_.keychain().accounts(std::string(ai::kAiConnectionKeychainService)).empty());
  EXPECT_EQ(site_.requests().size(), 1u) << "the client was fetched before the id was read";
  EXPECT_TRUE(app_.journal().empty()) << "plain tunnel messages are not journaled";
}

TEST_F(ChatgptCommandsTest, ALockDuringTheDownloadCreatesNothing) {
  // The site holds its answer until the vault was locked and opened again.
  site_.option(kDownloadPath, ".hold", "1");
  CommandReply reply = std::unexpected(std::string("not run"));
  std::thread connecting([&] { reply = connect(); });
  ASSERT_TRUE(wait_until([&] { return !site_.requests().empty(); }));
  ASSERT_TRUE(app_.invoke("lock_vault"));
  app_.unlock();
  site_.clear_option(kDownloadPath, ".hold");
  connecting.join();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(),
            vault::format_vault_error_json(vault::VaultError(vault::VaultErrorKind::Locked)));
  EXPECT_TRUE(listed().empty());
  EXPECT_TRUE(tunnel_items().empty());
  EXPECT_FALSE(running_pid());
}

TEST_F(ChatgptCommandsTest, StatusStartAndDisconnectActOnlyOnTheChatgptConnection) {
  ASSERT_TRUE(connect());
  const std::string id = listed()[0].id.to_string();
  // A connection of another host is not a ChatGPT connection.
  const Uuid other = app_.with_vault([&](vault::VaultManager& manager) {
    return *ai::create_ai_connection(manager, app_.keychain(), "Claude Code",
                                     vault::AiHost{"claude_code", "linux"});
  });
  const std::string invalid = vault::format_vault_error_json(
      vault::VaultError::invalid_input(kChatgptConnectionText));
  for (std::string_view command : {"chatgpt_status", "chatgpt_start"}) {
    EXPECT_EQ(by_id(command, other.to_string()).error(), invalid) << command;
  }
  EXPECT_EQ(disconnect(other.to_string(), true).error(), invalid);
  EXPECT_EQ(by_id("chatgpt_status", Uuid::v4().to_string()).error(),
            vault::format_vault_error_json(vault::VaultError::invalid_input("AI 연결을 확인하세요")));

  // Start while running answers the running status.
  const pid_t pid = *running_pid();
  ASSERT_TRUE(by_id("chatgpt_start", id));
  EXPECT_EQ(*running_pid(), pid);

  // A dry run changes nothing.
  const CommandReply dry = disconnect(id, true);
  ASSERT_TRUE(dry) << reply_text(dry);
  EXPECT_EQ(reply_text(dry), "{\"dry_run\":true,\"running\":true,\"connection_id\":\"" + id + "\"}");
  EXPECT_EQ(*running_pid(), pid);
  EXPECT_EQ(listed().size(), 2u);

  const CommandReply real = disconnect(id, false);
  ASSERT_TRUE(real) << reply_text(real);
  EXPECT_EQ(reply_text(real), "{\"dry_run\":false,\"running\":true,\"connection_id\":\"" + id + "\"}");
  EXPECT_FALSE(running_pid());
  EXPECT_TRUE(process_gone(pid));
  EXPECT_TRUE(tunnel_items().empty());
  EXPECT_EQ(app_.keychain().accounts(std::string(ai::kAiConnectionKeychainService)),
            std::vector<std::string>{other.to_string()});
  EXPECT_FALSE(by_id("chatgpt_status", id));
}

TEST_F(ChatgptCommandsTest, TheLockStopsTheTunnelAndTheUnlockStartsItAgain) {
  ASSERT_TRUE(connect());
  const pid_t pid = *running_pid();
  ASSERT_TRUE(app_.invoke("lock_vault"));
  EXPECT_FALSE(running_pid());
  EXPECT_TRUE(process_gone(pid));

  const CommandReply unlocked =
      app_.invoke("unlock_vault", "{\"password\":\"" + std::string(test::kPassword) + "\"}");
  ASSERT_TRUE(unlocked) << reply_text(unlocked);
  app_.host().drain();
  ASSERT_TRUE(running_pid()) << "the unlock starts the approved connection's tunnel";
  EXPECT_NE(*running_pid(), pid);
}

TEST(ChatgptSetupPageTest, OnlyTheFourPagesOpenAndABrowserFailureIsReported) {
  AppFixture app;
  app.start();
  for (const char* page : {"chatgpt", "guide", "keys", "tunnels"}) {
    SCOPED_TRACE(page);
    const CommandReply reply = app.invoke("open_chatgpt_setup", std::string("{\"page\":\"") + page + "\"}");
    ASSERT_TRUE(reply) << reply_text(reply);
    EXPECT_EQ(reply_text(reply), "null");
  }
  EXPECT_EQ(app.host().opened_urls,
            (std::vector<std::string>{
                "https://chatgpt.com/",
                "https://developers.openai.com/api/docs/guides/secure-mcp-tunnels",
                "https://platform.openai.com/api-keys",
                "https://platform.openai.com/settings/organization/tunnels"}));
  for (const char* page : {"api-keys", "docs", "", "CHATGPT"}) {
    EXPECT_EQ(app.invoke("open_chatgpt_setup", std::string("{\"page\":\"") + page + "\"}").error(),
              kSetupPageUnknownText);
  }
  app.host().fail_open = true;
  EXPECT_EQ(app.invoke("open_chatgpt_setup", "{\"page\":\"keys\"}").error(), kBrowserFailedText);
  // No vault is needed, and the application's quitting does not matter.
  app.state().quitting = true;
  app.host().fail_open = false;
  EXPECT_TRUE(app.invoke("open_chatgpt_setup", "{\"page\":\"keys\"}"));
}

}  // namespace
}  // namespace tamberlyn::commands
