// The install of a staged release into a temporary prefix laid out like `cmake --install`,
// from real ZIP archives made by Python's zipfile and signed in the test.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include <gtest/gtest.h>

#include "release_fixture.h"

namespace tamberlyn::updater_test {
namespace {

class UpdateInstall : public ::testing::Test {
 protected:
  InstallFixture f;

  std::string old_program() const { return "#!/bin/sh\necho 0.1.54\n"; }
  void expect_old_tree_intact() const {
    EXPECT_EQ(read_text(f.program()), old_program());
    EXPECT_EQ(read_text(f.prefix() / kInstalledDesktopEntry), "[Desktop Entry]\nName=Tamberlyn 0.1.54\n");
    for (const auto& entry : fsys::directory_iterator(f.prefix())) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".tamberlyn"))
          << entry.path();
    }
  }
};

TEST_F(UpdateInstall, AStagedReleaseReplacesTheInstalledFiles) {
  const std::string archive = make_release_archive(f.keys, good_release_entries());
  ASSERT_EQ(archive.rfind("python failed", 0), std::string::npos) << archive;
  f.stage(archive);
  auto state = f.state();
  ASSERT_TRUE(state);

  auto dry = install_staged_update(*state, updater::CheckOnly::Yes, std::nullopt);
  ASSERT_TRUE(dry) << dry.error();
  EXPECT_EQ(dry->version, "0.1.55");
  EXPECT_FALSE(dry->updated);
  EXPECT_EQ(read_text(f.program()), old_program());

  auto installed = install_staged_update(*state, updater::CheckOnly::No, "0.1.55");
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_TRUE(installed->updated);
  EXPECT_EQ(installed->version, "0.1.55");
  EXPECT_EQ(test::run_child({f.program().string()}, "").out, "0.1.55\n");
  EXPECT_EQ(static_cast<unsigned>(fsys::status(f.program()).permissions()), 0755u);
  EXPECT_EQ(read_text(f.prefix() / kInstalledDesktopEntry), "[Desktop Entry]\nName=Tamberlyn 0.1.55\n");
  EXPECT_EQ(read_text(f.prefix() / "share/icons/hicolor/32x32/apps/com.wendrop.tamberlyn.png"),
            "png 0.1.55");
  EXPECT_EQ(read_text(f.prefix() / "share/other-program.txt"), "not ours");
  EXPECT_FALSE(fsys::exists(f.prefix() / "release.sig"));
  for (const auto& entry : fsys::directory_iterator(f.prefix())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".tamberlyn")) << entry.path();
  }
  // The attempt was on disk before anything was replaced.
  const nlohmann::json prefs = python_json_file(f.updates() / "preferences.json");
  EXPECT_EQ(prefs["last_apply_sha"], archive_sha256_hex(bytes_of(archive)));
}

TEST_F(UpdateInstall, NothingStagedOrAChangedVersion) {
  auto state = f.state();
  auto none = install_staged_update(*state, updater::CheckOnly::No, std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->version, "0.1.54");
  EXPECT_FALSE(none->updated);

  f.stage(make_release_archive(f.keys, good_release_entries("0.1.56")), "0.1.56");
  auto changed = install_staged_update(*state, updater::CheckOnly::No, "0.1.55");
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), kVersionChangedText);

  auto held = state->apply_lock.try_lock();
  auto busy = install_staged_update(*state, updater::CheckOnly::Yes, std::nullopt);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), kUpdateBusyText);
}

