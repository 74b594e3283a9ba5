// The project grant commands through the dispatch table on a real vault and the relay's real
// context: who may hold grants, the folders that are never granted, the chooser closed or
// outlived by a lock, the listing's view and the two-step revoke.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "ai/access/ai_access.h"
#include "app/core/project_commands.h"
#include "app/core/relay_runtime.h"
#include "commands/app_fixture.h"
#include "relay/project/grants.h"
#include "vault/manager/manager.h"
#include "vault/model/error.h"

namespace tamberlyn::commands {
namespace {

using namespace test;
namespace fsys = std::filesystem;

class ProjectCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppServices services = fixture_.services();
    services.start_execution_runtime = [](std::shared_ptr<SharedVault> vault,
                                          const AppHandle& app) {
      return start_execution_relay(std::move(vault), app);
    };
    auto started = fixture_.setup(std::move(services));
    ASSERT_TRUE(started) << started.error();
    fixture_.host().drain();
    fixture_.create_vault();
    fixture_.unlock();
    folder_ = fsys::canonical(projects_.path()) / "app";
    fsys::create_directories(folder_);
    desktop_ = add_connection("claude_desktop", vault::ConnectionApproval::Approved);
  }

  Uuid add_connection(const std::string& kind, vault::ConnectionApproval approval) {
    return fixture_.with_vault([&](vault::VaultManager& m) {
      vault::AiConnection c;
      c.id = Uuid::v4();
      c.client_name = "Claude";
      c.device_id = vault::ai_device_id(m).value();
      c.vault_id = m.envelope->vault_id;
      c.approval = approval;
      c.host = vault::AiHost{kind, "linux"};
      auto done = vault::stage_vault_change(
          m, [&](vault::VaultDocument& d) -> std::expected<vault::StagedAudit, vault::VaultError> {
            d.ai.connections.push_back(c);
            return vault::StagedAudit{};
          });
      EXPECT_TRUE(done);
      return c.id;
    });
  }

  CommandReply allow(const Uuid& connection, std::optional<fsys::path> choice,
                     bool write = false, bool run = false) {
    fixture_.host().folder_choice = [choice] { return choice; };
    return fixture_.invoke("allow_project", R"({"connectionId":")" + connection.to_string() +
                                                R"(","write":)" + (write ? "true" : "false") +
                                                R"(,"run":)" + (run ? "true" : "false") + "}");
  }

  std::string grants() { return reply_text(fixture_.invoke("project_access")); }

  AppFixture fixture_;
  TempDir projects_;
  fsys::path folder_;
  Uuid desktop_;
};

TEST_F(ProjectCommandsTest, AllowListAndRevoke) {
  CommandReply made = allow(desktop_, folder_, true, false);
  ASSERT_TRUE(made) << made.error();
  auto view = json::parse(reply_text(made)).value();
  const std::string id(view["id"].get_ref<const SecretString&>());
  EXPECT_EQ(reply_text(made), R"({"id":")" + id + R"(","name":"app","write":true,"run":false,)" +
                                  R"("connection_id":")" + desktop_.to_string() + R"(","root":")" +
                                  folder_.string() + R"("})");
  EXPECT_EQ(grants(), "[" + reply_text(made) + "]");

  EXPECT_EQ(reply_text(fixture_.invoke("revoke_project", R"({"id":")" + id + R"(","dryRun":true})")),
            "null");
  EXPECT_EQ(reply_text(fixture_.invoke("revoke_project",
                                       R"({"id":")" + Uuid::v4().to_string() + R"(","dryRun":false})")),
            "null");
  EXPECT_EQ(grants(), "[" + reply_text(made) + "]");
  EXPECT_EQ(reply_text(fixture_.invoke("revoke_project", R"({"id":")" + id + R"(","dryRun":false})")),
            "null");
  EXPECT_EQ(grants(), "[]");

  // Closing the chooser changes nothing.
  EXPECT_EQ(reply_text(allow(desktop_, std::nullopt)), "null");
  EXPECT_EQ(allow(desktop_, fsys::path()).error(), std::string(kFolderPathUnusable));
  EXPECT_EQ(grants(), "[]");

  // A lock after the frame clears the grants.
  ASSERT_TRUE(allow(desktop_, folder_));
  ASSERT_TRUE(fixture_.invoke("lock_vault"));
  fixture_.unlock();
  EXPECT_EQ(grants(), "[]");
}

