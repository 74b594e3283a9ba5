// The tunnel client's download and installation against a local HTTPS site serving an archive
// made by Python's zipfile.
#include <gtest/gtest.h>

#include "ai_bridge_install/installer.h"
#include "chatgpt_tunnel/download.h"
#include "chatgpt_tunnel/private_path.h"
#include "chatgpt_tunnel/tunnel_fixture.h"

namespace tamberlyn::tunnel_test {
namespace {

class TunnelInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site_.ready());
    serve(release_items());
  }

  // Serves the archive of `items` at the download path and pins it (the executable digest is
  // that of `client`).
  void serve(const std::vector<ZipItem>& items, const std::string& client = stand_in_client()) {
    archive_ = make_zip(items);
    ASSERT_FALSE(archive_.empty());
    site_.put(kDownloadPath, archive_);
    release_ = world_.release(site_.origin(), archive_, client, site_.ca_pem());
  }

  std::expected<void, Refusal> ensure() {
    return ensure_tunnel_runtime(world_.environment(release_));
  }
  std::size_t downloads() const {
    std::size_t n = 0;
    for (const std::string& r : site_.requests()) n += r == kDownloadPath ? 1 : 0;
    return n;
  }
  std::vector<std::string> installed() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fsys::directory_iterator(world_.runtime_dir(), ec)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TunnelSite site_;
  TunnelWorld world_;
  std::vector<std::uint8_t> archive_;
  TunnelRelease release_;
};

TEST_F(TunnelInstallTest, InstallsTheClientAndItsLicencesPrivatelyThenOnlyChecksThem) {
  auto first = ensure();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(installed(), (std::vector<std::string>{
                             "v0.0.14-LICENSE", "v0.0.14-NOTICE", "v0.0.14-tunnel-client-runtime",
                             "v0.0.14-tunnel-client-runtime-v0.0.14-linux-amd64-licenses.txt"}));
  EXPECT_EQ(file_mode(world_.runtime_dir()), 0700u);
  EXPECT_EQ(file_mode(world_.executable()), 0700u);
  EXPECT_EQ(file_mode(world_.runtime_dir() / "v0.0.14-LICENSE"), 0600u);
  EXPECT_EQ(read_file_text(world_.executable()), stand_in_client());
  EXPECT_EQ(read_file_text(world_.runtime_dir() / "v0.0.14-NOTICE"), "Notice for the tests.\n");
  EXPECT_EQ(downloads(), 1u);

  // Installed and matching: no network at all.
  ASSERT_TRUE(ensure());
  EXPECT_EQ(downloads(), 1u);

  // A changed executable is replaced by a fresh download.
  write_file_text(world_.executable(), "tampered", 0700);
  ASSERT_TRUE(ensure());
  EXPECT_EQ(downloads(), 2u);
  EXPECT_EQ(read_file_text(world_.executable()), stand_in_client());
}

TEST_F(TunnelInstallTest, AnArchiveThatIsNotThePinnedOneInstallsNothing) {
  struct Case {
    const char* name;
    std::function<void(TunnelRelease&)> change;
    std::vector<ZipItem> items;
    std::string_view answer;
  };
  std::vector<ZipItem> no_notice = release_items();
  no_notice.erase(no_notice.begin() + 2);
  std::vector<ZipItem> empty_licence = release_items();
  empty_licence[1].content.clear();
  std::vector<ZipItem> licence_dir = release_items();
  licence_dir[1].name = "LICENSE/";
  const std::vector<Case> cases = {
      {"archive digest off by one bit",
       [](TunnelRelease& r) { r.archive_sha256[63] = r.archive_sha256[63] == '0' ? '1' : '0'; },
       release_items(), kTunnelIntegrityText},
      {"executable digest differs",
       [](TunnelRelease& r) { r.executable_sha256 = std::string(64, 'a'); },
       release_items(), kTunnelFilesText},
      {"no NOTICE", nullptr, no_notice, kTunnelFilesText},
      {"empty LICENSE", nullptr, empty_licence, kTunnelFilesText},
      {"LICENSE only as a directory entry", nullptr, licence_dir, kTunnelFilesText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    serve(c.items);
    if (c.change) c.change(release_);
    auto answer = ensure();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.answer);
    EXPECT_FALSE(fsys::exists(world_.executable())) << "the client is installed only whole";
  }
}

