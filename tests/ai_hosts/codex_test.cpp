// Codex's registration: through the real `codex` from npm, which must leave the rest of
// config.toml byte for byte, and through the program's own rewrite when no `codex` is found,
// which the real `codex` must then read. Entries are read back with Python's tomllib.
#include "ai_hosts/codex.h"

#include <string>

#include <gtest/gtest.h>

#include "ai_hosts/codex_toml.h"
#include "ai_hosts/host_fixture.h"
#include "ai_skill/skill.h"

namespace tamberlyn::ai_hosts {
namespace {

using test::files_in;
using test::python_check;
using test::read_text;
using test::refused_with;
using test::succeeded;
using test::write_text;

// A configuration of the user's own: comments, tables, an inline array and another server.
constexpr std::string_view kUsersConfig =
    "# my settings\n"
    "model = \"o3\"  # the default\n"
    "approval_policy = \"on-request\"\n"
    "\n"
    "[profiles.fast]\n"
    "model = \"o4-mini\"\n"
    "ratio = 1.0\n"
    "\n"
    "[mcp_servers.docs]\n"
    "command = \"docs-mcp\"\n"
    "args = [\"--stdio\"]\n"
    "env = { DOCS_TOKEN_FILE = \"/x\" }\n";

class CodexTest : public test::HostTest {
 public:
  std::filesystem::path codex_home() const { return home() / ".codex"; }
  std::filesystem::path config() const { return codex_home() / "config.toml"; }
  std::vector<std::filesystem::path> backups() const {
    return files_in(codex_home() / ".tamberlyn-mcp-backups");
  }
  std::string entry_check(const Uuid& id) const {
    return "d = tomllib.load(open(path, 'rb'))\n"
           "e = d['mcp_servers']['" +
           codex_entry_name(id) + "']\nassert e == {'command': '" + bridge().string() +
           "', 'args': ['mcp', '--connection', '" + id.to_string() + "']}, e\n";
  }
};

TEST_F(CodexTest, CliKeepsTheRestOfTheFileByteForByte) {
  TMBL_REQUIRE_NPM_CLI(codex, "codex");
  put_on_path("codex", codex);
  write_text(config(), kUsersConfig, 0644);

  ASSERT_TRUE(succeeded(register_codex(id_, unhurried())));
  EXPECT_EQ(python_check(config(), entry_check(id_) +
                                       "assert d['mcp_servers']['docs']['env'] == "
                                       "{'DOCS_TOKEN_FILE': '/x'}\n"
                                       "assert d['profiles']['fast']['ratio'] == 1.0"),
            "ok");
  const std::string registered = read_text(config());
  EXPECT_TRUE(registered.starts_with(kUsersConfig)) << registered;
  ASSERT_EQ(backups().size(), 1u);
  EXPECT_EQ(read_text(backups()[0]), kUsersConfig);
  EXPECT_EQ(test::mode_of(backups()[0]), 0600);
  EXPECT_EQ(read_text(home() / ".agents" / "skills" / "tmbl" / "SKILL.md"),
            ai_skill::tmbl_skill_text());

  ASSERT_TRUE(succeeded(register_codex(id_, unhurried())));
  EXPECT_EQ(read_text(config()), registered);
  EXPECT_EQ(backups().size(), 1u) << "an equal entry is left alone";

  ASSERT_TRUE(succeeded(remove_codex_registration(id_, unhurried())));
  EXPECT_EQ(read_text(config()), kUsersConfig);
  ASSERT_EQ(backups().size(), 2u);
  EXPECT_TRUE(read_text(backups()[0]) == registered || read_text(backups()[1]) == registered);
  // Nothing left to remove: nothing runs.
  ASSERT_TRUE(succeeded(remove_codex_registration(id_, unhurried())));
  EXPECT_EQ(backups().size(), 2u);
}

TEST_F(CodexTest, MissingCodexHomeIsCreatedPrivateForTheCli) {
  TMBL_REQUIRE_NPM_CLI(codex, "codex");
  put_on_path("codex", codex);
  const std::filesystem::path folder = tmp() / "codex-home";
  env().set("CODEX_HOME", folder.string());
  auto path = codex_config_path();
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, folder / "config.toml");

  ASSERT_TRUE(succeeded(register_codex(id_, unhurried())));
  EXPECT_EQ(test::mode_of(folder), 0700);
  EXPECT_EQ(python_check(folder / "config.toml", entry_check(id_)), "ok");
  EXPECT_TRUE(files_in(folder / ".tamberlyn-mcp-backups").empty());