TEST_F(ProjectCommandsTest, OnlyApprovedDesktopAndTunnelConnectionsHoldGrants) {
  const Uuid code = add_connection("claude_code", vault::ConnectionApproval::Approved);
  const Uuid pending = add_connection("claude_desktop", vault::ConnectionApproval::Pending);
  const Uuid tunnel = add_connection("chatgpt_tunnel", vault::ConnectionApproval::Approved);
  for (const Uuid& refused : {code, pending}) {
    EXPECT_EQ(allow(refused, folder_).error(), std::string(relay::project::kProjectHostsOnly));
  }
  EXPECT_TRUE(allow(tunnel, folder_));

  // An unknown connection is refused before the chooser opens.
  const int picks = fixture_.host().folder_picks.load();
  const std::string unknown = allow(Uuid::v4(), folder_).error();
  EXPECT_EQ(fixture_.host().folder_picks.load(), picks);
  auto error = json::parse(unknown).value();
  EXPECT_EQ(std::string(error["code"].get_ref<const SecretString&>()), "invalid-request");
  EXPECT_TRUE(std::string(error["message"].get_ref<const SecretString&>()).ends_with("AI 연결을 확인하세요"));

  // A lock and unlock while the chooser is open: the grant belongs to a session that ended.
  fixture_.host().folder_choice = [&]() -> std::optional<fsys::path> {
    fixture_.with_vault([](vault::VaultManager& m) { (void)vault::close_vault_session(m, "manual"); });
    fixture_.unlock();
    return folder_ / "..";
  };
  CommandReply late = fixture_.invoke(
      "allow_project", R"({"connectionId":")" + desktop_.to_string() + R"(","write":false,"run":false})");
  EXPECT_EQ(late.error(), std::string(relay::project::kConnectionOrLockChanged));
}

TEST_F(ProjectCommandsTest, FoldersThatAreNeverGranted) {
  const std::string refusal(relay::project::kFolderRefused);
  fsys::create_directories(folder_ / ".ssh" / "keys");
  fsys::create_directories(folder_ / "cfg" / ".env");
  const char* home = std::getenv("HOME");
  std::vector<fsys::path> refused = {"/", folder_ / ".ssh" / "keys", folder_ / "cfg" / ".env",
                                     fixture_.data_dir(), fixture_.data_dir() / "vault",
                                     fixture_.data_home(), folder_ / "missing",
                                     "relative/path"};
  if (home != nullptr && *home == '/') refused.emplace_back(home);
  for (const fsys::path& path : refused) {
    CommandReply r = allow(desktop_, path);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error(), path.is_absolute() ? refusal : std::string(kFolderPathUnusable)) << path;
  }
  // The same folder twice for one connection, but once for each of two.
  ASSERT_TRUE(allow(desktop_, folder_));
  EXPECT_EQ(allow(desktop_, folder_).error(), refusal);
  const Uuid second = add_connection("claude_desktop", vault::ConnectionApproval::Approved);
  EXPECT_TRUE(allow(second, folder_));
  // A nested folder of the same connection is its own grant.
  fsys::create_directories(folder_ / "sub");
  EXPECT_TRUE(allow(desktop_, folder_ / "sub"));

  // Sixteen grants over all connections, then no more.
  std::vector<relay::tool::ProjectGrant> full(16);
  EXPECT_EQ(relay::project::validate_project_folder(full, Uuid::v4(), folder_.string(), false,
                                                    false, 1, {})
                .error(),
            relay::project::FolderRefusal::TooManyGrants);
}

// A home folder reached through a link (/home -> /var/home on Fedora's atomic desktops, some
// NFS homes): granted under its real path while every link and folder on the way is root's or
// ours and writable by no one else. A link another user owns, or a folder on the way that
// others may write to, refuses the folder with that path named.
TEST_F(ProjectCommandsTest, AFolderUnderALinkedHome) {
  const fsys::path base = fsys::canonical(projects_.path());
  fsys::create_directories(base / "var" / "home" / "user" / "code");
  fsys::create_directory_symlink("var/home", base / "home");
  const fsys::path chosen = base / "home" / "user" / "code";

  CommandReply made = allow(desktop_, chosen, true);
  ASSERT_TRUE(made) << made.error();
  auto view = json::parse(reply_text(made)).value();
  EXPECT_EQ(std::string(view["root"].get_ref<const SecretString&>()),
            (base / "var" / "home" / "user" / "code").string());
  EXPECT_EQ(std::string(view["name"].get_ref<const SecretString&>()), "code");

  const Uuid second = add_connection("claude_desktop", vault::ConnectionApproval::Approved);
  if (::geteuid() == 0) {
    // Planted by another user.
    ASSERT_EQ(::lchown((base / "home").c_str(), 65534, 65534), 0);
    EXPECT_EQ(allow(second, chosen).error(), vault::untrusted_path_detail(base / "home"));
    ASSERT_EQ(::lchown((base / "home").c_str(), 0, 0), 0);
  }
  // A folder on the way, or the link's target, that its group may write to.
  for (const fsys::path& open : {base, base / "var"}) {
    fsys::permissions(open, fsys::perms::group_write, fsys::perm_options::add);
    EXPECT_EQ(allow(second, chosen).error(), vault::untrusted_path_detail(open)) << open;
    fsys::permissions(open, fsys::perms::group_write, fsys::perm_options::remove);
  }
  EXPECT_TRUE(allow(second, chosen));
}

}  // namespace
}  // namespace tamberlyn::commands
