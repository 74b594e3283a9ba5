#include "platform/data_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tamberlyn::platform {
namespace {

struct DirsCase {
  const char* name;
  std::optional<std::string> xdg_data_home;
  std::optional<std::string> home;
  std::optional<std::string> expected;  // the application data folder
};

TEST(DataDirs, ApplicationFolderRule) {
  const DirsCase cases[] = {
      {"xdg absolute", "/data/xdg", "/home/u", "/data/xdg/com.wendrop.tamberlyn"},
      {"xdg relative is ignored", "rel/xdg", "/home/u",
       "/home/u/.local/share/com.wendrop.tamberlyn"},
      {"xdg empty is ignored", "", "/home/u", "/home/u/.local/share/com.wendrop.tamberlyn"},
      {"no xdg", std::nullopt, "/home/u", "/home/u/.local/share/com.wendrop.tamberlyn"},
      {"xdg without home", "/data/xdg", std::nullopt, "/data/xdg/com.wendrop.tamberlyn"},
      {"no home", std::nullopt, std::nullopt, std::nullopt},
      {"relative home", std::nullopt, "home/u", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DirsEnvironment env{c.xdg_data_home, c.home};
    auto app = application_data_directory(env);
    ASSERT_EQ(app.has_value(), c.expected.has_value());
    if (!app) continue;
    EXPECT_EQ(app->string(), *c.expected);
    EXPECT_EQ(vault_directory(env)->string(), *c.expected + "/vault");
    EXPECT_EQ(runtime_directory(env)->string(), *c.expected + "/runtime");
  }
}

TEST(DataDirs, ProjectDirsNameTheSameFolder) {
  DirsEnvironment env{"/data/xdg", "/home/u"};
  auto dirs = resolve_project_dirs(env);
  ASSERT_TRUE(dirs.has_value());
  const std::filesystem::path app = "/data/xdg/com.wendrop.tamberlyn";
  EXPECT_EQ(dirs->data_dir, app);
  EXPECT_EQ(dirs->data_local_dir, app);
  EXPECT_EQ(dirs->config_dir, app);
  EXPECT_EQ(dirs->cache_dir, app);
  EXPECT_EQ(dirs->preference_dir, app);
  EXPECT_FALSE(dirs->runtime_dir.has_value());
  // The broker's runtime folder, formed from the project directories, is the same one.
  EXPECT_EQ(dirs->data_local_dir / "runtime", *runtime_directory(env));

  EXPECT_FALSE(resolve_project_dirs(DirsEnvironment{"/data/xdg", std::nullopt}).has_value());
}

// A process started with HOME and little else reaches the folder a full session reaches.
TEST(DataDirs, ProcessEnvironmentWithOnlyHome) {
  std::optional<std::string> saved_home, saved_xdg;
  if (const char* v = std::getenv("HOME")) saved_home = v;
  if (const char* v = std::getenv("XDG_DATA_HOME")) saved_xdg = v;

  setenv("HOME", "/home/someone", 1);
  unsetenv("XDG_DATA_HOME");
  auto only_home = application_data_directory();
  setenv("XDG_DATA_HOME", "/home/someone/.local/share", 1);
  auto full = application_data_directory();
  // Without HOME the password database names the home directory.
  unsetenv("HOME");
  unsetenv("XDG_DATA_HOME");
  auto from_passwd = DirsEnvironment::from_process().home;

  if (saved_home) setenv("HOME", saved_home->c_str(), 1);
  if (saved_xdg) {
    setenv("XDG_DATA_HOME", saved_xdg->c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }

  ASSERT_TRUE(only_home.has_value());
  EXPECT_EQ(only_home->string(), "/home/someone/.local/share/com.wendrop.tamberlyn");
  EXPECT_EQ(full, only_home);
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    EXPECT_EQ(from_passwd, std::optional<std::string>(pw->pw_dir));
  }
}

}  // namespace
}  // namespace tamberlyn::platform