  // Its only entry removed, the file is empty again, as Codex leaves it.
  ASSERT_TRUE(succeeded(remove_codex_registration(id_, unhurried())));
  EXPECT_EQ(python_check(folder / "config.toml",
                         "assert 'mcp_servers' not in tomllib.load(open(path, 'rb'))"),
            "ok");
}

TEST_F(CodexTest, WithoutTheCliTheFileIsRewrittenAndCodexReadsIt) {
  write_text(config(), kUsersConfig, 0640);
  ASSERT_TRUE(succeeded(register_codex(id_)));
  EXPECT_EQ(python_check(config(), entry_check(id_) +
                                       "assert d['model'] == 'o3' and d['approval_policy'] == "
                                       "'on-request'\n"
                                       "assert d['profiles'] == {'fast': {'model': 'o4-mini', "
                                       "'ratio': 1.0}}\n"
                                       "assert d['mcp_servers']['docs'] == {'command': "
                                       "'docs-mcp', 'args': ['--stdio'], 'env': "
                                       "{'DOCS_TOKEN_FILE': '/x'}}"),
            "ok");
  EXPECT_EQ(read_text(config()).find("# my settings"), std::string::npos);
  EXPECT_EQ(test::mode_of(config()), 0640) << "an existing file keeps its mode";
  ASSERT_EQ(backups().size(), 1u);
  EXPECT_EQ(read_text(backups()[0]), kUsersConfig);

  // Codex itself reads the rewritten file (when npm could give us Codex).
  const test::NpmCli cli = test::npm_cli("codex");
  EXPECT_TRUE(cli.fault.empty()) << cli.fault;
  if (cli.path) {
    const test::ChildResult listed = test::run_child(
        {cli.path->string(), "mcp", "list", "--json"}, "",
        {.set = {"CODEX_HOME=" + codex_home().string()}});
    ASSERT_EQ(listed.exit_code, 0) << listed.out;
    const std::filesystem::path out = tmp() / "listed.json";
    write_text(out, listed.out);
    EXPECT_EQ(python_check(out, "e = {s['name']: s for s in json.load(open(path))}\n"
                                "t = e['" + codex_entry_name(id_) +
                                    "']['transport']\n"
                                    "assert t['command'] == '" +
                                    bridge().string() +
                                    "' and t['args'] == ['mcp', '--connection', '" +
                                    id_.to_string() + "'], t\n"
                                                      "assert 'docs' in e"),
              "ok");
  }

  ASSERT_TRUE(succeeded(edit_codex_config(config(), bridge(), id_, CodexChange::Remove)));
  EXPECT_EQ(python_check(config(), "d = tomllib.load(open(path, 'rb'))\n"
                                   "assert list(d['mcp_servers']) == ['docs'], d"),
            "ok");
}

TEST_F(CodexTest, RewriteDropsTheServersTableWithItsLastEntry) {
  std::filesystem::create_directories(codex_home());
  ASSERT_TRUE(succeeded(register_codex(id_)));
  EXPECT_EQ(
      test::mode_of(config()), 0666 & ~[] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return mask;
      }());
  ASSERT_TRUE(succeeded(edit_codex_config(config(), bridge(), id_, CodexChange::Remove)));
  EXPECT_EQ(python_check(config(), "assert tomllib.load(open(path, 'rb')) == {}"), "ok");
}

TEST_F(CodexTest, RewriteRefusesToLandOverAnEditMadeMeanwhile) {
  write_text(config(), kUsersConfig);
  const std::string edited = std::string(kUsersConfig) + "sandbox_mode = \"read-only\"\n";
  HostOptions options;
  options.before_unchanged_check = [&] { write_text(config(), edited); };
  EXPECT_TRUE(refused_with(register_codex(id_, options), kCodexConfigMessage));
  EXPECT_EQ(read_text(config()), edited);
  for (const auto& file : files_in(codex_home())) {
    EXPECT_FALSE(file.filename().string().ends_with(".tmp")) << file;
  }
}

TEST_F(CodexTest, CliRunRefusesAFileChangedAfterItsBackup) {
  fake_tool("codex", "exit 0");
  write_text(config(), kUsersConfig);
  HostOptions options;
  options.before_unchanged_check = [&] { write_text(config(), "model = \"changed\"\n"); };
  EXPECT_TRUE(refused_with(register_codex(id_, options), kCodexConfigMessage));
  for (const std::string& run : tool_runs("codex")) EXPECT_FALSE(run.starts_with("mcp add"));
  EXPECT_EQ(read_text(config()), "model = \"changed\"\n");
}

TEST_F(CodexTest, AnEntryTheUserExtendedIsRemovedButNotReplaced) {
  TMBL_REQUIRE_NPM_CLI(codex, "codex");
  put_on_path("codex", codex);
  write_text(config(), "[mcp_servers." + codex_entry_name(id_) + "]\ncommand = \"" +
                           bridge().string() + "\"\nargs = [\"mcp\", \"--connection\", \"" +
                           id_.to_string() + "\"]\nstartup_timeout_sec = 30\n");
  const std::string extended = read_text(config());
  EXPECT_TRUE(refused_with(register_codex(id_), kCodexConfigMessage));
  EXPECT_EQ(read_text(config()), extended);
  ASSERT_TRUE(succeeded(remove_codex_registration(id_)));
  EXPECT_EQ(python_check(config(), "assert 'mcp_servers' not in tomllib.load(open(path, 'rb'))"),
            "ok");
}

