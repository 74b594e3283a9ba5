#include "ai_bridge_install/installer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "ai_bridge_install/bridge_fixture.h"
#include "common/test_helpers.h"

namespace tamberlyn::ai_bridge_install {
namespace {

using namespace test;

namespace fsys = std::filesystem;

struct ::stat stat_of(const fsys::path& path) {
  struct ::stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Runs `body` in a forked child and returns its wait status. The child never returns into the
// test framework.
int in_child(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

TEST_F(BridgeTest, FreshInstallWritesPrivateFilesAndRecordsTheBridge) {
  auto installed = install(image());
  ASSERT_TRUE(installed) << vault::debug_vault_error(installed.error());
  EXPECT_EQ(*installed, bridge());
  EXPECT_EQ(mode_of(dir()), 0700u);
  EXPECT_EQ(mode_of(dir() / "install.lock"), 0600u);
  EXPECT_EQ(mode_of(bridge()), 0700u);
  EXPECT_EQ(mode_of(manifest_path()), 0600u);
  EXPECT_EQ(read_bytes(bridge()), current_);

  // An outside reader finds the bridge's digest and length recorded as active, nothing pending.
  const std::string script = R"(
import hashlib, json, sys
d = sys.argv[1]
m = json.load(open(d + "/owner.json"))
b = open(d + "/tamberlyn-mcp", "rb").read()
assert list(m) == ["active", "pending"], m
assert m["pending"] is None
a = m["active"]
assert list(a) == ["revision", "digest", "bytes"], a
assert a["revision"] == 25 and a["bytes"] == len(b)
assert bytes(a["digest"]) == hashlib.sha256(b).digest()
print("ok")
)";
  auto peer = test::run_child({test::python_path(), "-c", script, dir().string()}, "",
                              {.merge_stderr = true});
  EXPECT_EQ(peer.exit_code, 0) << peer.out;
  EXPECT_EQ(peer.out, "ok\n");
}

TEST_F(BridgeTest, ACurrentBridgeIsLeftAsItIs) {
  ASSERT_TRUE(install(image()));
  const struct ::stat bridge_before = stat_of(bridge());
  const struct ::stat manifest_before = stat_of(manifest_path());
  auto again = install(image());
  ASSERT_TRUE(again) << vault::debug_vault_error(again.error());
  EXPECT_EQ(*again, bridge());
  const struct ::stat bridge_after = stat_of(bridge());
  const struct ::stat manifest_after = stat_of(manifest_path());
  EXPECT_EQ(bridge_after.st_ino, bridge_before.st_ino);
  EXPECT_EQ(bridge_after.st_mtim.tv_sec, bridge_before.st_mtim.tv_sec);
  EXPECT_EQ(bridge_after.st_mtim.tv_nsec, bridge_before.st_mtim.tv_nsec);
  EXPECT_EQ(manifest_after.st_ino, manifest_before.st_ino);
}

TEST_F(BridgeTest, AnOlderBridgeIsReplacedInOneRename) {
  ASSERT_TRUE(install(older_image()));
  const int running = ::open(bridge().c_str(), O_RDONLY | O_CLOEXEC);  // a bridge in use
  ASSERT_GE(running, 0);
  ASSERT_TRUE(install(image()));
  EXPECT_EQ(read_bytes(bridge()), current_);
  const Manifest m = manifest();
  EXPECT_EQ(m.active, artifact_of(image()));
  EXPECT_FALSE(m.pending);
  // The old file lives on, whole, for whoever still has it open.
  struct ::stat st {};
  ASSERT_EQ(::fstat(running, &st), 0);
  EXPECT_EQ(static_cast<std::size_t>(st.st_size), older_.size());
  ::close(running);
}

TEST_F(BridgeTest, ANewerRecordedBridgeIsNeverReplaced) {
  for (bool as_pending : {false, true}) {
    SCOPED_TRACE(as_pending ? "pending" : "active");
    Manifest newer;
    (as_pending ? newer.pending : newer.active) = artifact_of(image(26));
    put_manifest(newer);
    EXPECT_TRUE(refused_with(install(image()), kBridgeNewerMessage));
    EXPECT_FALSE(fsys::exists(bridge()));
    EXPECT_EQ(manifest(), newer);
  }
  // With the newer bridge in place too.
  write_bytes(bridge(), current_, 0700);
  Manifest newer;
  newer.active = artifact_of(image(26));
  put_manifest(newer);
  EXPECT_TRUE(refused_with(install(image()), kBridgeNewerMessage));
}

struct Refusal {
  const char* name;
  std::function<void(BridgeTest&)> setup;
  std::string_view message;
};

TEST_F(BridgeTest, UnsafeOrUnknownStateIsRefusedAndLeftAlone) {
  const auto foreign = image_bytes(9);
  const Refusal cases[] = {
      {"bridge directory 0755",
       [](BridgeTest& t) {
         t.make_dir();
         fsys::permissions(t.dir(), static_cast<fsys::perms>(0755));
       },
       kBridgeAccessMessage},
      {"bridge directory is a link",
       [](BridgeTest& t) {
         fsys::create_directory(t.tmp_.path() / "elsewhere");
         fsys::permissions(t.tmp_.path() / "elsewhere", fsys::perms::owner_all);
         fsys::create_directory_symlink(t.tmp_.path() / "elsewhere", t.dir());
       },
       kBridgeAccessMessage},
      {"data directory writable by the group",
       [](BridgeTest& t) { fsys::permissions(t.data_, static_cast<fsys::perms>(0770)); },
       kBridgeAccessMessage},
      {"foreign bridge, no manifest",
       [&](BridgeTest& t) {
         t.make_dir();
         write_bytes(t.bridge(), foreign, 0700);
       },
       kBridgeAccessMessage},
      {"foreign bridge, matching neither record",
       [&](BridgeTest& t) {
         Manifest m;
         m.active = artifact_of(t.image());
         m.pending = artifact_of(t.older_image());
         t.put_manifest(m);
         write_bytes(t.bridge(), foreign, 0700);
       },
       kBridgeAccessMessage},
      {"recorded bridge readable by others",
       [](BridgeTest& t) {
         Manifest m;
         m.active = artifact_of(t.older_image());
         t.put_manifest(m);
         write_bytes(t.bridge(), t.older_, 0755);
       },
       kBridgeAccessMessage},
      {"bridge is a link",
       [](BridgeTest& t) {
         t.make_dir();
         write_bytes(t.tmp_.path() / "real", t.current_, 0700);
         fsys::create_symlink(t.tmp_.path() / "real", t.bridge());
       },
       kBridgeAccessMessage},
      {"manifest with a repeated slot",
       [](BridgeTest& t) {
         t.make_dir();
         std::string a = R"({"revision":1,"digest":[)";
         for (int i = 0; i < 32; ++i) a += (i ? ",0" : "0");
         a += R"(],"bytes":1})";
         const std::string text =
             R"({"active":null,"pending":null,"retired":[{"slot":2,"artifact":)" + a +
             R"(},{"slot":2,"artifact":)" + a + "}]}";
         write_bytes(t.manifest_path(), as_bytes(text), 0600);
       },
       kBridgeAccessMessage},
      {"manifest with an undeclared member",
       [](BridgeTest& t) {
         t.make_dir();
         write_bytes(t.manifest_path(), as_bytes(R"({"active":null,"owner":"me"})"), 0600);
       },
       kBridgeAccessMessage},
      {"manifest over 4096 bytes",
       [](BridgeTest& t) {
         t.make_dir();
         const std::string text = R"({"active":null})" + std::string(4096, ' ');
         write_bytes(t.manifest_path(), as_bytes(text), 0600);
       },
       kBridgeAccessMessage},
      {"manifest readable by others",
       [](BridgeTest& t) {
         t.put_manifest(Manifest{});
         fsys::permissions(t.manifest_path(), static_cast<fsys::perms>(0644));
       },
       kBridgeAccessMessage},
      {"manifest is a link",
       [](BridgeTest& t) {
         t.make_dir();
         write_bytes(t.tmp_.path() / "m.json", as_bytes("{}"), 0600);
         fsys::create_symlink(t.tmp_.path() / "m.json", t.manifest_path());
       },
       kBridgeAccessMessage},
      {"lock file is a link",
       [](BridgeTest& t) {
         t.make_dir();
         write_bytes(t.tmp_.path() / "lock", {}, 0600);
         fsys::create_symlink(t.tmp_.path() / "lock", t.dir() / "install.lock");
       },
       kBridgeAccessMessage},
      {"unrecorded file in the previous slot",
       [](BridgeTest& t) {
         t.make_dir();
         write_bytes(t.dir() / "tamberlyn-mcp.previous", t.older_, 0700);
       },
       kBridgeAccessMessage},
      {"previous slot that does not match its record",
       [&](BridgeTest& t) {
         Manifest m;
         m.previous = artifact_of(t.older_image());
         t.put_manifest(m);
         write_bytes(t.dir() / "tamberlyn-mcp.previous", foreign, 0700);
       },
       kBridgeAccessMessage},
      {"retired slot that does not match its record",
       [&](BridgeTest& t) {
         Manifest m;
         m.retired.push_back({3, artifact_of(t.older_image())});
         t.put_manifest(m);
         write_bytes(retired_bridge_path(t.dir(), 3), foreign, 0700);
       },
       kBridgeAccessMessage},
      {"no data directory", [](BridgeTest& t) { fsys::remove(t.data_); }, kBridgeFailedMessage},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    fsys::remove_all(data_);
    fsys::remove_all(tmp_.path() / "elsewhere");
    fsys::remove_all(tmp_.path() / "real");
    fsys::remove_all(tmp_.path() / "m.json");
    fsys::remove_all(tmp_.path() / "lock");
    SetUp();
    c.setup(*this);
    const bool had_bridge = fsys::exists(fsys::symlink_status(bridge()));
    const auto before = had_bridge ? read_bytes(bridge()) : std::vector<std::uint8_t>{};
    EXPECT_TRUE(refused_with(install(image()), c.message));
    if (had_bridge) {
      EXPECT_EQ(read_bytes(bridge()), before);
    }
  }
}

// A home reached through a link (/home -> /var/home) is used where no one else could have placed
// or changed the link; a link in a folder others may write is refused, naming that folder.
TEST_F(BridgeTest, ALinkOnTheWayIsFollowedOnlyWhereNoOneElseCanChangeIt) {
  const fsys::path real = tmp_.path() / "real";
  fsys::create_directories(real / "data");
  fsys::permissions(real, fsys::perms::owner_all);
  fsys::permissions(real / "data", fsys::perms::owner_all);
  fsys::create_directory_symlink(real, tmp_.path() / "via");
  auto via = install_ai_bridge_into(tmp_.path() / "via" / "data", image());
  ASSERT_TRUE(via) << vault::debug_vault_error(via.error());
  EXPECT_EQ(read_bytes(real / "data" / "ai-bridge" / "tamberlyn-mcp"), current_);
  // The data directory itself as a link.
  fsys::create_directory_symlink(real / "data", tmp_.path() / "data-link");
  EXPECT_TRUE(install_ai_bridge_into(tmp_.path() / "data-link", image()));

  const fsys::path open = tmp_.path() / "open";
  fsys::create_directories(open);
  fsys::permissions(open, fsys::perms::all);
  fsys::create_directory_symlink(real, open / "via");
  fsys::remove_all(real / "data" / "ai-bridge");
  EXPECT_TRUE(refused_with(install_ai_bridge_into(open / "via" / "data", image()),
                           std::string(kUntrustedPathMessage) + ": " + open.string()));
  EXPECT_FALSE(fsys::exists(real / "data" / "ai-bridge"));
}

TEST_F(BridgeTest, AHandEditedBridgeIsRefusedAndKept) {
  ASSERT_TRUE(install(image()));
  auto edited = current_;
  edited[100] ^= 0xff;
  write_bytes(bridge(), edited, 0700);
  EXPECT_TRUE(refused_with(install(image()), kBridgeAccessMessage));
  EXPECT_EQ(read_bytes(bridge()), edited);
}

TEST_F(BridgeTest, ThePreviousSlotIsRecovered) {
  // An interrupted replacement moved the bridge aside and left nothing in its place.
  ASSERT_TRUE(install(image()));
  const ino_t inode = stat_of(bridge()).st_ino;
  fsys::rename(bridge(), dir() / "tamberlyn-mcp.previous");
  Manifest m = manifest();
  m.previous = m.active;
  put_manifest(m);
  ASSERT_TRUE(install(image()));
  EXPECT_EQ(stat_of(bridge()).st_ino, inode);  // moved back, not written again
  EXPECT_FALSE(fsys::exists(dir() / "tamberlyn-mcp.previous"));
  EXPECT_FALSE(manifest().previous);

  // With a bridge in place the previous file is removed; its record goes on the next run.
  write_bytes(dir() / "tamberlyn-mcp.previous", current_, 0700);
  m = manifest();
  m.previous = artifact_of(image());
  put_manifest(m);
  ASSERT_TRUE(install(image()));
  EXPECT_FALSE(fsys::exists(dir() / "tamberlyn-mcp.previous"));
  EXPECT_TRUE(manifest().previous);
  ASSERT_TRUE(install(image()));
  EXPECT_FALSE(manifest().previous);
}

TEST_F(BridgeTest, RetiredSlotsAreClearedAsRecorded) {
  ASSERT_TRUE(install(image()));
  Manifest m = manifest();
  m.retired = {{0, artifact_of(older_image())}, {5, artifact_of(older_image())}};
  put_manifest(m);
  write_bytes(retired_bridge_path(dir(), 0), older_, 0700);  // slot 5 is already gone
  ASSERT_TRUE(install(image()));
  EXPECT_FALSE(fsys::exists(retired_bridge_path(dir(), 0)));
  EXPECT_TRUE(manifest().retired.empty());
  EXPECT_EQ(retired_bridge_path(dir(), 7), dir() / "tamberlyn-mcp.retired-7");
}

TEST_F(BridgeTest, AnUnconfirmedInstallDefersTheUpdate) {
  ASSERT_TRUE(install(image()));
  Manifest m = manifest();
  m.pending = artifact_of(BridgeImage{older_, 25});
  put_manifest(m);
  EXPECT_TRUE(refused_with(install(image()), kBridgeUpdateDeferredMessage));
  EXPECT_EQ(read_bytes(bridge()), current_);
}

TEST_F(BridgeTest, AnInstallKilledBetweenTheManifestWritesIsCompleted) {
  struct Stop {
    const char* name;
    std::function<void()> InstallHooks::*hook;
    bool bridge_written;
  };
  const Stop stops[] = {{"pending recorded", &InstallHooks::after_pending_recorded, false},
                        {"bridge written", &InstallHooks::after_bridge_written, true}};
  for (const Stop& stop : stops) {
    SCOPED_TRACE(stop.name);
    fsys::remove_all(dir());
    ASSERT_TRUE(install(older_image()));
    const int status = in_child([&] {
      InstallHooks hooks;
      hooks.*stop.hook = [] { ::raise(SIGKILL); };
      (void)install(image(), hooks);
      return 0;
    });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    const Manifest left = manifest();
    EXPECT_EQ(left.active, artifact_of(older_image()));
    EXPECT_EQ(left.pending, artifact_of(image()));
    EXPECT_EQ(read_bytes(bridge()), stop.bridge_written ? current_ : older_);
    const ino_t inode = stat_of(bridge()).st_ino;

    auto finished = install(image());
    ASSERT_TRUE(finished) << vault::debug_vault_error(finished.error());
    EXPECT_EQ(read_bytes(bridge()), current_);
    const Manifest done = manifest();
    EXPECT_EQ(done.active, artifact_of(image()));
    EXPECT_FALSE(done.pending);
    // A bridge already written is promoted, not written again.
    if (stop.bridge_written) {
      EXPECT_EQ(stat_of(bridge()).st_ino, inode);
    }
  }
}

TEST_F(BridgeTest, ConcurrentInstallsDoNotWait) {
  int ready[2];
  int go[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    InstallHooks hooks;
    hooks.after_lock = [&] {
      char c = 'x';
      (void)!::write(ready[1], &c, 1);
      (void)!::read(go[0], &c, 1);
    };
    ::_exit(install(image(), hooks) ? 0 : 1);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  // Another process holds the lock.
  EXPECT_TRUE(refused_with(install(image()), kBridgeBusyMessage));
  ASSERT_EQ(::write(go[1], &c, 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);

  // And within one process: every install opens the lock file anew.
  std::expected<fsys::path, vault::VaultError> nested;
  InstallHooks hooks;
  hooks.after_lock = [&] { nested = install(image()); };
  ASSERT_TRUE(install(image(), hooks));
  EXPECT_TRUE(refused_with(nested, kBridgeBusyMessage));
}

TEST(BridgeChecks, OwnershipOfEntries) {
  test::TempDir tmp;
  const fsys::path d = tmp.path();
  write_bytes(d / "file", as_bytes("x"), 0600);
  write_bytes(d / "shared", as_bytes("x"), 0640);
  fsys::create_directory(d / "dir");
  fsys::permissions(d / "dir", fsys::perms::owner_all);
  fsys::create_symlink(d / "file", d / "link");
  struct Case {
    const char* name;
    EntryType want;
    bool ok;
  };
  const Case cases[] = {{"file", EntryType::File, true},     {"file", EntryType::Directory, false},
                        {"dir", EntryType::Directory, true}, {"dir", EntryType::File, false},
                        {"shared", EntryType::File, false},  {"link", EntryType::File, false},
                        {"missing", EntryType::File, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto checked = check_owned_by_current_user(d / c.name, c.want);
    EXPECT_EQ(checked.has_value(), c.ok);
    if (!checked) {
      EXPECT_EQ(checked.error().kind, IoKind::PermissionDenied);
    }
  }
}

TEST(BridgeChecks, MeasuringReadsTheWholeFileWithinItsLimit) {
  test::TempDir tmp;
  const auto bytes = image_bytes(7, 3 * 8192 + 5);
  write_bytes(tmp.path() / "b", bytes, 0700);
  auto measured = measure_bridge_image(tmp.path() / "b");
  ASSERT_TRUE(measured && *measured);
  EXPECT_EQ(crypto::hex_lower((*measured)->digest), crypto::hex_lower(crypto::sha256(bytes)));
  EXPECT_EQ((*measured)->bytes, bytes.size());

  auto none = measure_bridge_image(tmp.path() / "missing");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  // One byte over 32 MiB, sparse.
  const fsys::path big = tmp.path() / "big";
  write_bytes(big, {}, 0700);
  fsys::resize_file(big, kMaxBridgeImageBytes + 1);
  auto refused = measure_bridge_image(big);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, IoKind::InvalidData);
  fsys::resize_file(big, kMaxBridgeImageBytes);
  EXPECT_TRUE(measure_bridge_image(big));
}

TEST(BridgeChecks, EachKindHasItsMessage) {
  const std::pair<IoKind, std::string_view> cases[] = {
      {IoKind::PermissionDenied, kBridgeAccessMessage}, {IoKind::WouldBlock, kBridgeBusyMessage},
      {IoKind::InvalidData, kBridgeInvalidDataMessage}, {IoKind::Unsupported, kBridgeNewerMessage},
      {IoKind::NotFound, kBridgeFailedMessage},         {IoKind::Other, kBridgeFailedMessage}};
  for (const auto& [kind, message] : cases) {
    const vault::VaultError e = bridge_install_error_message(BridgeIoError{kind, "x", 0});
    EXPECT_EQ(e.kind(), vault::VaultErrorKind::InvalidInput);
    EXPECT_EQ(e.detail(), message);
  }
  EXPECT_EQ(BridgeIoError::from_errno(EAGAIN, "").kind, IoKind::WouldBlock);
  EXPECT_EQ(BridgeIoError::from_errno(EPERM, "").kind, IoKind::PermissionDenied);
  EXPECT_EQ(BridgeIoError::from_errno(EIO, "").kind, IoKind::Other);
}

}  // namespace
}  // namespace tamberlyn::ai_bridge_install
