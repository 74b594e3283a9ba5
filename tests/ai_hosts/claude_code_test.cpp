// Claude Code's registration against the real `claude` from npm (entries read back with
// Python's json), and against stand-in tools for the failures a real one rarely shows: a tool
// that fails after writing, one that hangs, and files that must stop every run.
#include "ai_hosts/claude_code.h"

#include <chrono>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "ai_hosts/host_fixture.h"
#include "ai_hosts/host_json.h"
#include "ai_bridge_install/installer.h"
#include "ai_hosts/hosts.h"
#include "ai_skill/skill.h"

namespace tamberlyn::ai_hosts {
namespace {

using test::files_in;
using test::python_check;
using test::read_text;
using test::refused_with;
using test::succeeded;
using test::write_text;

// A stand-in `claude` that edits .claude.json in its working folder as the real one would, then
// exits with `add_status` for an add (0 for a remove).
std::string editing_claude(int add_status) {
  return "exec /usr/bin/python3 - \"$@\" <<'PY'\n"
         "import json, os, sys\n"
         "args = sys.argv[1:]\n"
         "path = os.path.join(os.getcwd(), '.claude.json')\n"
         "d = json.load(open(path)) if os.path.exists(path) else {}\n"
         "servers = d.setdefault('mcpServers', {})\n"
         "status = 0\n"
         "if args[:2] == ['mcp', 'add']:\n"
         "    rest = args[args.index('--') + 1:]\n"
         "    servers[args[6]] = {'type': 'stdio', 'command': rest[0], 'args': rest[1:], 'env': {}}\n"
         "    status = " +
         std::to_string(add_status) +
         "\n"
         "elif args[:2] == ['mcp', 'remove']:\n"
         "    servers.pop(args[4], None)\n"
         "json.dump(d, open(path, 'w'), indent=2)\n"
         "sys.exit(status)\n"
         "PY";
}

class ClaudeCodeTest : public test::HostTest {
 public:
  std::filesystem::path config() const { return home() / ".claude.json"; }
  std::vector<std::filesystem::path> backups() const {
    return files_in(home() / ".tamberlyn-mcp-backups");
  }
  // Python's form of the entry the program expects for `id`.
  std::string entry_py(const Uuid& id) const {
    return "{'type': 'stdio', 'command': '" + bridge().string() +
           "', 'args': ['mcp', '--connection', '" + id.to_string() + "'], 'env': {}}";
  }
  // A configuration of another vault's entry and the user's own things.
  void write_users_config() {
    write_text(config(),
               "{\"numStartups\": 3, \"tipsHistory\": {\"a\": 1.5},\n"
               " \"mcpServers\": {\"github\": {\"type\": \"stdio\", \"command\": \"gh-mcp\", "
               "\"args\": [], \"env\": {\"TOKEN_FILE\": \"/x\"}}}}\n");
  }
};

TEST_F(ClaudeCodeTest, ConnectWritesTheEntryOnceAndDisconnectRemovesOnlyIt) {
  TMBL_REQUIRE_NPM_CLI(claude, "claude");
  put_on_path("claude", claude);
  write_users_config();
  const std::string original = read_text(config());

  ASSERT_TRUE(succeeded(register_claude_code(id_, unhurried())));
  EXPECT_EQ(python_check(config(), "d = json.load(open(path))\n"
                                   "assert d['mcpServers']['Tamberlyn'] == " +
                                       entry_py(id_) +
                                       ", d['mcpServers']\n"
                                       "assert d['mcpServers']['github']['env'] == "
                                       "{'TOKEN_FILE': '/x'}\n"
                                       "assert d['numStartups'] == 3 and d['tipsHistory'] == "
                                       "{'a': 1.5}"),
            "ok");
  ASSERT_EQ(backups().size(), 1u);
  EXPECT_EQ(read_text(backups()[0]), original);
  EXPECT_EQ(test::mode_of(backups()[0]), 0600);
  EXPECT_EQ(test::mode_of(home() / ".tamberlyn-mcp-backups"), 0700);
  EXPECT_TRUE(std::filesystem::is_regular_file(bridge()));
  EXPECT_EQ(read_text(home() / ".claude" / "skills" / "tmbl" / "SKILL.md"),
            ai_skill::tmbl_skill_text());

  // Claude Code itself reads what was registered.
  const test::ChildResult listed = test::run_child(
      {claude.string(), "mcp", "list"}, "",
      {.set = {"DISABLE_AUTOUPDATER=1", "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1"},
       .merge_stderr = true});
  EXPECT_NE(listed.out.find("Tamberlyn: " + bridge().string() + " mcp --connection " +
                            id_.to_string()),
            std::string::npos)
      << listed.out;

  // Already registered: nothing runs and nothing changes.
  const std::string registered = read_text(config());
  ASSERT_TRUE(succeeded(register_claude_code(id_, unhurried())));
  EXPECT_EQ(read_text(config()), registered);
  EXPECT_EQ(backups().size(), 1u);

  ASSERT_TRUE(succeeded(remove_claude_code_registration(id_, unhurried())));
  const std::filesystem::path kept = tmp() / "original.json";
  write_text(kept, original);
  EXPECT_EQ(python_check(config(), "d = json.load(open(path))\n"
                                   "o = json.load(open('" + kept.string() + "'))\n"
                                   "assert 'Tamberlyn' not in d['mcpServers']\n"
                                   "assert d['mcpServers'] == o['mcpServers'], d['mcpServers']\n"
                                   "assert all(d[k] == v for k, v in o.items())"),
            "ok");
  ASSERT_EQ(backups().size(), 2u);
  const bool second_is_registered =
      read_text(backups()[0]) == registered || read_text(backups()[1]) == registered;
  EXPECT_TRUE(second_is_registered) << "the removal's backup holds the file before it";
}

TEST_F(ClaudeCodeTest, ConfigFolderComesFromClaudeConfigDir) {
  TMBL_REQUIRE_NPM_CLI(claude, "claude");
  put_on_path("claude", claude);
  const std::filesystem::path folder = tmp() / "claude-config";
  std::filesystem::create_directories(folder);
  env().set("CLAUDE_CONFIG_DIR", folder.string());

  ASSERT_TRUE(succeeded(register_claude_code(id_, unhurried())));
  EXPECT_EQ(python_check(folder / ".claude.json",
                         "d = json.load(open(path))\nassert d['mcpServers']['Tamberlyn'] == " +
                             entry_py(id_)),
            "ok");
  EXPECT_FALSE(std::filesystem::exists(config()));
  // Nothing was there before: no backup.
  EXPECT_TRUE(files_in(folder / ".tamberlyn-mcp-backups").empty());
  EXPECT_TRUE(std::filesystem::exists(folder / "skills" / "tmbl" / "SKILL.md"));
}

TEST_F(ClaudeCodeTest, NamesTakenIgnoringCaseAreSkipped) {
  TMBL_REQUIRE_NPM_CLI(claude, "claude");
  put_on_path("claude", claude);
  // "Tamberlyn" serves another vault's connection; "tamberlyn-2" takes "Tamberlyn-2".
  write_text(config(), "{\"mcpServers\": {"
                       "\"Tamberlyn\": {\"type\": \"stdio\", \"command\": \"/elsewhere\", "
                       "\"args\": [\"mcp\", \"--connection\", \"" +
                           other_id_.to_string() +
                           "\"], \"env\": {}},"
                           "\"tamberlyn-2\": {\"type\": \"stdio\", \"command\": \"x\", "
                           "\"args\": [], \"env\": {}}}}");
  ASSERT_TRUE(succeeded(register_claude_code(id_, unhurried())));
  EXPECT_EQ(python_check(config(), "s = json.load(open(path))['mcpServers']\n"
                                   "assert sorted(s) == ['Tamberlyn', 'Tamberlyn-3', "
                                   "'tamberlyn-2'], sorted(s)\n"
                                   "assert s['Tamberlyn-3'] == " +
                                       entry_py(id_)),
            "ok");
}

TEST_F(ClaudeCodeTest, ChoosingANameFollowsTheExistingEntries) {
  const auto entry = claude_code_server_entry(bridge(), id_);
  ASSERT_TRUE(entry);
  auto config_of = [&](std::string_view servers) {
    auto v = json::parse("{\"mcpServers\": " + std::string(servers) + "}");
    EXPECT_TRUE(v) << servers;
    return std::move(*v);
  };
  const std::string ours = std::string(json::write_compact(*entry).c_str());
  struct Row {
    const char* servers;
    const char* name;
  };
  const Row rows[] = {
      {"{}", "Tamberlyn"},
      {"{\"TAMBERLYN\": {}}", "Tamberlyn-2"},
      {"{\"Tamberlyn\": {}, \"tamberlyn-2\": {}}", "Tamberlyn-3"},
      {"{\"Tamberlyn\": {}, \"Tamberlyn-3\": {}}", "Tamberlyn-2"},
  };
  for (const Row& row : rows) {
    auto chosen = choose_server_entry_name(config_of(row.servers), *entry, id_, "m");
    ASSERT_TRUE(succeeded(chosen)) << row.servers;
    EXPECT_EQ(*chosen, row.name) << row.servers;
  }
  // A connection keeps its entry, whatever its name.
  auto kept = choose_server_entry_name(
      config_of("{\"Tamberlyn\": {}, \"Tamberlyn-+7\": " + ours + "}"), *entry, id_, "m");
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, "Tamberlyn-+7");
}

TEST(ServerEntryNames, RecognisedByFormAlone) {
  const Uuid id = *Uuid::parse("0e4f9f5c-4a28-4c51-9a5c-5c9a0d4d1d7b");
  struct Row {
    std::string name;
    bool own;
  };
  const Row rows[] = {
      {"Tamberlyn", true},
      {"Tamberlyn-2", true},
      {"Tamberlyn-+7", true},
      {"Tamberlyn-007", true},
      {"Tamberlyn-18446744073709551615", true},
      {"tamberlyn-" + id.to_string(), true},
      {"Tamberlyn-1", false},
      {"Tamberlyn-0", false},
      {"Tamberlyn-x", false},
      {"Tamberlyn-", false},
      {"Tamberlyn-+", false},
      {"Tamberlyn--2", false},
      {"Tamberlyn-2 ", false},
      {"Tamberlyn+7", false},
      {"tamberlyn", false},
      {"TAMBERLYN", false},
      {"Tamberlyn-18446744073709551616", false},
      {"tamberlyn-" + id.to_string().substr(1), false},
      {"tamberlyn-6a0d1f4e-93b2-4c8e-8d6e-2f6b0c9a7e31", false},
  };
  for (const Row& row : rows) EXPECT_EQ(is_own_server_entry(row.name, id), row.own) << row.name;
}

TEST(JsonEquality, KeepsIntegersAndFloatsApart) {
  struct Row {
    const char* a;
    const char* b;
    bool equal;
  };
  const Row rows[] = {
      {"1", "1", true},          {"1", "1.0", false},       {"1.0", "1.00", true},
      {"-1", "18446744073709551615", false},                {"5", "5", true},
      {"[1, {\"a\": 2}]", "[1, {\"a\": 2}]", true},         {"[1]", "[1, 1]", false},
      {"{\"a\": 1, \"b\": 2}", "{\"b\": 2, \"a\": 1}", true},
      {"{\"a\": 1}", "{\"a\": 1, \"b\": 2}", false},        {"\"x\"", "\"x\"", true},
      {"null", "false", false},  {"{\"a\": 0}", "{\"a\": 0.0}", false},
  };
  for (const Row& row : rows) {
    auto a = json::parse(std::string_view(row.a));
    auto b = json::parse(std::string_view(row.b));
    ASSERT_TRUE(a && b) << row.a << " " << row.b;
    EXPECT_EQ(json_equal(*a, *b), row.equal) << row.a << " vs " << row.b;
    EXPECT_EQ(json_equal(*b, *a), row.equal) << row.b << " vs " << row.a;
  }
}

TEST_F(ClaudeCodeTest, FailedAddIsTakenBackAndReported) {
  fake_tool("claude", editing_claude(1));
  write_users_config();
  EXPECT_TRUE(refused_with(register_claude_code(id_), kClaudeCodeConfigMessage));
  const auto runs = tool_runs("claude");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_TRUE(runs[0].starts_with("mcp add --scope user --transport stdio Tamberlyn -- " +
                                  bridge().string() + " mcp --connection " + id_.to_string() +
                                  "|" + std::filesystem::canonical(home()).string() + "|1|1|"))
      << runs[0];
  EXPECT_TRUE(runs[1].starts_with("mcp remove --scope user Tamberlyn|")) << runs[1];
  EXPECT_EQ(python_check(config(), "assert 'Tamberlyn' not in json.load(open(path))['mcpServers']"),
            "ok");
}

TEST_F(ClaudeCodeTest, ToolStillRunningAtTheDeadlineIsKilled) {
  // The tool sleeps for a length no other process asks for: none may be left once the call
  // returns, whether the deadline came before or after the tool got to its sleep.
  const std::string length = "30." + std::to_string(::getpid());
  fake_tool("claude", "exec /bin/sleep " + length);
  HostOptions options;
  options.tool_deadline = std::chrono::milliseconds(300);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(refused_with(register_claude_code(id_, options), kClaudeCodeConfigMessage));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  bool left = false;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream cmdline(entry.path() / "cmdline");
    for (std::string argument; std::getline(cmdline, argument, '\0');) left |= argument == length;
  }
  EXPECT_FALSE(left) << "the tool outlived its deadline";
}