TEST_F(TunnelInstallTest, EntriesOtherThanTheFourAreIgnoredWhateverTheirNames) {
  std::vector<ZipItem> items = release_items();
  items.push_back({"../escaped", "out"});
  items.push_back({"/absolute", "out"});
  items.push_back({"sub/tunnel-client-runtime", "other"});
  serve(items);
  ASSERT_TRUE(ensure());
  EXPECT_EQ(installed().size(), 4u);
  EXPECT_FALSE(fsys::exists(world_.data_dir() / "escaped"));
  EXPECT_FALSE(fsys::exists(world_.runtime_dir() / "escaped"));
  EXPECT_EQ(read_file_text(world_.executable()), stand_in_client());
}

TEST_F(TunnelInstallTest, AnInstalledFileThatIsNotPrivateIsRefusedWithoutADownload) {
  struct Case {
    const char* name;
    std::function<void()> plant;
  };
  const std::vector<Case> cases = {
      {"executable readable by others",
       [&] { world_.install_client(stand_in_client()), ::chmod(world_.executable().c_str(), 0755); }},
      {"executable is a link",
       [&] {
         world_.install_client("x");
         fsys::remove(world_.executable());
         write_file_text(world_.tmp() / "elsewhere", stand_in_client(), 0700);
         fsys::create_symlink(world_.tmp() / "elsewhere", world_.executable());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fsys::remove_all(world_.runtime_dir());
    c.plant();
    const std::size_t before = downloads();
    auto answer = ensure();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), kTunnelFilesText);
    EXPECT_EQ(downloads(), before);
  }
  // A licence file that is not private stops the install before the client is written.
  fsys::remove_all(world_.runtime_dir());
  write_file_text(world_.runtime_dir() / "v0.0.14-NOTICE", "old", 0644);
  ::chmod(world_.runtime_dir().c_str(), 0700);
  EXPECT_EQ(ensure().error(), kTunnelFilesText);
  EXPECT_FALSE(fsys::exists(world_.executable()));
}

// A data directory reached through a link (a home under /var/home) is used where no one else
// could change the link; a link in a folder others may write is refused, naming the folder.
TEST_F(TunnelInstallTest, ADataDirectoryReachedThroughALinkIsUsedOnlyWhereNoOneElseCanChangeIt) {
  fsys::create_directories(world_.tmp() / "real" / "data");
  ::chmod((world_.tmp() / "real").c_str(), 0700);
  ::chmod((world_.tmp() / "real" / "data").c_str(), 0700);
  const fsys::path open = world_.tmp() / "open";
  fsys::create_directories(open);
  ::chmod(open.c_str(), 0777);
  fsys::create_directory_symlink(world_.tmp() / "real", open / "linked");
  auto through = [&](const fsys::path& link) {
    TunnelEnvironment environment = world_.environment(release_);
    environment.bridge_executable_path = [link]() -> std::expected<fsys::path, vault::VaultError> {
      return link / "data" / "ai-bridge" / "tamberlyn-mcp";
    };
    return tunnel_runtime_dir(environment);
  };
  auto refused = through(open / "linked");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            std::string(ai_bridge_install::kUntrustedPathMessage) + ": " + open.string());
  EXPECT_FALSE(fsys::exists(world_.tmp() / "real" / "data" / "chatgpt-tunnel"));

  fsys::create_directory_symlink(world_.tmp() / "real", world_.tmp() / "linked");
  auto used = through(world_.tmp() / "linked");
  ASSERT_TRUE(used) << used.error();
  EXPECT_EQ(*used, world_.tmp() / "real" / "data" / "chatgpt-tunnel");
  EXPECT_TRUE(fsys::is_directory(*used));

  // A data directory others may write to.
  ::chmod(world_.data_dir().c_str(), 0770);
  EXPECT_EQ(ensure().error(), kTunnelFilesText);
  EXPECT_EQ(downloads(), 0u);
}

