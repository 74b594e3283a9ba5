// The skill file: where it lands for each host, that it is rewritten only when its content
// differs (an edited copy kept aside), written through a link on the way only where no one else
// could change it (never through SKILL.md as a link), and that the old `tamberlyn` skill is moved
// out of the hosts' sight.
#include "ai_skill/skill.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ai_bridge_install/installer.h"
#include "common/uuid.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tamberlyn::ai_skill {
namespace {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    out.push_back(entry.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool refused(const std::expected<std::filesystem::path, vault::VaultError>& result) {
  return !result && result.error().detail() == kSkillInstallMessage;
}

class SkillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(home());
    env_.set("HOME", home().string());
    env_.unset("CLAUDE_CONFIG_DIR");
  }

  std::filesystem::path home() const { return tmp_.path() / "home"; }
  std::filesystem::path claude_skill() const {
    return home() / ".claude" / "skills" / "tmbl" / "SKILL.md";
  }

  test::TempDir tmp_;
  test::ScopedEnv env_;
};

TEST_F(SkillTest, TextBeginsWithItsFrontMatter) {
  const std::string_view text = tmbl_skill_text();
  EXPECT_TRUE(text.starts_with(
      "---\nname: tmbl\ndescription: \"Use Tamberlyn whenever a build, deployment, test, or "
      "configuration needs an API key, token, password, or other secret. Use the value without "
      "reading it; never ask the user to paste it or search files for it. Also invoke with /tmbl "
      "or $tmbl.\"\n---\n\n# Tamberlyn: use secrets without reading them\n"));
  for (std::string_view part :
       {"## Choose the operation", "## Workflow", "## Boundaries", "## What the guarantee covers",
        "## Optional project tools", "{{tmbl}}", "tamberlyn_status", "tamberlyn_fields",
        "tamberlyn_send", "tamberlyn_run", "tamberlyn_result", "tamberlyn_stop",
        "tamberlyn_shared_fields", "tamberlyn_read_shared_field", "tamberlyn_projects",
        "tamberlyn_project"}) {
    EXPECT_NE(text.find(part), std::string_view::npos) << part;
  }
}

// The skill says what this platform does: no SSH agent carrier (it fails after the approval),
// no WSL and no Windows programs; SSH keys go through the file carrier.
TEST_F(SkillTest, TextOffersNothingThisPlatformRefuses) {
  const std::string_view text = tmbl_skill_text();
  for (std::string_view offer : {"carrier `\"agent\"` with", "signs through the agent socket",
                                 "On Windows", "inside WSL the program", ".exe"}) {
    EXPECT_EQ(text.find(offer), std::string_view::npos) << offer;
  }
  const auto ssh = text.find("**SSH keys**");
  ASSERT_NE(ssh, std::string_view::npos);
  EXPECT_NE(text.substr(ssh, text.find("\n- ", ssh) - ssh).find("carrier `\"file\"`"),
            std::string_view::npos);
}

