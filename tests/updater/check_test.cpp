// The update check against a local HTTPS release site with a CA of its own, and the staged
// files and preferences read back with Python's json.
#include <gtest/gtest.h>

#include "release_fixture.h"

namespace tamberlyn::updater_test {
namespace {

const std::string kArchive = "release archive bytes";

class UpdateCheck : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(site.ready());
    settings = keys.settings();
    settings.site_origin = site.origin();
    settings.ca_pem = site.ca_pem();
    auto loaded = load_updater_preferences(dir.path(), settings);
    ASSERT_TRUE(loaded);
    state = *loaded;
  }

  std::string manifest_path() const { return "/releases/" + std::string(kReleaseTarget) + "/latest.json"; }
  std::string archive_path(std::string_view version) const {
    return "/releases/" + std::string(kReleaseTarget) + "/" + std::string(version) + "/Tamberlyn-" +
           std::string(kReleaseTarget) + ".zip";
  }
  void publish(std::string_view version, std::string_view archive) {
    site.put(manifest_path(), keys.signed_manifest(version, archive));
    site.put(archive_path(version), archive);
  }
  fsys::path updates() const { return dir.path() / "updates"; }
  std::string status_state() { return read_update_status(*state).state; }

  test::TempDir dir;
  ReleaseSite site;
  TestKeys keys;
  UpdaterSettings settings;
  std::shared_ptr<UpdaterState> state;
};

TEST_F(UpdateCheck, ANewerReleaseIsDownloadedVerifiedAndStaged) {
  publish("0.1.55", kArchive);
  auto status = check_and_stage_update(*state);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->state, "ready");
  EXPECT_EQ(status->version, "0.1.55");
  EXPECT_TRUE(status->available);
  EXPECT_EQ(read_text(updates() / "pending.bin"), kArchive);
  EXPECT_EQ(read_text(updates() / "pending.json"), keys.signed_manifest("0.1.55", kArchive));
  EXPECT_EQ(site.requests(), (std::vector<std::string>{manifest_path(), archive_path("0.1.55")}));

  const nlohmann::json staged = python_json_file(updates() / "pending.json");
  ASSERT_TRUE(staged.is_object());
  EXPECT_EQ(staged.size(), 2u);
  const nlohmann::json prefs = python_json_file(updates() / "preferences.json");
  EXPECT_EQ(prefs["automatic"], true);
  EXPECT_EQ(prefs["failed"], false);
  EXPECT_GT(prefs["last_attempt"].get<std::uint64_t>(), 1'700'000'000u);
  EXPECT_TRUE(prefs["last_apply_sha"].is_null());

  auto read = read_staged_update(*state);
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->version, "0.1.55");
  EXPECT_EQ(build_update_status(read_update_status(*state)),
            SecretString(R"({"available":true,"current_version":"0.1.54","version":"0.1.55",)"
                         R"("state":"ready","automatic":true})"));
}

TEST_F(UpdateCheck, NothingNewerRemovesTheStagedFiles) {
  fsys::create_directories(updates());
  for (const char* name : {"pending.bin", "pending.json", "install.exe"}) {
    write_text(updates() / name, "old");
  }
  publish("0.1.54", kArchive);
  auto status = check_and_stage_update(*state);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->state, "current");
  EXPECT_FALSE(status->version);
  for (const char* name : {"pending.bin", "pending.json", "install.exe"}) {
    EXPECT_FALSE(fsys::exists(updates() / name)) << name;
  }
  EXPECT_EQ(site.requests().size(), 1u);
}

TEST_F(UpdateCheck, NoContentReportsWhatIsStaged) {
  site.answer_status(manifest_path(), 204);
  auto status = check_and_stage_update(*state);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->state, "current");

  fsys::create_directories(updates());
  write_text(updates() / "pending.bin", kArchive);
  write_text(updates() / "pending.json", keys.signed_manifest("0.1.56", kArchive));
  status = check_and_stage_update(*state);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->state, "ready");
  EXPECT_EQ(status->version, "0.1.56");
  EXPECT_EQ(site.requests().size(), 2u);  // no archive download
}

