// The Claude desktop application's file, which the program writes itself: a hand-made
// configuration keeps its servers and comes out in the fixed format (compared byte for byte
// with a fixture that Python's json.dumps(indent=2, sort_keys=True) also produces).
#include "ai_hosts/claude_desktop.h"

#include <string>

#include <gtest/gtest.h>

#include "ai_hosts/host_fixture.h"
#include "ai_hosts/host_json.h"
#include "ai_skill/skill.h"

namespace tamberlyn::ai_hosts {
namespace {

using test::files_in;
using test::python_check;
using test::read_text;
using test::refused_with;
using test::succeeded;
using test::write_text;

std::string replace_all(std::string text, std::string_view from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class ClaudeDesktopTest : public test::HostTest {
 public:
  void SetUp() override {
    HostTest::SetUp();
    std::filesystem::create_directories(folder());
  }
  std::filesystem::path folder() const { return home() / ".config" / "Claude"; }
  std::filesystem::path config() const { return folder() / "claude_desktop_config.json"; }
  std::vector<std::filesystem::path> backups() const {
    return files_in(folder() / ".tamberlyn-mcp-backups");
  }
  std::string fixture(const char* name) const {
    return read_text(std::filesystem::path(TAMBERLYN_FIXTURES_DIR) / "ai_hosts" / name);
  }
};

TEST_F(ClaudeDesktopTest, HandMadeConfigKeepsItsServersInTheFixedFormat) {
  const std::string input = fixture("claude_desktop_input.json");
  write_text(config(), input, 0644);
  ASSERT_TRUE(succeeded(register_claude_desktop(id_)));

  const std::string expected = replace_all(
      replace_all(fixture("claude_desktop_expected.json"), "@BRIDGE@", bridge().string()), "@ID@",
      id_.to_string());
  EXPECT_EQ(read_text(config()), expected);
  EXPECT_EQ(test::mode_of(config()), 0644) << "an existing file keeps its mode";
  ASSERT_EQ(backups().size(), 1u);
  EXPECT_EQ(read_text(backups()[0]), input);
  EXPECT_EQ(read_text(home() / ".claude" / "skills" / "tmbl" / "SKILL.md"),
            ai_skill::tmbl_skill_text());

  // Registered already: not written again.
  ASSERT_TRUE(succeeded(register_claude_desktop(id_)));
  EXPECT_EQ(backups().size(), 1u);

  ASSERT_TRUE(succeeded(remove_claude_desktop_registration(id_)));
  const std::filesystem::path original = tmp() / "input.json";
  write_text(original, input);
  EXPECT_EQ(python_check(config(), "assert json.load(open(path)) == json.load(open('" +
                                       original.string() + "'))"),
            "ok");
  EXPECT_EQ(backups().size(), 2u);
}

TEST_F(ClaudeDesktopTest, NewFileIsPrivateAndNamedAfterTheOthers) {
  ASSERT_TRUE(succeeded(register_claude_desktop(id_)));
  EXPECT_EQ(test::mode_of(config()), 0600);
  EXPECT_TRUE(backups().empty());
  ASSERT_TRUE(succeeded(register_claude_desktop(other_id_)));
  EXPECT_EQ(python_check(config(), "s = json.load(open(path))['mcpServers']\n"
                                   "assert sorted(s) == ['Tamberlyn', 'Tamberlyn-2'], s\n"
                                   "assert s['Tamberlyn-2']['args'][2] == '" +
                                       other_id_.to_string() + "'"),
            "ok");
  // The last entry removed, the servers object stays, empty.
  ASSERT_TRUE(succeeded(remove_claude_desktop_registration(id_)));
  ASSERT_TRUE(succeeded(remove_claude_desktop_registration(other_id_)));
  EXPECT_EQ(read_text(config()), "{\n  \"mcpServers\": {}\n}");
}

TEST_F(ClaudeDesktopTest, FileChangedBetweenReadAndWriteIsNotOverwritten) {
  write_text(config(), "{\"mcpServers\": {}}");
  const std::string edited = "{\"mcpServers\": {}, \"theirs\": 1}";
  HostOptions options;
  options.before_unchanged_check = [&] { write_text(config(), edited); };
  EXPECT_TRUE(refused_with(register_claude_desktop(id_, options), kClaudeDesktopConfigMessage));
  EXPECT_EQ(read_text(config()), edited);
  for (const auto& file : files_in(folder())) {
    EXPECT_FALSE(file.filename().string().ends_with(".tmp")) << file;
  }
}

TEST_F(ClaudeDesktopTest, MissingFolderAndUnreadableFiles) {
  std::filesystem::remove_all(folder());
  EXPECT_TRUE(refused_with(register_claude_desktop(id_), kClaudeDesktopFolderMessage));
  EXPECT_TRUE(succeeded(remove_claude_desktop_registration(id_)));
  EXPECT_FALSE(std::filesystem::exists(folder()));

  // XDG_CONFIG_HOME moves the folder.
  const std::filesystem::path xdg = tmp() / "xdg";
  std::filesystem::create_directories(xdg / "Claude");
  env().set("XDG_CONFIG_HOME", xdg.string());
  ASSERT_TRUE(succeeded(register_claude_desktop(id_)));
  EXPECT_TRUE(std::filesystem::exists(xdg / "Claude" / "claude_desktop_config.json"));

  for (const char* text : {"{", "[1]", "{\"mcpServers\": 1}"}) {
    write_text(xdg / "Claude" / "claude_desktop_config.json", text);
    EXPECT_TRUE(refused_with(register_claude_desktop(id_), kClaudeDesktopConfigMessage)) << text;
    EXPECT_TRUE(refused_with(remove_claude_desktop_registration(id_), kClaudeDesktopConfigMessage))
        << text;
    EXPECT_EQ(read_text(xdg / "Claude" / "claude_desktop_config.json"), text);
  }
}

TEST(PrettyJson, TwoSpacesSortedNoFinalLineBreak) {
  auto value = json::parse(std::string_view(
      "{\"b\":[],\"a\":{\"y\":\"\\u0001\\\"\",\"x\":[1,-2,0.5,{}]},\"c\":\"한\"}"));
  ASSERT_TRUE(value);
  EXPECT_EQ(std::string(write_pretty_json(*value).c_str()),
            "{\n"
            "  \"a\": {\n"
            "    \"x\": [\n"
            "      1,\n"
            "      -2,\n"
            "      0.5,\n"
            "      {}\n"
            "    ],\n"
            "    \"y\": \"\\u0001\\\"\"\n"
            "  },\n"
            "  \"b\": [],\n"
            "  \"c\": \"한\"\n"
            "}");
}

}  // namespace
}  // namespace tamberlyn::ai_hosts