TEST_F(TunnelInstallTest, DownloadsAreBoundedInSize) {
  // Exactly the limit passes the size checks and fails only the digest.
  const std::vector<std::uint8_t> at_limit(kMaxTunnelArchiveBytes, 'z');
  const std::vector<std::uint8_t> over_limit(kMaxTunnelArchiveBytes + 1, 'z');
  struct Case {
    const char* name;
    const std::vector<std::uint8_t>* body;
    bool chunked;
    std::optional<std::uint64_t> declared;
    std::string_view answer;
  };
  const std::vector<std::uint8_t> small(10, 'z');
  const std::vector<Case> cases = {
      {"12 MiB declared", &at_limit, false, std::nullopt, kTunnelIntegrityText},
      {"12 MiB undeclared", &at_limit, true, std::nullopt, kTunnelIntegrityText},
      {"one byte more, undeclared", &over_limit, true, std::nullopt, kTunnelFilesText},
      {"one byte more declared, none sent", &small, false, kMaxTunnelArchiveBytes + 1,
       kTunnelFilesText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fsys::remove_all(world_.runtime_dir());
    site_.put(kDownloadPath, *c.body);
    if (c.chunked) site_.option(kDownloadPath, ".chunked", "1");
    if (c.declared) site_.option(kDownloadPath, ".length", std::to_string(*c.declared));
    auto answer = ensure();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.answer);
    site_.clear_option(kDownloadPath, ".chunked");
    site_.clear_option(kDownloadPath, ".length");
  }
}

TEST(TunnelRedirectPolicyTest, FollowsAtMostTwoRedirectsToTheTwoReleaseHosts) {
  TunnelRelease release;
  release.download_base = "https://code.example/openai/tunnel-client/releases/download";
  release.asset_host = "assets.example";
  struct Case {
    std::size_t requested;
    const char* target;
    RedirectDecision decision;
  };
  const std::vector<Case> cases = {
      {1, "https://code.example/elsewhere", RedirectDecision::Follow},
      {2, "https://assets.example/blob?sig=1", RedirectDecision::Follow},
      {3, "https://assets.example/blob", RedirectDecision::Stop},
      {1, "http://assets.example/blob", RedirectDecision::Stop},
      {1, "https://evil.example/blob", RedirectDecision::Stop},
      {1, "https://assets.example.evil/blob", RedirectDecision::Stop},
      {1, "https://code.example.:443/x", RedirectDecision::Stop},
      {1, "ftp://code.example/x", RedirectDecision::Stop},
      {1, "not a url", RedirectDecision::Stop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(tunnel_download_redirect_policy({c.requested, c.target}, release), c.decision);
  }
}

TEST_F(TunnelInstallTest, RedirectsOutsideTheRulesEndTheDownload) {
  const std::string moved = "/moved.zip";
  site_.put(moved, archive_);
  site_.option(kDownloadPath, ".status", "302");

  // One redirect within the code host is followed.
  site_.option(kDownloadPath, ".location", site_.origin() + moved);
  ASSERT_TRUE(ensure());
  fsys::remove_all(world_.runtime_dir());

  struct Case {
    const char* name;
    std::string location;
  };
  const std::string port = site_.origin().substr(site_.origin().rfind(':'));
  const std::vector<Case> cases = {
      {"another host", "https://127.0.0.1" + port + moved},
      {"plain http", "http://localhost" + port + moved},
      {"a third redirect", site_.origin() + "/hop1"},
  };
  site_.option("/hop1", ".status", "302");
  site_.option("/hop1", ".location", site_.origin() + "/hop2");
  site_.put("/hop2", archive_);
  site_.option("/hop2", ".status", "302");
  site_.option("/hop2", ".location", site_.origin() + moved);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    site_.option(kDownloadPath, ".location", c.location);
    auto answer = ensure();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), kTunnelFilesText);
    EXPECT_FALSE(fsys::exists(world_.executable()));
  }
}

TEST_F(TunnelInstallTest, ANetworkFailureIsADownloadFailureAndAMissingReleaseIsNot) {
  TunnelRelease unreachable = release_;
  unreachable.download_base = "https://localhost:1/openai/tunnel-client/releases/download";
  EXPECT_EQ(ensure_tunnel_runtime(world_.environment(unreachable)).error(),
            kTunnelDownloadFailedText);
  site_.option(kDownloadPath, ".status", "404");
  EXPECT_EQ(ensure().error(), kTunnelFilesText);
}

TEST_F(TunnelInstallTest, WithoutAPinnedReleaseNothingIsFetched) {
  TunnelRelease unpinned = release_;
  unpinned.archive_sha256.clear();
  EXPECT_EQ(ensure_tunnel_runtime(world_.environment(unpinned)).error(), kTunnelUnavailableText);
  EXPECT_EQ(downloads(), 0u);
}

}  // namespace
}  // namespace tamberlyn::tunnel_test