TEST_F(ClaudeCodeTest, ConfigurationsThatStopEveryRun) {
  fake_tool("claude", editing_claude(0));
  const std::string bridge_text = bridge().string();
  struct Row {
    const char* what;
    std::function<void(ClaudeCodeTest&)> arrange;
    std::string_view message;
  };
  const std::string same_connection_elsewhere =
      "{\"mcpServers\": {\"Tamberlyn\": {\"type\": \"stdio\", \"command\": \"/other/bridge\", "
      "\"args\": [\"mcp\", \"--connection\", \"" +
      id_.to_string() + "\"], \"env\": {}}}}";
  const std::string shared_folder_refusal =
      ai_bridge_install::untrusted_path_detail(tmp() / "shared");
  const Row rows[] = {
      {"a link",
       [](ClaudeCodeTest& t) {
         write_text(t.tmp() / "real.json", "{}");
         std::filesystem::create_symlink(t.tmp() / "real.json", t.config());
       },
       kClaudeCodeConfigMessage},
      {"over 8 MiB",
       [](ClaudeCodeTest& t) {
         write_text(t.config(), "{\"a\": \"" + std::string(8 << 20, 'x') + "\"}");
       },
       kClaudeCodeConfigMessage},
      {"not JSON", [](ClaudeCodeTest& t) { write_text(t.config(), "{\"a\": "); },
       kClaudeCodeConfigMessage},
      {"not an object", [](ClaudeCodeTest& t) { write_text(t.config(), "[]"); },
       kClaudeCodeConfigMessage},
      {"servers not an object",
       [](ClaudeCodeTest& t) { write_text(t.config(), "{\"mcpServers\": []}"); },
       kClaudeCodeConfigMessage},
      {"the same connection with another bridge",
       [&](ClaudeCodeTest& t) { write_text(t.config(), same_connection_elsewhere); },
       kClaudeCodeConfigMessage},
      // A link is followed only where no one else could have changed it: not through a
      // folder anyone may write to.
      {"a .claude folder linked through a shared folder",
       [](ClaudeCodeTest& t) {
         std::filesystem::create_directories(t.tmp() / "shared" / "dotclaude");
         std::filesystem::permissions(t.tmp() / "shared", std::filesystem::perms::all);
         std::filesystem::create_symlink(t.tmp() / "shared" / "dotclaude", t.home() / ".claude");
         write_text(t.config(), "{}");
       },
       shared_folder_refusal},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::filesystem::remove_all(home());
    std::filesystem::create_directories(home());
    std::filesystem::remove(tool_log("claude"));
    row.arrange(*this);
    const std::string before = read_text(config());
    EXPECT_TRUE(refused_with(register_claude_code(id_), row.message));
    if (row.message == kClaudeCodeConfigMessage) {
      EXPECT_TRUE(refused_with(remove_claude_code_registration(id_), row.message));
    }
    EXPECT_TRUE(tool_runs("claude").empty()) << "claude ran";
    EXPECT_EQ(read_text(config()), before);
    EXPECT_TRUE(backups().empty());
    EXPECT_TRUE(!std::filesystem::exists(tmp() / "shared" / "dotclaude") ||
                std::filesystem::is_empty(tmp() / "shared" / "dotclaude"))
        << "written through the link";
  }
}