TEST_F(UpdateInstall, RefusedReleasesLeaveTheOldTree) {
  auto with = [](std::vector<ArchiveEntry> entries, auto change) {
    change(entries);
    return entries;
  };
  struct Row {
    const char* name;
    std::vector<ArchiveEntry> entries;
    bool sign = true;
  } rows[] = {
      {"tampered file",
       with(good_release_entries(),
            [](auto& e) {
              e[2].signed_text = e[2].text;
              e[2].text += "echo tampered\n";
            })},
      {"unsigned", good_release_entries(), false},
      {"set-id program", with(good_release_entries(), [](auto& e) { e[2].mode = 04755; })},
      {"world-writable file", with(good_release_entries(), [](auto& e) { e[3].mode = 0666; })},
      {"symbolic link entry",
       with(good_release_entries(),
            [](auto& e) { e.push_back({"Tamberlyn/share/link", "/etc/passwd", 0777, "symlink"}); })},
      {"missing program", with(good_release_entries(), [](auto& e) { e.erase(e.begin() + 2); })},
      {"program not executable", with(good_release_entries(), [](auto& e) { e[2].mode = 0644; })},
      {"entry above the folder",
       with(good_release_entries(),
            [](auto& e) { e.push_back({"Tamberlyn/../escape", "x"}); })},
      {"absolute entry",
       with(good_release_entries(), [](auto& e) { e.push_back({"/tmp/tmbl-absolute", "x"}); })},
      {"no bundle folder",
       {{"Other/bin/tamberlyn", "#!/bin/sh\nexit 0\n", 0755}}},
      {"failing self-test",
       with(good_release_entries(),
            [](auto& e) { e[2].text = "#!/bin/sh\nexit 3\n"; })},
      {"self-test killed by a signal",
       with(good_release_entries(), [](auto& e) { e[2].text = "#!/bin/sh\nkill -9 $$\n"; })},
      {"self-test that never ends",
       with(good_release_entries(), [](auto& e) { e[2].text = "#!/bin/sh\nexec sleep 30\n"; })},
  };
  for (const Row& row : rows) {
    InstallFixture fresh;
    const std::string archive = make_release_archive(fresh.keys, row.entries, row.sign);
    ASSERT_EQ(archive.rfind("python failed", 0), std::string::npos) << row.name << archive;
    fresh.stage(archive);
    auto state = fresh.state();
    ASSERT_TRUE(state);
    const auto started = std::chrono::steady_clock::now();
    auto installed = install_staged_update(*state, updater::CheckOnly::No, "0.1.55");
    ASSERT_FALSE(installed) << row.name;
    EXPECT_EQ(installed.error(), kGenericFailureText) << row.name;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << row.name;
    EXPECT_EQ(read_text(fresh.program()), old_program()) << row.name;
    EXPECT_EQ(read_text(fresh.prefix() / kInstalledDesktopEntry),
              "[Desktop Entry]\nName=Tamberlyn 0.1.54\n")
        << row.name;
    for (const auto& entry : fsys::directory_iterator(fresh.prefix())) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".tamberlyn"))
          << row.name << " " << entry.path();
    }
    EXPECT_TRUE(fsys::exists(fresh.updates() / "pending.bin")) << row.name;
    const nlohmann::json prefs = python_json_file(fresh.updates() / "preferences.json");
    EXPECT_EQ(prefs["last_apply_sha"], archive_sha256_hex(bytes_of(archive))) << row.name;
  }
  EXPECT_FALSE(fsys::exists("/tmp/tmbl-absolute"));
}

TEST_F(UpdateInstall, ATreeThatIsNotInstalledCannotBeUpdated) {
  f.stage(make_release_archive(f.keys, good_release_entries()));
  fsys::remove(f.prefix() / kInstalledDesktopEntry);
  auto state = f.state();
  EXPECT_FALSE(is_installed_in_applications(state->settings));
  auto installed = install_staged_update(*state, updater::CheckOnly::No, "0.1.55");
  ASSERT_FALSE(installed);
  EXPECT_EQ(read_text(f.program()), old_program());
}

TEST_F(UpdateInstall, AFileThatCannotBeReplacedPutsEverythingBack) {
  // The icon's place holds a folder: the check before the first move refuses.
  fsys::remove(f.prefix() / "share/icons/hicolor/32x32/apps/com.wendrop.tamberlyn.png");
  fsys::create_directories(f.prefix() / "share/icons/hicolor/32x32/apps/com.wendrop.tamberlyn.png");
  f.stage(make_release_archive(f.keys, good_release_entries()));
  auto state = f.state();
  ASSERT_FALSE(install_staged_update(*state, updater::CheckOnly::No, "0.1.55"));
  expect_old_tree_intact();
}

// Every regular file under the prefix with its content, every folder as "<folder>"; anything
// of an install (its working folder, its journal) as a name of its own, so that no leftover
// compares equal to a tree.
std::map<std::string, std::string> tree_of(const fsys::path& prefix) {
  std::map<std::string, std::string> out;
  for (auto it = fsys::recursive_directory_iterator(prefix); it != fsys::end(it); ++it) {
    const std::string rel = fsys::relative(it->path(), prefix).string();
    if (it->path().filename().string().starts_with(".tamberlyn")) {
      out[rel] = "<leftover>";
      it.disable_recursion_pending();
    } else if (it->is_directory()) {
      out[rel] = "<folder>";
    } else if (it->is_regular_file()) {
      out[rel] = read_text(it->path());
    }
  }
  return out;
}

// The files of `files` with every folder on their way.
std::map<std::string, std::string> with_folders(std::map<std::string, std::string> files) {
  std::map<std::string, std::string> out = files;
  for (const auto& [rel, text] : files) {
    for (fsys::path up = fsys::path(rel).parent_path(); !up.empty(); up = up.parent_path()) {
      out[up.string()] = "<folder>";
    }
  }
  return out;
}

