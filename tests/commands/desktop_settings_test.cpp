// The desktop section of the settings page through the dispatcher: the preferences object,
// launch at login on a real autostart folder, and device unlock, which this platform never
// offers.
#include "app/core/desktop_settings.h"

#include <filesystem>
#include <fstream>

#include "chatgpt_tunnel/release.h"
#include "commands/vault_commands_fixture.h"
#include "platform/launch_at_login.h"

namespace tamberlyn::commands {
namespace {

using namespace test;

class DesktopSettingsTest : public VaultCommandsTest {
 protected:
  // The application started again as the installed program, with its session watch running.
  void run_installed() {
    fixture_.installed = true;
    fixture_.restart();
    fixture_.state().session_watch_active.store(true);
  }

  std::string preferences_text() {
    CommandReply reply = invoke("desktop_preferences");
    EXPECT_TRUE(reply) << reply.error();
    return reply ? std::string(reply->data(), reply->size()) : std::string();
  }

  // What the build pins: the fixture's tunnel environment is the program's own.
  static std::string chatgpt_available() {
    return std::string(R"("chatgpt_available":)") +
           (chatgpt_tunnel::built_in_tunnel_release().available() ? "true," : "false,");
  }

  std::filesystem::path entry() const {
    return fixture_.autostart_dir() / std::string(platform::kAutostartEntryName);
  }
};

TEST_F(DesktopSettingsTest, PreferencesWhileLockedRecordNoActivity) {
  initialize();
  ok("lock_vault");
  EXPECT_EQ(preferences_text(), R"({"autostart":false,)" + chatgpt_available() +
                                    R"("device_unlock":false,"device_unlock_available":false,)"
                                    R"("installed":false})");
  with_vault([](vault::VaultManager& manager) { EXPECT_FALSE(manager.last_activity_at); });
  EXPECT_EQ(error_code(refused("set_autostart", R"({"enabled":false,"dryRun":false})")), "locked");
}

TEST_F(DesktopSettingsTest, AutostartNeedsTheInstalledProgramOnlyToTurnOn) {
  initialize();
  EXPECT_EQ(refused("set_autostart", R"({"enabled":true,"dryRun":false})"),
            kAutostartNotInstalledText);
  EXPECT_EQ(refused("set_autostart", R"({"enabled":true,"dryRun":true})"),
            kAutostartNotInstalledText);
  EXPECT_FALSE(std::filesystem::exists(entry()));
  // Turning it off works from anywhere and removes an entry left behind.
  std::filesystem::create_directories(fixture_.autostart_dir());
  ASSERT_TRUE(platform::XdgAutostart(fixture_.autostart_dir(), "/x/bin/tamberlyn", "--autostart")
                  .enable());
  EXPECT_TRUE(ok("set_autostart", R"({"enabled":false,"dryRun":false})").is_null());
  EXPECT_FALSE(std::filesystem::exists(entry()));
}

TEST_F(DesktopSettingsTest, AutostartOnAndOffWhenInstalled) {
  initialize();
  run_installed();
  ok("unlock_vault", password_args(kStrongPassword));
  EXPECT_TRUE(ok("set_autostart", R"({"enabled":true,"dryRun":true})").is_null());
  EXPECT_FALSE(std::filesystem::exists(entry()));

  EXPECT_TRUE(ok("set_autostart", R"({"enabled":true,"dryRun":false})").is_null());
  EXPECT_TRUE(std::filesystem::is_regular_file(entry()));
  EXPECT_EQ(preferences_text(), R"({"autostart":true,)" + chatgpt_available() +
                                    R"("device_unlock":false,"device_unlock_available":false,)"
                                    R"("installed":true})");

  EXPECT_TRUE(ok("set_autostart", R"({"enabled":false,"dryRun":false})").is_null());
  EXPECT_FALSE(std::filesystem::exists(entry()));
  EXPECT_EQ(ok("desktop_preferences")["autostart"], false);
}

TEST_F(DesktopSettingsTest, AutostartFolderThatCannotBeWritten) {
  initialize();
  run_installed();
  ok("unlock_vault", password_args(kStrongPassword));
  // A file where the folder should be: neither the change nor the check can succeed.
  std::filesystem::create_directories(fixture_.autostart_dir().parent_path());
  std::ofstream(fixture_.autostart_dir()) << "x";
  EXPECT_EQ(refused("set_autostart", R"({"enabled":true,"dryRun":false})"),
            kAutostartChangeFailedText);
  EXPECT_EQ(refused("desktop_preferences"), kAutostartCheckFailedText);
}

TEST_F(DesktopSettingsTest, DeviceUnlockIsNeverOffered) {
  initialize();
  // Outside the installed program, enabling stops before the vault is looked at.
  EXPECT_EQ(refused("set_device_unlock", R"({"enabled":true,"password":"wrong","dryRun":true})"),
            kDeviceUnlockNeedsWatchText);

  run_installed();
  ok("unlock_vault", password_args(kStrongPassword));
  // A dry run does not examine the password.
  EXPECT_TRUE(
      ok("set_device_unlock", R"({"enabled":true,"password":"wrong","dryRun":true})").is_null());
  const std::string refusal = refused(
      "set_device_unlock", "{\"enabled\":true,\"password\":" + json_text(kStrongPassword) +
                               ",\"dryRun\":false}");
  EXPECT_EQ(error_code(refusal), "invalid-request");
  EXPECT_EQ(error_message(refusal), invalid_input_message(kDeviceUnlockUnavailableText));
  // Turning it off needs no password and leaves nothing in the keychain.
  EXPECT_TRUE(
      ok("set_device_unlock", R"({"enabled":false,"password":"","dryRun":false})").is_null());
  EXPECT_EQ(ok("desktop_preferences")["device_unlock"], false);
  // A wrong password is never tried, so it counts nothing toward the unlock throttle.
  for (int i = 0; i < 6; ++i) {
    refused("set_device_unlock", R"({"enabled":true,"password":"wrong","dryRun":false})");
  }
  ok("lock_vault");
  ok("unlock_vault", password_args(kStrongPassword));
}

}  // namespace
}  // namespace tamberlyn::commands