TEST_F(ClaudeCodeTest, FileChangedBeforeTheToolRunsIsLeftAlone) {
  fake_tool("claude", editing_claude(0));
  write_users_config();
  const std::string edited = "{\"mcpServers\": {}, \"edited\": true}";
  HostOptions options;
  options.before_unchanged_check = [&] { write_text(config(), edited); };
  EXPECT_TRUE(refused_with(register_claude_code(id_, options), kClaudeCodeConfigMessage));
  // Only the clean-up's own look ran; the edit stands.
  EXPECT_EQ(read_text(config()), edited);
  for (const std::string& run : tool_runs("claude")) EXPECT_FALSE(run.starts_with("mcp add"));
}

TEST_F(ClaudeCodeTest, ConfigPathRules) {
  struct Row {
    std::optional<std::string> dir;
    bool ok;
  };
  const std::filesystem::path folder = tmp() / "cfg";
  std::filesystem::create_directories(folder);
  std::filesystem::create_symlink(folder, tmp() / "cfg-link");
  const Row rows[] = {
      {std::nullopt, true}, {"", false}, {"relative/dir", false},
      {(tmp() / "missing").string(), false}, {(tmp() / "cfg-link").string(), true},
  };
  for (const Row& row : rows) {
    if (row.dir) {
      env().set("CLAUDE_CONFIG_DIR", *row.dir);
    } else {
      env().unset("CLAUDE_CONFIG_DIR");
    }
    auto path = claude_code_config_path();
    if (!row.ok) {
      EXPECT_TRUE(refused_with(path, kClaudeCodeConfigMessage)) << row.dir.value_or("unset");
      continue;
    }
    ASSERT_TRUE(path) << row.dir.value_or("unset");
    const std::filesystem::path want =
        row.dir ? std::filesystem::canonical(folder) : std::filesystem::canonical(home());
    EXPECT_EQ(*path, want / ".claude.json");
  }
}