TEST_F(UpdateCheck, FailuresTable) {
  struct Row {
    const char* name;
    std::function<void(UpdateCheck&)> arrange;
  } rows[] = {
      {"redirect 301", [](UpdateCheck& t) { t.site.answer_status(t.manifest_path(), 301); }},
      {"redirect 302", [](UpdateCheck& t) { t.site.answer_status(t.manifest_path(), 302); }},
      {"not found", [](UpdateCheck&) {}},
      {"manifest of 32,769 bytes",
       [](UpdateCheck& t) { t.site.put(t.manifest_path(), std::string(32'769, ' ')); }},
      {"bad signature",
       [](UpdateCheck& t) {
         t.publish("0.1.55", kArchive);
         TestKeys other;
         t.site.put(t.manifest_path(), other.signed_manifest("0.1.55", kArchive));
       }},
      {"archive one byte short",
       [](UpdateCheck& t) {
         t.publish("0.1.55", kArchive);
         t.site.put(t.archive_path("0.1.55"), kArchive.substr(1));
       }},
      {"archive one byte long",
       [](UpdateCheck& t) {
         t.publish("0.1.55", kArchive);
         t.site.put(t.archive_path("0.1.55"), kArchive + "x");
       }},
      {"declared length differs",
       [](UpdateCheck& t) {
         t.publish("0.1.55", kArchive);
         t.site.declare_length(t.archive_path("0.1.55"), kArchive.size() + 10);
       }},
      {"archive digest differs",
       [](UpdateCheck& t) {
         t.publish("0.1.55", kArchive);
         std::string other = kArchive;
         other[0] = 'R';
         t.site.put(t.archive_path("0.1.55"), other);
       }},
      {"upper-case digest in the manifest",
       [](UpdateCheck& t) {
         std::string sha = archive_sha256_hex(bytes_of(kArchive));
         for (char& c : sha) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         t.site.put(t.manifest_path(),
                    sign_manifest(t.keys.manifest, built_in_updater_settings().manifest_context,
                                  manifest_payload("0.1.55", sha, kArchive.size())));
         t.site.put(t.archive_path("0.1.55"), kArchive);
       }},
      {"archive missing", [](UpdateCheck& t) {
         t.site.put(t.manifest_path(), t.keys.signed_manifest("0.1.55", kArchive));
       }},
  };
  for (const Row& row : rows) {
    test::TempDir fresh;
    auto loaded = load_updater_preferences(fresh.path(), settings);
    ASSERT_TRUE(loaded);
    state = *loaded;
    site.clear();
    row.arrange(*this);
    auto status = check_and_stage_update(*state);
    ASSERT_FALSE(status) << row.name;
    EXPECT_EQ(status.error(), kGenericFailureText) << row.name;
    EXPECT_EQ(status_state(), "error") << row.name;
    EXPECT_FALSE(fsys::exists(fresh.path() / "updates" / "pending.bin")) << row.name;
    const nlohmann::json prefs = python_json_file(fresh.path() / "updates" / "preferences.json");
    EXPECT_EQ(prefs["failed"], true) << row.name;
  }
}

TEST_F(UpdateCheck, AManifestOfExactly32768BytesIsRead) {
  std::string text = keys.signed_manifest("0.1.55", kArchive);
  text.append(32'768 - text.size(), ' ');
  site.put(manifest_path(), text);
  site.put(archive_path("0.1.55"), kArchive);
  auto status = check_and_stage_update(*state);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->state, "ready");
}

TEST_F(UpdateCheck, AnInstallInProgressOrARunningCheckLeavesEverythingAlone) {
  publish("0.1.55", kArchive);
  {
    auto held = state->apply_lock.try_lock();
    ASSERT_TRUE(held);
    auto status = check_and_stage_update(*state);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->state, "idle");
  }
  state->checking.store(true);
  auto status = check_and_stage_update(*state);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->state, "idle");
  state->checking.store(false);
  EXPECT_TRUE(site.requests().empty());
  EXPECT_FALSE(fsys::exists(updates() / "preferences.json"));
}

TEST_F(UpdateCheck, AnUnavailableTrustFailsWithItsTextAndIsRecorded) {
  UpdaterSettings untrusted = settings;
  untrusted.trust_json = built_in_updater_settings().trust_json;
  auto loaded = load_updater_preferences(dir.path() / "other", untrusted);
  ASSERT_TRUE(loaded);
  auto status = check_and_stage_update(**loaded);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), kTrustNotReadyText);
  EXPECT_EQ(read_update_status(**loaded).state, "unavailable");
  EXPECT_TRUE((*(*loaded)->preferences.lock())->failed);
  EXPECT_TRUE(site.requests().empty());
}

TEST(AutomaticChecks, DueTable) {
  const std::uint64_t now = 2'000'000'000;
  struct Row {
    const char* name;
    Preferences prefs;
    bool trust;
    bool due;
  } rows[] = {
      {"a day minus a second", {true, now - 86'399, false, {}}, true, false},
      {"a day", {true, now - 86'400, false, {}}, true, true},
      {"failed, an hour minus a second", {true, now - 3'599, true, {}}, true, false},
      {"failed, an hour", {true, now - 3'600, true, {}}, true, true},
      {"last attempt in the future", {true, now + 1, false, {}}, true, true},
      {"automatic off", {false, 0, false, {}}, true, false},
      {"trust unavailable", {true, 0, false, {}}, false, false},
      {"never checked", {true, 0, false, {}}, true, true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(automatic_check_due(row.prefs, row.trust, now), row.due) << row.name;
  }
}

}  // namespace
}  // namespace tamberlyn::updater_test