TEST_F(SkillTest, EachHostKindHasItsPlace) {
  const std::filesystem::path config_dir = tmp_.path() / "claude-config";
  env_.set("CLAUDE_CONFIG_DIR", config_dir.string());
  struct Row {
    const char* kind;
    std::filesystem::path file;
  };
  const Row rows[] = {
      {"claude_code", config_dir / "skills" / "tmbl" / "SKILL.md"},
      {"claude_desktop", claude_skill()},
      {"codex", home() / ".agents" / "skills" / "tmbl" / "SKILL.md"},
      {"grok", home() / ".agents" / "skills" / "tmbl" / "SKILL.md"},
  };
  for (const Row& row : rows) {
    auto installed = install_tmbl_skill(row.kind);
    ASSERT_TRUE(installed) << row.kind << ": " << vault::debug_vault_error(installed.error());
    EXPECT_EQ(*installed, row.file) << row.kind;
    EXPECT_EQ(read_text(row.file), tmbl_skill_text()) << row.kind;
    struct ::stat st {};
    ASSERT_EQ(::stat(row.file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << row.kind;
  }

  for (const char* bad : {"", "relative/claude"}) {
    env_.set("CLAUDE_CONFIG_DIR", bad);
    EXPECT_TRUE(refused(install_tmbl_skill("claude_code"))) << "'" << bad << "'";
  }
  env_.unset("CLAUDE_CONFIG_DIR");
  auto installed = install_tmbl_skill("claude_code");
  ASSERT_TRUE(installed);
  EXPECT_EQ(*installed, claude_skill());
}

TEST_F(SkillTest, RewrittenOnlyWhenItsContentDiffers) {
  ASSERT_TRUE(install_tmbl_skill("claude_desktop"));
  ASSERT_TRUE(install_tmbl_skill("claude_desktop"));
  EXPECT_EQ(names_in(claude_skill().parent_path()), std::vector<std::string>{"SKILL.md"});

  write_text(claude_skill(), "my own notes\n");
  ASSERT_TRUE(install_tmbl_skill("claude_desktop"));
  EXPECT_EQ(read_text(claude_skill()), tmbl_skill_text());
  const auto names = names_in(claude_skill().parent_path());
  ASSERT_EQ(names.size(), 2u);
  ASSERT_TRUE(names[1].starts_with("SKILL.md.")) << names[1];
  EXPECT_TRUE(Uuid::parse(names[1].substr(9))) << names[1];
  EXPECT_EQ(read_text(claude_skill().parent_path() / names[1]), "my own notes\n");
}

TEST_F(SkillTest, WrittenThroughALinkOnlyWhereNoOneElseCanChangeIt) {
  const std::filesystem::path elsewhere = tmp_.path() / "elsewhere";
  const std::filesystem::path open = tmp_.path() / "open";
  struct Row {
    const char* what;
    std::filesystem::path link;  // made a link to `elsewhere` (or to a file in it)
    bool to_file;
    std::optional<std::filesystem::path> written;  // none: refused
  };
  const Row rows[] = {
      {"the .claude folder", home() / ".claude", false, elsewhere / "skills" / "tmbl" / "SKILL.md"},
      {"the skills folder", home() / ".claude" / "skills", false, elsewhere / "tmbl" / "SKILL.md"},
      // The skill's own folder and file are never links.
      {"the tmbl folder", home() / ".claude" / "skills" / "tmbl", false, std::nullopt},
      {"SKILL.md itself", claude_skill(), true, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::filesystem::remove_all(home() / ".claude");
    std::filesystem::remove_all(elsewhere);
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directories(row.link.parent_path());
    if (row.to_file) {
      write_text(elsewhere / "target.md", "theirs");
      std::filesystem::create_symlink(elsewhere / "target.md", row.link);
    } else {
      std::filesystem::create_directory_symlink(elsewhere, row.link);
    }
    auto installed = install_tmbl_skill("claude_desktop");
    if (row.written) {
      ASSERT_TRUE(installed) << vault::debug_vault_error(installed.error());
      EXPECT_EQ(*installed, *row.written);
      EXPECT_EQ(read_text(*row.written), tmbl_skill_text());
    } else {
      EXPECT_TRUE(refused(installed));
      EXPECT_EQ(names_in(elsewhere),
                row.to_file ? std::vector<std::string>{"target.md"} : std::vector<std::string>{});
      if (row.to_file) {
        EXPECT_EQ(read_text(elsewhere / "target.md"), "theirs");
      }
    }
  }
  // A link into a folder others may write: refused, naming it, and nothing written there.
  std::filesystem::remove_all(home() / ".claude");
  std::filesystem::create_directories(open);
  std::filesystem::permissions(open, std::filesystem::perms::all);
  std::filesystem::create_directory_symlink(open, home() / ".claude");
  auto untrusted = install_tmbl_skill("claude_desktop");
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().detail(),
            std::string(ai_bridge_install::kUntrustedPathMessage) + ": " + open.string());
  EXPECT_TRUE(std::filesystem::is_empty(open));
  // A file where a folder belongs.
  std::filesystem::remove_all(home() / ".claude");
  write_text(home() / ".claude", "not a folder");
  EXPECT_TRUE(refused(install_tmbl_skill("claude_desktop")));
}

TEST_F(SkillTest, TheOldSkillIsRetired) {
  const std::filesystem::path skills = home() / ".agents" / "skills";
  write_text(skills / "tamberlyn" / "SKILL.md", "old skill");
  write_text(skills / "tamberlyn" / "notes.txt", "kept");
  ASSERT_TRUE(install_tmbl_skill("codex"));
  EXPECT_EQ(names_in(skills), std::vector<std::string>{"tmbl"});
  const auto retired = names_in(home() / ".agents" / ".tamberlyn-skill-backups");
  ASSERT_EQ(retired.size(), 1u);
  ASSERT_TRUE(retired[0].starts_with("tamberlyn-")) << retired[0];
  const std::string id = retired[0].substr(10);
  ASSERT_TRUE(Uuid::parse(id)) << retired[0];
  const std::filesystem::path moved = home() / ".agents" / ".tamberlyn-skill-backups" / retired[0];
  EXPECT_EQ(names_in(moved), (std::vector<std::string>{"SKILL.md." + id, "notes.txt"}));
  EXPECT_EQ(read_text(moved / ("SKILL.md." + id)), "old skill");

  // An old folder that is a link is not followed.
  std::filesystem::create_directories(tmp_.path() / "linked");
  write_text(tmp_.path() / "linked" / "SKILL.md", "x");
  std::filesystem::create_directory_symlink(tmp_.path() / "linked", skills / "tamberlyn");
  EXPECT_TRUE(refused(install_tmbl_skill("codex")));
  EXPECT_EQ(names_in(tmp_.path() / "linked"), std::vector<std::string>{"SKILL.md"});
}

TEST_F(SkillTest, RefreshInstallsOncePerDistinctHost) {
  // ~/.claude linked to a folder others may write makes both Claude kinds fail: one deferred
  // line per distinct host.
  std::filesystem::create_directories(tmp_.path() / "elsewhere");
  std::filesystem::permissions(tmp_.path() / "elsewhere", std::filesystem::perms::all);
  std::filesystem::create_directory_symlink(tmp_.path() / "elsewhere", home() / ".claude");
  const std::vector<vault::AiHost> hosts{
      {"claude_code", "linux"},    {"claude_code", "linux"}, {"claude_desktop", "linux"},
      {"codex", "linux"},          {"codex", "wsl:Ubuntu"},  {"grok", "linux"},
      {"chatgpt_tunnel", "chatgpt"},
  };
  ::testing::internal::CaptureStderr();
  refresh_skills_for_hosts(hosts);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, std::string(kSkillRefreshDeferredLine) + std::string(kSkillRefreshDeferredLine));
  EXPECT_EQ(read_text(home() / ".agents" / "skills" / "tmbl" / "SKILL.md"), tmbl_skill_text());
  EXPECT_TRUE(std::filesystem::is_empty(tmp_.path() / "elsewhere"));
}

TEST_F(SkillTest, RefreshThreadRuns) {
  ASSERT_TRUE(spawn_skill_refresh({{"codex", "linux"}}));
  const std::filesystem::path file = home() / ".agents" / "skills" / "tmbl" / "SKILL.md";
  for (int i = 0; i < 500 && read_text(file) != tmbl_skill_text(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(read_text(file), tmbl_skill_text());
}

}  // namespace
}  // namespace tamberlyn::ai_skill