TEST_F(ClaudeCodeTest, FindsClaudeInLocalBinBeforePath) {
  EXPECT_TRUE(refused_with(find_claude_cli(), kClaudeCliMissingMessage));
  const std::filesystem::path on_path = fake_tool("claude", "exit 0");
  auto found = find_claude_cli();
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, std::filesystem::canonical(on_path));
  const std::filesystem::path local = home() / ".local" / "bin" / "claude";
  write_text(local, "#!/bin/sh\n", 0755);
  found = find_claude_cli();
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, std::filesystem::canonical(local));
}

TEST_F(ClaudeCodeTest, RegistrationListAndItsRemoval) {
  fake_tool("claude", editing_claude(0));
  ASSERT_TRUE(succeeded(register_claude_code(id_)));
  ASSERT_TRUE(succeeded(register_claude_code(other_id_)));

  for (const char* location : {"wsl:Ubuntu-22.04", "wsl:a_b.c-1"}) {
    EXPECT_TRUE(refused_with(claude_registrations_after_frame(location, std::nullopt, true),
                             kWslMessage))
        << location;
  }
  for (const char* location : {"wsl:", "wsl:a b", "macos", "Linux", ""}) {
    EXPECT_TRUE(refused_with(claude_registrations_after_frame(location, std::nullopt, true),
                             kClaudeCodeConfigMessage))
        << location;
  }
  const std::string both = "[\"" + id_.to_string() + "\",\"" + other_id_.to_string() + "\"]";
  auto listed = claude_registrations_after_frame("linux", std::nullopt, true);
  ASSERT_TRUE(listed);
  EXPECT_EQ(std::string(listed->c_str()), both);

  const Uuid unknown = Uuid::v4();
  EXPECT_TRUE(refused_with(claude_registrations_after_frame("linux", unknown, false),
                           kClaudeCodeConfigMessage));
  const std::string before = read_text(config());
  listed = claude_registrations_after_frame("linux", other_id_, true);
  ASSERT_TRUE(listed);
  EXPECT_EQ(std::string(listed->c_str()), both);
  EXPECT_EQ(read_text(config()), before);

  listed = claude_registrations_after_frame("linux", other_id_, false);
  ASSERT_TRUE(listed);
  EXPECT_EQ(std::string(listed->c_str()), both) << "the list as it was found";
  listed = claude_registrations_after_frame("linux", std::nullopt, true);
  ASSERT_TRUE(listed);
  EXPECT_EQ(std::string(listed->c_str()), "[\"" + id_.to_string() + "\"]");
}

}  // namespace
}  // namespace tamberlyn::ai_hosts
