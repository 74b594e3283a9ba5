// The update preferences (preferences.json read back with Python's json), their loading at
// start-up, the status record and the atomic file writer.
#include <gtest/gtest.h>

#include "release_fixture.h"

namespace tamberlyn::updater_test {
namespace {

class UpdaterPreferences : public ::testing::Test {
 protected:
  fsys::path updates() const { return dir.path() / "updates"; }
  std::optional<std::shared_ptr<UpdaterState>> load() {
    return load_updater_preferences(dir.path(), keys.settings());
  }
  test::TempDir dir;
  TestKeys keys;
};

TEST_F(UpdaterPreferences, MissingOrEmptyFileGivesTheDefaults) {
  auto state = load();
  ASSERT_TRUE(state);
  EXPECT_TRUE(fsys::is_directory(updates()));
  EXPECT_EQ(**(*state)->preferences.lock(), Preferences{});
  write_text(updates() / "preferences.json", "{}");
  state = load();
  ASSERT_TRUE(state);
  const Preferences p = **(*state)->preferences.lock();
  EXPECT_TRUE(p.automatic);
  EXPECT_EQ(p.last_attempt, 0u);
  EXPECT_FALSE(p.failed);
  EXPECT_FALSE(p.last_apply_sha);
  const UpdateStatus status = read_update_status(**state);
  EXPECT_EQ(status.state, "idle");
  EXPECT_FALSE(status.version);
}

TEST_F(UpdaterPreferences, WrittenFormIsFixedAndReadsBack) {
  Preferences p{false, 1'700'000'123, true, std::string(64, 'e')};
  EXPECT_EQ(write_updater_preferences(p),
            R"({"automatic":false,"last_attempt":1700000123,"failed":true,"last_apply_sha":")" +
                std::string(64, 'e') + "\"}");
  EXPECT_EQ(write_updater_preferences(Preferences{}),
            R"({"automatic":true,"last_attempt":0,"failed":false,"last_apply_sha":null})");
  const std::string text = write_updater_preferences(p);
  EXPECT_EQ(parse_updater_preferences(bytes_of(text)), p);
}

TEST_F(UpdaterPreferences, UnusableFileLeavesTheUpdaterOff) {
  const TestKeys k;
  struct Row {
    const char* name;
    std::function<void(const fsys::path&)> arrange;
  } rows[] = {
      {"extra key", [](const fsys::path& f) { write_text(f, R"({"automatic":true,"x":1})"); }},
      {"repeated key",
       [](const fsys::path& f) { write_text(f, R"({"automatic":true,"automatic":false})"); }},
      {"wrong type", [](const fsys::path& f) { write_text(f, R"({"failed":"yes"})"); }},
      {"negative time", [](const fsys::path& f) { write_text(f, R"({"last_attempt":-1})"); }},
      {"text after", [](const fsys::path& f) { write_text(f, "{} x"); }},
      {"larger than 4096 bytes",
       [](const fsys::path& f) { write_text(f, "{" + std::string(4'096, ' ') + "}"); }},
      {"symbolic link",
       [](const fsys::path& f) {
         write_text(f.parent_path() / "real.json", "{}");
         fsys::create_symlink("real.json", f);
       }},
  };
  for (const Row& row : rows) {
    test::TempDir fresh;
    fsys::create_directories(fresh.path() / "updates");
    row.arrange(fresh.path() / "updates" / "preferences.json");
    EXPECT_FALSE(load_updater_preferences(fresh.path(), k.settings())) << row.name;
  }
  EXPECT_FALSE(load_updater_preferences(std::nullopt, k.settings()));
  test::TempDir linked;
  fsys::create_directories(linked.path() / "elsewhere");
  fsys::create_directory_symlink(linked.path() / "elsewhere", linked.path() / "updates");
  EXPECT_FALSE(load_updater_preferences(linked.path(), k.settings()));
}

TEST_F(UpdaterPreferences, SettingAutomaticKeepsTheOtherKeys) {
  write_text(updates() / "preferences.json",
             R"({"last_attempt":42,"failed":true,"last_apply_sha":"abc"})");
  auto state = load();
  ASSERT_TRUE(state);
  ASSERT_TRUE(set_automatic_updates(**state, false));
  const nlohmann::json prefs = python_json_file(updates() / "preferences.json");
  EXPECT_EQ(prefs, nlohmann::json::parse(
                       R"({"automatic":false,"last_attempt":42,"failed":true,"last_apply_sha":"abc"})"));
  EXPECT_FALSE(read_update_status(**state).automatic);

  // A file that cannot be replaced leaves memory as it was.
  fsys::remove(updates() / "preferences.json");
  fsys::create_directory(updates() / "preferences.json");
  auto failed = set_automatic_updates(**state, true);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), kGenericFailureText);
  EXPECT_FALSE(read_update_status(**state).automatic);
}

TEST_F(UpdaterPreferences, AnUnavailableTrustIsReportedWhateverIsStored) {
  UpdaterSettings untrusted = keys.settings();
  untrusted.trust_json = built_in_updater_settings().trust_json;
  auto state = load_updater_preferences(dir.path(), untrusted);
  ASSERT_TRUE(state);
  **(*state)->status.lock() = StatusRecord{"ready", "0.1.55"};
  EXPECT_EQ(build_update_status(read_update_status(**state)),
            SecretString(R"({"available":false,"current_version":"0.1.54","version":"0.1.55",)"
                         R"("state":"unavailable","automatic":true})"));
}

TEST(AtomicWrite, KeepsTheReplacedModeRefusesLinksAndReads) {
  test::TempDir dir;
  const fsys::path file = dir.path() / "f";
  write_text(file, "old");
  fsys::permissions(file, fsys::perms(0640));
  ASSERT_TRUE(write_file_atomically(file, bytes_of("new")));
  EXPECT_EQ(read_text(file), "new");
  EXPECT_EQ(static_cast<unsigned>(fsys::status(file).permissions()), 0640u);

  fsys::create_symlink("f", dir.path() / "link");
  EXPECT_FALSE(write_file_atomically(dir.path() / "link", bytes_of("x")));
  EXPECT_EQ(read_text(file), "new");
  EXPECT_FALSE(read_file_limited(dir.path() / "link", 100));
  EXPECT_FALSE(read_file_limited(file, 2));
  auto read = read_file_limited(file, 3);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->size(), 3u);
  for (const auto& entry : fsys::directory_iterator(dir.path())) {
    EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp"));
  }
}

}  // namespace
}  // namespace tamberlyn::updater_test
