// The update commands through the dispatcher, the install task's frame and lock steps with the
// restart left to a recording hook, and the start-up task's staged-update branch.
#include <gtest/gtest.h>

#include "app/core/dispatch.h"
#include "app/core/frame.h"
#include "app/core/startup.h"
#include "app/core/update_commands.h"
#include "commands/app_fixture.h"
#include "updater/release_fixture.h"

namespace tamberlyn::test {
namespace {

using updater_test::InstallFixture;
namespace fsys = std::filesystem;

class UpdateCommands : public ::testing::Test {
 protected:
  AppFixture fixture;
  InstallFixture install;
  std::atomic<int> restarts{0};

  // Setup over the install fixture's updater; the start-up task runs only when a test calls it.
  void start(bool with_updater_settings = true) {
    AppServices s = fixture.services();
    if (with_updater_settings) {
      const updater::UpdaterSettings settings = install.settings();
      s.load_updater_preferences = [settings](const std::optional<std::filesystem::path>& dir) {
        return updater::load_updater_preferences(dir, settings);
      };
    }
    s.run_startup_update_task = nullptr;
    auto started = fixture.setup(std::move(s));
    ASSERT_TRUE(started) << started.error();
    fixture.host().drain();
    fixture.log().clear();
    fixture.state().restart_after_update = [this](const AppHandle&) { ++restarts; };
  }
  fsys::path updates() const { return fixture.data_dir() / "updates"; }
  // The start-up task starts the automatic checks; these tests keep them from running one.
  void no_automatic_checks() { (*fixture.state().updater->preferences.lock())->automatic = false; }
  void stage(std::string_view archive, std::string_view version = "0.1.55") {
    updater_test::write_text(updates() / "pending.bin", archive);
    updater_test::write_text(updates() / "pending.json",
                             install.keys.signed_manifest(version, archive));
  }
  CommandReply call(std::string_view name, std::string_view args_json = "{}") {
    auto args = json::parse(args_json);
    auto reply = invoke_command(fixture.app(), name, std::move(*args));
    if (!reply) return std::unexpected(std::string("no such command"));
    return std::move(*reply);
  }
  static std::string text(const CommandReply& reply) {
    return reply ? std::string(reply->data(), reply->size()) : "error: " + reply.error();
  }
};

TEST_F(UpdateCommands, StatusAndAutomaticSwitchThroughTheDispatcher) {
  start();
  EXPECT_EQ(text(call("update_status")),
            R"({"available":true,"current_version":"0.1.54","version":null,"state":"idle",)"
            R"("automatic":true})");
  EXPECT_EQ(text(call("set_automatic_updates", R"({"enabled":false})")), "null");
  EXPECT_EQ(updater_test::python_json_file(updates() / "preferences.json")["automatic"], false);
  EXPECT_EQ(text(call("update_status")),
            R"({"available":true,"current_version":"0.1.54","version":null,"state":"idle",)"
            R"("automatic":false})");
  // The site of the test settings does not answer: the check fails with the generic text.
  EXPECT_EQ(text(call("check_for_updates")), "error: " + std::string(updater::kGenericFailureText));
  EXPECT_EQ(text(call("update_status")).find(R"("state":"error")") != std::string::npos, true);
  // Not refused while quitting: they take no vault lock.
  fixture.state().quitting.store(true);
  EXPECT_TRUE(call("update_status"));
  fixture.state().quitting.store(false);
}

TEST_F(UpdateCommands, TheBuiltInTrustReportsUnavailable) {
  start(false);
  EXPECT_EQ(text(call("update_status")),
            R"({"available":false,"current_version":"0.1.54","version":null,)"
            R"("state":"unavailable","automatic":true})");
  EXPECT_EQ(text(call("check_for_updates")),
            "error: " + std::string(updater::kTrustNotReadyText));
}

TEST_F(UpdateCommands, WithoutAnUpdaterEveryCommandSaysSo) {
  updater_test::write_text(fixture.data_dir() / "updates" / "preferences.json",
                           R"({"automatic":true,"unknown":1})");
  start();
  ASSERT_EQ(fixture.state().updater, nullptr);
  const std::string off = "error: " + std::string(updater::kNoUpdaterText);
  EXPECT_EQ(text(call("update_status")), off);
  EXPECT_EQ(text(call("check_for_updates")), off);
  EXPECT_EQ(text(call("set_automatic_updates", R"({"enabled":true})")), off);
  EXPECT_EQ(text(call("apply_app_update", R"({"dryRun":true})")), off);
}

TEST_F(UpdateCommands, DryRunsAndALockedVault) {
  start();
  fixture.create_vault();
  EXPECT_NE(text(call("apply_app_update", R"({"dryRun":true})")).find(R"("code":"locked")"),
            std::string::npos);
  EXPECT_NE(text(call("apply_app_update", R"({"dryRun":false})")).find(R"("code":"locked")"),
            std::string::npos);
  fixture.unlock();
  EXPECT_EQ(text(call("apply_app_update", R"({"dryRun":true})")),
            R"({"updated":false,"version":"0.1.54"})");
  EXPECT_EQ(text(call("apply_app_update", R"({"dryRun":false})")),
            R"({"updated":false,"version":"0.1.54"})");
  EXPECT_FALSE(fixture.locked());
  stage(updater_test::make_release_archive(install.keys, updater_test::good_release_entries()));
  EXPECT_EQ(text(call("apply_app_update", R"({"dryRun":true})")),
            R"({"updated":false,"version":"0.1.55"})");
  EXPECT_FALSE(fixture.locked());
  EXPECT_EQ(updater_test::read_text(install.program()), "#!/bin/sh\necho 0.1.54\n");
  EXPECT_EQ(text(call("apply_app_update", R"({"dryRun":"yes"})")).rfind("error: ", 0), 0u);
}

TEST_F(UpdateCommands, ARealInstallLocksStopsAiWorkAndRestarts) {
  start();
  fixture.create_vault();
  fixture.unlock();
  stage(updater_test::make_release_archive(install.keys, updater_test::good_release_entries()));
  // Through the dispatcher as the page calls it: the application ends, and the call is never
  // answered.
  std::atomic<int> answers{0};
  ASSERT_TRUE(dispatch_command(fixture.app(), "apply_app_update",
                               *json::parse(R"({"dryRun":false})"),
                               [&](InvokeResponse) { ++answers; }));
  fixture.host().drain();
  EXPECT_EQ(answers.load(), 0);
  EXPECT_EQ(restarts.load(), 1);
  EXPECT_TRUE(fixture.locked());
  EXPECT_TRUE(fixture.state().quitting.load());
  EXPECT_EQ(fixture.log().count("relay:stop-all"), 1u);
  EXPECT_EQ(test::run_child({install.program().string()}, "").out, "0.1.55\n");
  EXPECT_EQ(text(call("apply_app_update", R"({"dryRun":true})")),
            "error: " + std::string(commands::kQuittingText));
}

TEST_F(UpdateCommands, AFailedInstallLeavesTheVaultLockedAndTheAppRunning) {
  start();
  fixture.create_vault();
  fixture.unlock();
  auto entries = updater_test::good_release_entries();
  entries[2].text = "#!/bin/sh\nexit 1\n";
  const std::string archive = updater_test::make_release_archive(install.keys, entries);
  stage(archive);
  EXPECT_EQ(text(call("apply_app_update", R"({"dryRun":false})")),
            "error: " + std::string(kUpdateApplyFailedText));
  EXPECT_EQ(restarts.load(), 0);
  EXPECT_TRUE(fixture.locked());
  EXPECT_FALSE(fixture.state().quitting.load());
  EXPECT_EQ(updater_test::read_text(install.program()), "#!/bin/sh\necho 0.1.54\n");
  EXPECT_EQ(updater_test::python_json_file(updates() / "preferences.json")["last_apply_sha"],
            updater::archive_sha256_hex(updater_test::bytes_of(archive)));
}

TEST_F(UpdateCommands, StartUpPublishesRetriesAndInstalls) {
  start();
  no_automatic_checks();
  const std::string archive =
      updater_test::make_release_archive(install.keys, updater_test::good_release_entries());
  updater::UpdaterState& updates_state = *fixture.state().updater;

  // Tried before: "retry", nothing installed, even from an installed tree.
  stage(archive);
  (*updates_state.preferences.lock())->last_apply_sha = updater::archive_sha256_hex(
      updater_test::bytes_of(archive));
  run_startup_update_task(fixture.app());
  EXPECT_EQ(updater::read_update_status(updates_state).state, "retry");
  EXPECT_EQ(restarts.load(), 0);
  EXPECT_EQ(fixture.log().count("event:tamberlyn://vault-locked:null"), 1u);
  EXPECT_EQ(fixture.host().shows.load(), 1);

  // Untried: installed and restarted.
  (*updates_state.preferences.lock())->last_apply_sha.reset();
  run_startup_update_task(fixture.app());
  EXPECT_EQ(restarts.load(), 1);
  EXPECT_EQ(test::run_child({install.program().string()}, "").out, "0.1.55\n");
}

TEST_F(UpdateCommands, StartUpOutsideAnInstalledTreeOnlyPublishes) {
  start();
  no_automatic_checks();
  fsys::remove(install.prefix() / updater::kInstalledDesktopEntry);
  stage(updater_test::make_release_archive(install.keys, updater_test::good_release_entries()));
  fixture.host().process_arguments = {"--autostart"};
  run_startup_update_task(fixture.app());
  const updater::UpdateStatus status = updater::read_update_status(*fixture.state().updater);
  EXPECT_EQ(status.state, "ready");
  EXPECT_EQ(status.version, "0.1.55");
  EXPECT_EQ(restarts.load(), 0);
  EXPECT_FALSE(fixture.state().quitting.load());
  // A launch at login shows the window too: the vault was not opened by itself, and waits for
  // its password there.
  EXPECT_EQ(fixture.host().shows.load(), 1);
  EXPECT_EQ(fixture.log().count("event:tamberlyn://vault-locked:null"), 1u);
}

// The window can be driven before the start-up task comes (the tray's window, a second launch,
// a WebDriver session): a vault opened meanwhile keeps its page, which the task's "locked" would
// have sent to the unlock screen of an open vault.
TEST_F(UpdateCommands, StartUpTellsThePageOfTheLockOnlyWhileTheVaultIsLocked) {
  start();
  no_automatic_checks();
  fixture.create_vault();
  fixture.unlock();
  run_startup_update_task(fixture.app());
  EXPECT_FALSE(fixture.locked());
  EXPECT_EQ(fixture.host().shows.load(), 1);
  EXPECT_EQ(fixture.log().count("event:tamberlyn://vault-locked:null"), 0u);
}

// Without a program to start the application still ends: it never runs on, over the new files,
// answering every command that it is quitting.
TEST_F(UpdateCommands, TheRestartEndsTheApplicationEvenWithoutAProgramToStart) {
  start();
  fixture.state().restart_after_update = nullptr;
  fixture.state().updater.reset();
  fixture.state().quitting.store(true);
  restart_after_update(fixture.app(), fixture.state());
  EXPECT_EQ(fixture.log().count("exit:" + std::to_string(kRestartExitCode)), 1u);
  EXPECT_EQ(take_update_relaunch(), std::nullopt);
  // With the installed program, that is the one the host starts once its loop has ended.
  restart_after_update(fixture.app(), fixture.state(), install.program());
  EXPECT_EQ(take_update_relaunch(), install.program());
}

// An install that a crash cut short is finished (or undone) by the next start before anything
// else: the tree is whole and nothing of the install is left in the prefix.
TEST_F(UpdateCommands, StartUpFinishesAnInstallACrashCutShort) {
  start();
  no_automatic_checks();
  // What a process killed after its first move leaves: the journal, the working folder with the
  // new launcher entry waiting and the old one moved aside.
  const fsys::path work = install.prefix() / ".tamberlyn-update-AbC123";
  fsys::create_directories(work / "bundle/share/applications");
  fsys::create_directories(work / "old");
  updater_test::write_text(work / "bundle" / updater::kInstalledDesktopEntry, "new entry\n");
  fsys::rename(install.prefix() / updater::kInstalledDesktopEntry, work / "old" / "0");
  updater_test::write_text(install.prefix() / updater::kInstallJournalName,
                           "tamberlyn-update-journal 1\nwork .tamberlyn-update-AbC123\ninstall " +
                               std::string(updater::kInstalledDesktopEntry) + "\n");
  run_startup_update_task(fixture.app());
  EXPECT_EQ(updater_test::read_text(install.prefix() / updater::kInstalledDesktopEntry),
            "new entry\n");
  for (const auto& entry : fsys::directory_iterator(install.prefix())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".tamberlyn")) << entry.path();
  }
}

TEST_F(UpdateCommands, StartUpWithNothingNewerStagedRemovesTheFiles) {
  start();
  no_automatic_checks();
  stage("old archive", "0.1.54");
  updater_test::write_text(updates() / "install.exe", "x");
  run_startup_update_task(fixture.app());
  EXPECT_FALSE(fsys::exists(updates() / "pending.bin"));
  EXPECT_FALSE(fsys::exists(updates() / "pending.json"));
  EXPECT_FALSE(fsys::exists(updates() / "install.exe"));
  EXPECT_EQ(updater::read_update_status(*fixture.state().updater).state, "idle");
}

}  // namespace
}  // namespace tamberlyn::test
