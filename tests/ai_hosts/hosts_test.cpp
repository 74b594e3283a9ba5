// The host table, discovery rows, the removal of a connection's traces, and the shared file and
// tool helpers where the registration tests do not reach them.
#include "ai_hosts/hosts.h"

#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "ai/connection_keychain.h"
#include "ai/manager/connections.h"
#include "ai_hosts/claude_desktop.h"
#include "ai_hosts/codex.h"
#include "ai_hosts/host_fixture.h"
#include "support/memory_keychain.h"

namespace tamberlyn::ai_hosts {
namespace {

using test::files_in;
using test::python_check;
using test::read_text;
using test::refused_with;
using test::succeeded;
using test::write_text;
using vault::AiConnectionSummary;
using vault::AiHost;
using vault::ConnectionApproval;

AiConnectionSummary connection(const char* id, std::optional<AiHost> host) {
  return AiConnectionSummary{*Uuid::parse(id), "x", std::move(host), ConnectionApproval::Approved};
}

bool only_codex_installed(std::string_view kind) { return kind == "codex"; }

TEST(HostTable, LabelsNamesAndLocations) {
  EXPECT_EQ(host_kind_label("claude_desktop"), "Claude 앱");
  EXPECT_EQ(host_kind_label("chatgpt"), "ChatGPT 앱");
  EXPECT_EQ(host_kind_label("chatgpt_tunnel"), "AI");
  EXPECT_EQ(host_kind_label("Codex"), "AI");
  EXPECT_EQ(host_client_name("claude_code", "linux"), "Claude Code (Linux)");
  EXPECT_EQ(host_client_name("claude_desktop", "linux"), "Claude 앱 (Linux)");
  EXPECT_EQ(host_client_name("grok", "wsl:Ubuntu-22.04"), "Grok (WSL: Ubuntu-22.04)");
  for (const char* kind : {"claude_code", "codex", "antigravity", "grok", "claude_desktop",
                           "chatgpt"}) {
    EXPECT_TRUE(is_connectable_host_kind(kind)) << kind;
  }
  for (const char* kind : {"chatgpt_tunnel", "", "CLAUDE_CODE", "other"}) {
    EXPECT_FALSE(is_connectable_host_kind(kind)) << kind;
  }
  for (const char* location : {"linux", "wsl:Ubuntu", "wsl:a.b_c-1"}) {
    EXPECT_TRUE(is_valid_host_location(location)) << location;
  }
  const std::string long_distro = "wsl:" + std::string(65, 'a');
  for (const std::string& location :
       std::vector<std::string>{"macos", "Linux", "wsl:", "wsl:a b", "wsl:a/b", "", long_distro}) {
    EXPECT_FALSE(is_valid_host_location(location)) << location;
  }
  EXPECT_TRUE(is_valid_host_location("wsl:" + std::string(64, 'a')));
}

TEST(Discovery, NoConnectionsGiveThreeRows) {
  EXPECT_EQ(std::string(discovery_rows_json(discovery_rows({}, only_codex_installed)).c_str()),
            "[{\"kind\":\"claude_code\",\"name\":\"Claude Code\",\"location\":\"linux\","
            "\"installed\":false,\"connection_id\":null},"
            "{\"kind\":\"codex\",\"name\":\"Codex\",\"location\":\"linux\",\"installed\":true,"
            "\"connection_id\":null},"
            "{\"kind\":\"claude_desktop\",\"name\":\"Claude desktop app\",\"location\":\"linux\","
            "\"installed\":false,\"connection_id\":null}]");
}

TEST(Discovery, RowsOverInstalledAndMissingHostsAndConnections) {
  const char* chatgpt = "11111111-1111-4111-8111-111111111111";
  const char* wsl_desktop = "22222222-2222-4222-8222-222222222222";
  const char* code_a = "33333333-3333-4333-8333-333333333333";
  const char* code_b = "44444444-4444-4444-8444-444444444444";
  const char* tunnel = "55555555-5555-4555-8555-555555555555";
  const char* by_hand = "66666666-6666-4666-8666-666666666666";
  const std::vector<AiConnectionSummary> connections{
      connection(by_hand, std::nullopt),
      connection(chatgpt, AiHost{"chatgpt", "linux"}),
      connection(wsl_desktop, AiHost{"claude_desktop", "wsl:Ubuntu"}),
      connection(code_a, AiHost{"claude_code", "linux"}),
      connection(code_b, AiHost{"claude_code", "linux"}),
      connection(tunnel, AiHost{"chatgpt_tunnel", "chatgpt"}),
  };
  const auto rows = discovery_rows(connections, only_codex_installed);
  const std::vector<DiscoveryRow> expected{
      {"claude_code", "Claude Code", "linux", false, Uuid::parse(code_a)},
      {"codex", "Codex", "linux", true, Uuid::parse(chatgpt)},
      {"claude_desktop", "Claude desktop app", "linux", false, std::nullopt},
      {"chatgpt", "ChatGPT 앱", "linux", false, Uuid::parse(chatgpt)},
      {"claude_desktop", "Claude 앱", "wsl:Ubuntu", false, Uuid::parse(wsl_desktop)},
  };
  EXPECT_EQ(rows, expected);

  // A Codex connection of its own comes before the ChatGPT application's.
  const char* codex = "77777777-7777-4777-8777-777777777777";
  auto with_codex = connections;
  with_codex.push_back(connection(codex, AiHost{"codex", "linux"}));
  EXPECT_EQ(discovery_rows(with_codex, only_codex_installed)[1].connection_id, Uuid::parse(codex));
}

class HostsTest : public test::HostTest {};

TEST_F(HostsTest, InstalledHosts) {
  EXPECT_FALSE(host_installed("claude_code"));
  EXPECT_FALSE(host_installed("codex"));
  EXPECT_FALSE(host_installed("claude_desktop"));
  fake_tool("claude", "exit 0");
  fake_tool("codex", "exit 0");
  std::filesystem::create_directories(home() / ".config" / "Claude");
  EXPECT_TRUE(host_installed("claude_code"));
  EXPECT_TRUE(host_installed("codex"));
  EXPECT_TRUE(host_installed("claude_desktop"));
  EXPECT_FALSE(host_installed("grok"));
}

TEST_F(HostsTest, RegistrationsThatCannotBeMadeHere) {
  EXPECT_TRUE(refused_with(register_host("claude_code", "wsl:Ubuntu", id_), kWslMessage));
  EXPECT_TRUE(refused_with(register_host("grok", "linux", id_), kUnknownHostKindMessage));
  EXPECT_TRUE(refused_with(register_host("chatgpt", "linux", id_), kUnknownHostKindMessage));
  EXPECT_TRUE(files_in(home()).empty()) << "nothing written for a host that is refused";
}

TEST_F(HostsTest, RemovalClearsTheCredentialAndTheHostsEntry) {
  test::MemoryKeychain keychain;
  const ai::KeychainEntry item = ai::ai_connection_keychain_entry(id_);
  const std::filesystem::path desktop = home() / ".config" / "Claude";
  std::filesystem::create_directories(desktop);
  ASSERT_TRUE(succeeded(register_host("claude_desktop", "linux", id_)));

  // The credential's failure is answered, and the entry still goes.
  keychain.put(item.service, item.account, std::vector<std::uint8_t>(32, 7));
  keychain.fail_next_deletes(1, test::MemoryKeychain::Kind::Failed);
  EXPECT_TRUE(refused_with(
      remove_host_registrations(keychain, AiHost{"claude_desktop", "linux"}, id_),
      ai::kKeychainCleanupFailedMessage));
  EXPECT_EQ(python_check(desktop / "claude_desktop_config.json",
                         "assert json.load(open(path))['mcpServers'] == {}"),
            "ok");
  EXPECT_TRUE(succeeded(remove_host_registrations(keychain, AiHost{"claude_desktop", "linux"},
                                                  id_)));
  EXPECT_FALSE(keychain.peek(item.service, item.account));

  // A WSL host: only the credential.
  keychain.put(item.service, item.account, std::vector<std::uint8_t>(32, 7));
  fake_tool("codex", "exit 1");
  EXPECT_TRUE(succeeded(remove_host_registrations(keychain, AiHost{"codex", "wsl:Ubuntu"}, id_)));
  EXPECT_FALSE(keychain.peek(item.service, item.account));
  EXPECT_TRUE(tool_runs("codex").empty());
}

TEST_F(HostsTest, CodexEntryGoesWithoutTheCliToo) {
  test::MemoryKeychain keychain;
  ASSERT_TRUE(succeeded(register_host("codex", "linux", id_)));
  const std::filesystem::path config = home() / ".codex" / "config.toml";
  EXPECT_EQ(python_check(config, "assert len(tomllib.load(open(path, 'rb'))['mcp_servers']) == 1"),
            "ok");
  // A ChatGPT application connection is removed like Codex's.
  ASSERT_TRUE(succeeded(remove_host_registrations(keychain, AiHost{"chatgpt", "linux"}, id_)));
  EXPECT_EQ(python_check(config, "assert 'mcp_servers' not in tomllib.load(open(path, 'rb'))"),
            "ok");
}

TEST_F(HostsTest, HandMadeConnectionsLeaveClaudeCodeAndCodex) {
  test::MemoryKeychain keychain;
  fake_tool("claude", "exit 0");
  ASSERT_TRUE(succeeded(register_host("codex", "linux", id_)));
  // Codex's entry is there and `codex` is not: the clean-up of a hand-made connection needs the
  // tool to change the file, and says so.
  EXPECT_TRUE(refused_with(remove_connection_host_entries(id_), kCodexCliMissingMessage));
  fake_tool("codex",
            "exec /usr/bin/python3 -c \"import os; open(os.path.join(os.getcwd(), "
            "'config.toml'), 'w').close()\"");
  EXPECT_TRUE(succeeded(remove_host_registrations(keychain, std::nullopt, id_)));
  const auto runs = tool_runs("codex");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(runs[0].starts_with("mcp remove tamberlyn-" + id_.to_string() + "|")) << runs[0];
  EXPECT_TRUE(runs[0].ends_with("|" + std::filesystem::canonical(home() / ".codex").string()))
      << "CODEX_HOME is the configuration's folder: " << runs[0];
  EXPECT_TRUE(tool_runs("claude").empty()) << "no Claude Code entry to remove";
}

TEST_F(HostsTest, HostFilesAreReadOnlyAsRegularFiles) {
  const std::filesystem::path fifo = tmp() / "fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_TRUE(refused_with(read_host_file(fifo, "m"), "m"));
  EXPECT_TRUE(refused_with(read_host_file(tmp(), "m"), "m"));
  auto missing = read_host_file(tmp() / "none.json", "m");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->exists);
  write_text(tmp() / "max.json", std::string(kMaxHostConfigBytes, ' '));
  auto max = read_host_file(tmp() / "max.json", "m");
  ASSERT_TRUE(max);
  EXPECT_EQ(max->bytes.size(), kMaxHostConfigBytes);
  write_text(tmp() / "over.json", std::string(kMaxHostConfigBytes + 1, ' '));
  EXPECT_TRUE(refused_with(read_host_file(tmp() / "over.json", "m"), "m"));
}

TEST_F(HostsTest, BackupsAreNewPrivateFilesInAPrivateFolder) {
  const std::filesystem::path config = tmp() / "cfg" / "config.toml";
  write_text(config, "a = 1\n");
  const std::string bytes = "a = 1\n";
  ASSERT_TRUE(succeeded(backup_host_config(config, as_bytes(bytes), "m")));
  ASSERT_TRUE(succeeded(backup_host_config(config, {}, "m")));
  const auto made = files_in(tmp() / "cfg" / ".tamberlyn-mcp-backups");
  ASSERT_EQ(made.size(), 1u);
  const std::string name = made[0].filename().string();
  EXPECT_TRUE(name.starts_with("codex-") && name.ends_with(".toml")) << name;
  EXPECT_TRUE(Uuid::parse(name.substr(6, 36))) << name;
  EXPECT_EQ(read_text(made[0]), bytes);
  EXPECT_EQ(test::mode_of(made[0]), 0600);
  EXPECT_EQ(test::mode_of(made[0].parent_path()), 0700);

  // A linked backup folder is refused.
  const std::filesystem::path other = tmp() / "other" / "x.json";
  write_text(other, "{}");
  std::filesystem::create_directories(tmp() / "elsewhere");
  std::filesystem::create_symlink(tmp() / "elsewhere", tmp() / "other" / ".tamberlyn-mcp-backups");
  EXPECT_TRUE(refused_with(backup_host_config(other, as_bytes(std::string("{}")), "m"), "m"));
  EXPECT_TRUE(files_in(tmp() / "elsewhere").empty());
}

TEST_F(HostsTest, ToolsRunInTheConfigFolderWithNothingOnTheirStreams) {
  const std::filesystem::path folder = tmp() / "cfg";
  std::filesystem::create_directories(folder);
  const std::filesystem::path out = tmp() / "seen";
  const std::filesystem::path tool = fake_tool(
      "probe", "read line; echo \"read=$? line=$line\" > " + out.string() +
                   "\n/bin/ls -l /proc/$$/fd/1 /proc/$$/fd/2 | /bin/sed 's/.*-> //' >> " + out.string() +
                   "\necho \"extra=$EXTRA\" >> " + out.string() + "\nexit 3");
  HostCommand command{std::filesystem::canonical(tool), {"one", "two words"}, {{"EXTRA", "x"}}};
  EXPECT_TRUE(refused_with(run_host_cli(command, folder / "config.toml", "m"), "m"));
  EXPECT_EQ(tool_runs("probe").size(), 1u);
  EXPECT_TRUE(tool_runs("probe")[0].starts_with("one two words|" +
                                                std::filesystem::canonical(folder).string() +
                                                "|1|1|"))
      << tool_runs("probe")[0];
  EXPECT_EQ(read_text(out), "read=1 line=\n/dev/null\n/dev/null\nextra=x\n");

  command.args.clear();
  std::filesystem::remove(tool);
  write_text(tool, "#!/bin/sh\nexit 0\n", 0755);
  EXPECT_TRUE(succeeded(run_host_cli(command, folder / "config.toml", "m")));
  write_text(tool, "#!/bin/sh\nkill -TERM $$\n", 0755);
  EXPECT_TRUE(refused_with(run_host_cli(command, folder / "config.toml", "m"), "m"));
  command.program = tmp() / "no-such-tool";
  EXPECT_TRUE(refused_with(run_host_cli(command, folder / "config.toml", "m"), "m"));
}

}  // namespace
}  // namespace tamberlyn::ai_hosts