// The install killed at each of its steps in turn, from the working folder's creation to its
// removal: the next start (the recovery) finds the whole old tree or the whole new one, with
// the files the new release no longer carries removed, the folders that held only them too,
// and nothing of the install left.
TEST(UpdateInstallCrash, AKillAtEveryStepLeavesTheWholeOldOrTheWholeNewTree) {
  const std::string record_path(kInstalledFilesRecord);
  auto old_tree_in = [&](const InstallFixture& fixture) {
    write_text(fixture.prefix() / "share/tamberlyn/dropped.txt", "only in 0.1.54");
    fsys::create_directories(fixture.prefix() / "share/tamberlyn/dropped/deep");
    write_text(fixture.prefix() / "share/tamberlyn/dropped/deep/a.txt", "only in 0.1.54");
    write_text(fixture.prefix() / "share/tamberlyn/dropped/b.txt", "only in 0.1.54");
    // A folder shared with another program keeps that program's file.
    fsys::create_directories(fixture.prefix() / "share/doc");
    write_text(fixture.prefix() / "share/doc/tamberlyn.txt", "only in 0.1.54");
    write_text(fixture.prefix() / "share/doc/other.txt", "not ours");
    write_text(fixture.prefix() / record_path,
               "bin/tamberlyn\nshare/applications/com.wendrop.tamberlyn.desktop\n"
               "share/doc/tamberlyn.txt\n"
               "share/icons/hicolor/32x32/apps/com.wendrop.tamberlyn.png\n"
               "share/tamberlyn/dropped.txt\nshare/tamberlyn/dropped/b.txt\n"
               "share/tamberlyn/dropped/deep/a.txt\nshare/tamberlyn/installed-files\n");
    return tree_of(fixture.prefix());
  };
  const TestKeys keys;
  const std::string archive = make_release_archive(keys, good_release_entries());
  ASSERT_EQ(archive.rfind("python failed", 0), std::string::npos) << archive;
  std::map<std::string, std::string> new_tree;
  new_tree["bin/tamberlyn"] = good_release_entries()[2].text;
  new_tree[std::string(kInstalledDesktopEntry)] = good_release_entries()[3].text;
  new_tree["share/icons/hicolor/32x32/apps/com.wendrop.tamberlyn.png"] = "png 0.1.55";
  new_tree["share/other-program.txt"] = "not ours";
  new_tree["share/doc/other.txt"] = "not ours";
  new_tree[record_path] =
      "bin/tamberlyn\nshare/applications/com.wendrop.tamberlyn.desktop\n"
      "share/icons/hicolor/32x32/apps/com.wendrop.tamberlyn.png\nshare/tamberlyn/installed-files\n";
  new_tree = with_folders(std::move(new_tree));

  int old_after = 0;
  int new_after = 0;
  for (int kill_at = 1;; ++kill_at) {
    SCOPED_TRACE("kill at step " + std::to_string(kill_at));
    InstallFixture f;
    f.keys = keys;
    const auto old_tree = old_tree_in(f);
    f.stage(archive);
    UpdaterSettings settings = f.settings();
    auto steps = std::make_shared<int>(0);
    settings.install_step = [steps, kill_at](std::string_view) {
      if (++*steps == kill_at) ::raise(SIGKILL);
    };
    auto state = load_updater_preferences(f.data_dir(), settings);
    ASSERT_TRUE(state);
    const pid_t child = ::fork();
    if (child == 0) {
      auto installed = install_staged_update(**state, updater::CheckOnly::No, "0.1.55");
      std::_Exit(installed && installed->updated ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (WIFEXITED(status)) {
      // Past the last step: the install ran to its end.
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(tree_of(f.prefix()), new_tree);
      EXPECT_GT(kill_at, 10);
      break;
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    auto next_start = f.state();
    ASSERT_TRUE(next_start);
    EXPECT_TRUE(recover_installed_tree(*next_start));
    const auto after = tree_of(f.prefix());
    if (after == old_tree) {
      ++old_after;
    } else {
      EXPECT_EQ(after, new_tree);
      ++new_after;
    }
    ASSERT_LT(kill_at, 100) << "the install never ended";
  }
  // Kills before the journal leave the old tree, kills after it the new one.
  EXPECT_GT(old_after, 0);
  EXPECT_GT(new_after, 0);
}

TEST(ReleaseArchiveCheck, DeclaredSizesAreBounded) {
  // A stored entry whose central directory declares 512 MiB + 1 bytes: written by hand, since
  // no archiver writes such a lie.
  test::TempDir dir;
  const std::string script = R"(
import struct, sys, zlib
name = b"Tamberlyn/big"
data = b"x"
crc = zlib.crc32(data)
local = struct.pack("<IHHHHHIIIHH", 0x04034b50, 20, 0, 0, 0, 0, crc, 1, 1, len(name), 0) + name + data
central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014b50, 20, 20, 0, 0, 0, 0, crc, 1,
                      536870913, len(name), 0, 0, 0, 0, 0o100644 << 16, 0) + name
end = struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, 1, 1, len(central), len(local), 0)
open(sys.argv[1], "wb").write(local + central + end)
)";
  ASSERT_EQ(test::run_child({test::python_path(), "-c", script, (dir.path() / "a.zip").string()}, "")
                .exit_code,
            0);
  auto checked = check_release_archive(dir.path() / "a.zip");
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), kGenericFailureText);
  write_text(dir.path() / "b.zip", "not a zip");
  EXPECT_FALSE(check_release_archive(dir.path() / "b.zip"));
}

TEST(VerificationCommand, ExitStatusDecides) {
  EXPECT_TRUE(run_verification_command({"/bin/true"}, std::chrono::seconds(5)));
  EXPECT_FALSE(run_verification_command({"/bin/false"}, std::chrono::seconds(5)));
  EXPECT_FALSE(run_verification_command({"/nonexistent/program"}, std::chrono::seconds(5)));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(run_verification_command({"/bin/sleep", "30"}, std::chrono::milliseconds(200)));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

}  // namespace
}  // namespace tamberlyn::updater_test