TEST_F(CodexTest, FilesThatStopEveryChange) {
  fake_tool("codex", "exit 0");
  struct Row {
    const char* what;
    std::function<void(CodexTest&)> arrange;
  };
  const Row rows[] = {
      {"a link",
       [](CodexTest& t) {
         write_text(t.tmp() / "real.toml", "model = \"x\"\n");
         std::filesystem::create_directories(t.codex_home());
         std::filesystem::create_symlink(t.tmp() / "real.toml", t.config());
       }},
      {"over 8 MiB",
       [](CodexTest& t) {
         write_text(t.config(), "a = \"" + std::string(8 << 20, 'x') + "\"\n");
       }},
      {"not TOML", [](CodexTest& t) { write_text(t.config(), "model = \n"); }},
      {"not UTF-8", [](CodexTest& t) { write_text(t.config(), "model = \"\xff\"\n"); }},
      {"servers not a table", [](CodexTest& t) { write_text(t.config(), "mcp_servers = 1\n"); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::filesystem::remove_all(codex_home());
    std::filesystem::remove(tool_log("codex"));
    row.arrange(*this);
    const std::string before = read_text(config());
    EXPECT_TRUE(refused_with(register_codex(id_), kCodexConfigMessage));
    EXPECT_TRUE(refused_with(remove_codex_registration(id_), kCodexConfigMessage));
    EXPECT_TRUE(refused_with(edit_codex_config(config(), bridge(), id_, CodexChange::Add),
                             kCodexConfigMessage));
    EXPECT_TRUE(tool_runs("codex").empty());
    EXPECT_EQ(read_text(config()), before);
    EXPECT_TRUE(backups().empty());
  }
}

TEST_F(CodexTest, FindsTheNativeExecutableOfAnNpmLauncher) {
  EXPECT_TRUE(refused_with(find_codex_cli(), kCodexCliMissingMessage));
#if defined(__aarch64__)
  const std::string platform = "codex-linux-arm64", triple = "aarch64-unknown-linux-musl";
#else
  const std::string platform = "codex-linux-x64", triple = "x86_64-unknown-linux-musl";
#endif
  // A global npm install: the launcher links into the package, which nests its platform package.
  const std::filesystem::path package = tmp() / "lib" / "node_modules" / "@openai" / "codex";
  write_text(package / "bin" / "codex.js", "#!/usr/bin/env node\n", 0755);
  std::filesystem::create_directories(home() / ".local" / "bin");
  std::filesystem::create_symlink(package / "bin" / "codex.js",
                                  home() / ".local" / "bin" / "codex");
  // Without a native executable in the package the search goes on along PATH.
  const std::filesystem::path plain = fake_tool("codex", "exit 0");
  auto found = find_codex_cli();
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, std::filesystem::canonical(plain));

  const std::filesystem::path vendored = package / "vendor" / triple / "bin" / "codex";
  write_text(vendored, "", 0755);
  found = find_codex_cli();
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, std::filesystem::canonical(vendored));

  const std::filesystem::path nested =
      package / "node_modules" / "@openai" / platform / "vendor" / triple / "bin" / "codex";
  write_text(nested, "", 0755);
  found = find_codex_cli();
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, std::filesystem::canonical(nested));

  // A PATH folder without `codex` of its own names the package under its node_modules.
  std::filesystem::remove(home() / ".local" / "bin" / "codex");
  std::filesystem::remove(bin() / "codex");
  env().set("PATH", (tmp() / "lib").string());
  found = find_codex_cli();
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, std::filesystem::canonical(nested));
}

TEST(CodexEntries, ToleranceForWhatCodexRewrites) {
  struct Row {
    const char* before;
    const char* after;
    bool same;
    bool exact;
  };
  const Row rows[] = {
      {"command = \"x\"\nargs = []", "command = \"x\"", true, false},
      {"command = \"x\"", "command = \"x\"\nargs = []", true, false},
      {"command = \"x\"\nargs = [\"a\"]", "command = \"x\"", false, false},
      {"startup_timeout_sec = 30", "startup_timeout_sec = 30.0", true, false},
      {"tool_timeout_sec = 2.5", "tool_timeout_sec = 2", false, false},
      {"tool_timeout_sec = 9007199254740993", "tool_timeout_sec = 9007199254740992.0", false,
       false},
      {"other = 30", "other = 30.0", false, false},
      {"env = { A = \"1\" }", "env = { A = \"1\" }", true, true},
      {"env = { A = \"1\" }", "env = { A = \"2\" }", false, false},
      {"when = 1979-05-27T07:32:00Z", "when = 1979-05-27T07:32:00Z", true, true},
      {"ratio = nan", "ratio = nan", true, true},
      {"ratio = nan", "ratio = 1.0", false, false},
  };
  for (const Row& row : rows) {
    const toml::table a = toml::parse(row.before);
    const toml::table b = toml::parse(row.after);
    EXPECT_EQ(codex_entry_equivalent(a, b), row.same) << row.before << " | " << row.after;
    EXPECT_EQ(toml_equal(a, b), row.exact) << row.before << " | " << row.after;
  }
}

}  // namespace
}  // namespace tamberlyn::ai_hosts
