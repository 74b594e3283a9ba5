#include "platform/launch_at_login.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "common/test_helpers.h"
#include "support/temp_dir.h"

namespace tamberlyn::platform {
namespace {

using test::TempDir;

void touch(const std::filesystem::path& path, const std::string& text = "") {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

TEST(LaunchAtLogin, AutostartFolderRule) {
  struct Case {
    const char* name;
    std::optional<std::string> xdg_config_home;
    std::optional<std::string> home;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"xdg absolute", "/cfg", "/home/u", "/cfg/autostart"},
      {"xdg relative is ignored", "cfg", "/home/u", "/home/u/.config/autostart"},
      {"xdg empty is ignored", "", "/home/u", "/home/u/.config/autostart"},
      {"no xdg", std::nullopt, "/home/u", "/home/u/.config/autostart"},
      {"no home", std::nullopt, std::nullopt, std::nullopt},
      {"relative home", std::nullopt, "home/u", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto dir = autostart_directory(ConfigEnvironment{c.xdg_config_home, c.home});
    ASSERT_EQ(dir.has_value(), c.expected.has_value());
    if (dir) {
      EXPECT_EQ(dir->string(), *c.expected);
    }
  }
}

// The entry as the desktop's own reader (GLib's desktop-entry parser and shell-style argument
// splitting) sees it: the program and the argument come back exactly, whatever the path holds.
TEST(LaunchAtLogin, EntryStartsTheProgramAsTheDesktopReadsIt) {
  TempDir home;
  const auto dir = home.path() / ".config" / "autostart";
  const auto program = home.path() / "odd \"dir\" $HOME `x` back\\slash" / "tamberlyn";
  // GLib drops an entry whose program does not exist.
  touch(program, "#!/bin/sh\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  XdgAutostart autostart(dir, program, "--autostart");

  ASSERT_EQ(autostart.is_enabled(), false);  // no folder yet
  ASSERT_TRUE(autostart.enable());
  EXPECT_EQ(autostart.is_enabled(), true);
  const auto entry = dir / std::string(kAutostartEntryName);
  struct ::stat st{};
  ASSERT_EQ(::stat(entry.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const std::string script =
      "import sys, gi\n"
      "gi.require_version('Gio', '2.0')\n"
      "from gi.repository import Gio, GLib\n"
      "info = Gio.DesktopAppInfo.new_from_filename(sys.argv[1])\n"
      "ok, argv = GLib.shell_parse_argv(info.get_commandline())\n"
      "sys.stdout.write('\\n'.join(argv))\n";
  auto peer = test::run_child({test::python_path(), "-c", script, entry.string()}, "");
  ASSERT_EQ(peer.exit_code, 0) << peer.out;
  EXPECT_EQ(peer.out, program.string() + "\n--autostart");

  ASSERT_TRUE(autostart.disable());
  EXPECT_EQ(autostart.is_enabled(), false);
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_TRUE(autostart.disable());  // nothing to remove is fine
}

TEST(LaunchAtLogin, HiddenOrForeignEntries) {
  TempDir home;
  const auto dir = home.path() / "autostart";
  const auto entry = dir / std::string(kAutostartEntryName);
  XdgAutostart autostart(dir, "/usr/bin/tamberlyn", "--autostart");

  touch(entry, "[Desktop Entry]\nType=Application\nExec=tamberlyn\nHidden=true\n");
  EXPECT_EQ(autostart.is_enabled(), false);
  touch(entry, "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\r\n");
  EXPECT_EQ(autostart.is_enabled(), false);
  // Enabling replaces whatever was there with our own entry.
  ASSERT_TRUE(autostart.enable());
  EXPECT_EQ(autostart.is_enabled(), true);

  // A link in place of the entry is not read through.
  std::filesystem::remove(entry);
  touch(home.path() / "elsewhere", "[Desktop Entry]\n");
  std::filesystem::create_symlink(home.path() / "elsewhere", entry);
  EXPECT_FALSE(autostart.is_enabled());

  // A field-code sign is doubled, so a launch does not expand it.
  EXPECT_NE(autostart_entry_text("/opt/100%/tamberlyn", "--autostart")
                .find("Exec=\"/opt/100%%/tamberlyn\" --autostart\n"),
            std::string::npos);
  // A program path that no desktop file can hold.
  XdgAutostart broken(dir, "/opt/new\nline/tamberlyn", "--autostart");
  EXPECT_FALSE(broken.enable());
}

TEST(LaunchAtLogin, InstalledPlace) {
  TempDir prefix;
  const auto program = prefix.path() / "bin" / "tamberlyn";
  touch(program);
  EXPECT_FALSE(is_installed_in_applications(program));  // no desktop entry beside it
  touch(prefix.path() / "share" / "applications" / "com.wendrop.tamberlyn.desktop");
  EXPECT_TRUE(is_installed_in_applications(program));
  EXPECT_FALSE(is_installed_in_applications(prefix.path() / "bin" / "tamberlyn-dev"));
  EXPECT_FALSE(is_installed_in_applications(prefix.path() / "build" / "tamberlyn"));
  // A test program never runs from an installed place.
  EXPECT_FALSE(is_installed_in_applications());
}

}  // namespace
}  // namespace tamberlyn::platform
