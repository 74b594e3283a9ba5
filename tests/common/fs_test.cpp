#include "common/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>

#include "common/test_helpers.h"

namespace tamberlyn::fs {
namespace {

std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

class FsTest : public ::testing::Test {
 protected:
  FsTest() {
    auto fd = open_directory(dir_.path());
    EXPECT_TRUE(fd);
    if (fd) root_ = std::move(*fd);
  }

  std::filesystem::path at(const std::string& name) const { return dir_.path() / name; }

  void put(const std::string& name, std::string_view content) const {
    std::ofstream(at(name), std::ios::binary) << content;
  }

  std::string get(const std::string& name) const {
    std::ifstream in(at(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  mode_t mode_of(const std::string& name) const {
    struct ::stat st {};
    EXPECT_EQ(::lstat(at(name).c_str(), &st), 0) << name;
    return st.st_mode & 07777;
  }

  // Names in the directory, so a test can see that no temporary file was left behind.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TempDir dir_;
  UniqueFd root_;
};

// Restores the process umask when a test ends.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t m) : old_(::umask(m)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST_F(FsTest, DurableWriteReplacesOrKeepsAsAsked) {
  ASSERT_TRUE(durable_write_at(root_.get(), "vault", bytes("one"), Replace::Allow));
  EXPECT_EQ(get("vault"), "one");
  ASSERT_TRUE(durable_write_at(root_.get(), "vault", bytes("two"), Replace::Allow));
  EXPECT_EQ(get("vault"), "two");

  auto refused = durable_write_at(root_.get(), "vault", bytes("three"), Replace::Never);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().err, EEXIST);
  EXPECT_EQ(get("vault"), "two");

  ASSERT_TRUE(durable_write_at(root_.get(), "blob", bytes(""), Replace::Never));
  EXPECT_EQ(get("blob"), "");
  EXPECT_EQ(entries(), (std::vector<std::string>{"blob", "vault"}));
}

TEST_F(FsTest, DurableWriteRefusesModesForOthers) {
  for (mode_t mode : {mode_t{0644}, mode_t{0755}, mode_t{04700}}) {
    auto refused = durable_write_at(root_.get(), "file", bytes("x"), Replace::Allow, mode);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().err, EINVAL);
  }
  EXPECT_TRUE(entries().empty());
}

TEST_F(FsTest, DurableWriteDoesNotFollowOrReplaceALinkTarget) {
  put("target", "keep");
  std::filesystem::create_symlink(at("target"), at("link"));
  ASSERT_TRUE(durable_write_at(root_.get(), "link", bytes("new"), Replace::Allow));
  // The link itself was replaced by a regular file; what it pointed at is untouched.
  EXPECT_EQ(get("target"), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(at("link")));
  EXPECT_EQ(get("link"), "new");
}

TEST_F(FsTest, PrivateModesWhateverTheUmask) {
  for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    SCOPED_TRACE(mask);
    ScopedUmask umask(mask);
    const std::string suffix = std::to_string(mask);
    ASSERT_TRUE(durable_write_at(root_.get(), "file" + suffix, bytes("x"), Replace::Never));
    EXPECT_EQ(mode_of("file" + suffix), 0600u);
    ASSERT_TRUE(durable_write_at(root_.get(), "prog" + suffix, bytes("x"), Replace::Allow, 0700));
    EXPECT_EQ(mode_of("prog" + suffix), 0700u);
    ASSERT_TRUE(create_private_at(root_.get(), "created" + suffix, Existing::Refuse));
    EXPECT_EQ(mode_of("created" + suffix), 0600u);
    ASSERT_TRUE(ensure_private_directory_at(root_.get(), "dir" + suffix));
    EXPECT_EQ(mode_of("dir" + suffix), 0700u);
    ASSERT_TRUE(ensure_private_directory(at("deep" + suffix) / "a" / "b"));
    EXPECT_EQ(mode_of("deep" + suffix), 0700u);
    EXPECT_EQ(mode_of("deep" + suffix + "/a/b"), 0700u);
  }
  // An existing directory and file are brought to the private modes as well.
  ASSERT_EQ(::mkdir(at("open").c_str(), 0755), 0);
  ASSERT_EQ(::chmod(at("open").c_str(), 0755), 0);
  ASSERT_TRUE(ensure_private_directory_at(root_.get(), "open"));
  EXPECT_EQ(mode_of("open"), 0700u);
  put("shared", "x");
  ASSERT_EQ(::chmod(at("shared").c_str(), 0644), 0);
  ASSERT_TRUE(create_private_at(root_.get(), "shared", Existing::Open));
  EXPECT_EQ(mode_of("shared"), 0600u);
  EXPECT_EQ(get("shared"), "x");
}

TEST_F(FsTest, EnsurePrivateDirectoryKeepsExistingParentsAndRefusesLinks) {
  ASSERT_EQ(::mkdir(at("parent").c_str(), 0755), 0);
  ASSERT_EQ(::chmod(at("parent").c_str(), 0755), 0);
  ASSERT_TRUE(ensure_private_directory(at("parent") / "child"));
  EXPECT_EQ(mode_of("parent"), 0755u);  // the user's folder, not ours to change
  EXPECT_EQ(mode_of("parent/child"), 0700u);

  // A linked parent is followed; a linked last component is refused.
  std::filesystem::create_directory_symlink(at("parent"), at("parent-link"));
  EXPECT_TRUE(ensure_private_directory(at("parent-link") / "child"));
  std::filesystem::create_directory_symlink(at("parent"), at("own-link"));
  auto linked = ensure_private_directory(at("own-link"));
  ASSERT_FALSE(linked);
  EXPECT_TRUE(linked.error().is_symlink()) << linked.error().message();
  auto linked_at = ensure_private_directory_at(root_.get(), "own-link");
  ASSERT_FALSE(linked_at);
  EXPECT_TRUE(linked_at.error().is_symlink());
  EXPECT_EQ(mode_of("parent"), 0755u);
}

TEST_F(FsTest, OpeningThroughALinkIsRefused) {
  put("target", "secret");
  ASSERT_EQ(::mkdir(at("dir").c_str(), 0700), 0);
  std::filesystem::create_symlink(at("target"), at("file-link"));
  std::filesystem::create_directory_symlink(at("dir"), at("dir-link"));

  auto read = open_read_at(root_.get(), "file-link");
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().is_symlink());
  auto whole = read_regular_file_at(root_.get(), "file-link", 100);
  ASSERT_FALSE(whole);
  EXPECT_TRUE(whole.error().is_symlink());
  auto create = create_private_at(root_.get(), "file-link", Existing::Open);
  ASSERT_FALSE(create);
  EXPECT_TRUE(create.error().is_symlink());
  EXPECT_EQ(get("target"), "secret");

  auto dir = open_directory_at(root_.get(), "dir-link");
  ASSERT_FALSE(dir);
  EXPECT_TRUE(dir.error().is_symlink()) << dir.error().message();
  auto dir_path = open_directory(at("dir-link"));
  ASSERT_FALSE(dir_path);
  EXPECT_TRUE(dir_path.error().is_symlink());
  // A plain file where a directory is expected is not a link.
  auto not_dir = open_directory_at(root_.get(), "target");
  ASSERT_FALSE(not_dir);
  EXPECT_EQ(not_dir.error().err, ENOTDIR);
  EXPECT_FALSE(not_dir.error().is_symlink());
}

// A link is followed only when no one else could have placed or changed it; the component that
// broke the rule is named. A path without links keeps to the walk of real directories alone.
TEST_F(FsTest, LinksAreFollowedOnlyWhereNoOneElseCanChangeThem) {
  namespace sfs = std::filesystem;
  const sfs::path base = dir_.path();
  sfs::create_directories(base / "var" / "home" / "u" / "drop");
  // Whatever the umask: only the folders meant for others are writable by them.
  for (const sfs::path& dir : {base / "var", base / "var" / "home", base / "var" / "home" / "u"}) {
    ::chmod(dir.c_str(), 0755);
  }
  ::chmod((base / "var" / "home" / "u" / "drop").c_str(), 0777);
  // As /home -> var/home on an image-based system.
  sfs::create_directory_symlink("var/home", base / "home");
  sfs::create_directories(base / "open");
  ::chmod((base / "open").c_str(), 0777);
  sfs::create_directory_symlink(base / "var" / "home", base / "open" / "home");
  sfs::create_directories(base / "shared" / "u");
  ::chmod((base / "shared").c_str(), 0775);
  sfs::create_directory_symlink(base / "shared", base / "via-shared");
  sfs::create_directory_symlink("loop", base / "loop");

  struct Row {
    const char* name;
    sfs::path path;
    std::optional<sfs::path> resolved;  // none: refused
    sfs::path refused_at;
  };
  const Row rows[] = {
      {"no link, below a folder others may write", base / "open" / "x", base / "open" / "x", {}},
      {"a relative link, the rest still missing",
       base / "home" / "u" / ".local" / "share",
       base / "var" / "home" / "u" / ".local" / "share",
       {}},
      {"a link in a folder others may write", base / "open" / "home" / "u", std::nullopt,
       base / "open"},
      {"a link to a folder others may write", base / "via-shared" / "u", std::nullopt,
       base / "shared"},
      {"a folder others may write past the link", base / "home" / "u" / "drop" / "x", std::nullopt,
       base / "var" / "home" / "u" / "drop"},
      {"a loop of links", base / "loop" / "x", std::nullopt, base / "loop"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto resolved = resolve_trusted_links(row.path);
    if (row.resolved) {
      ASSERT_TRUE(resolved) << resolved.error().path << ": " << resolved.error().reason;
      EXPECT_EQ(*resolved, *row.resolved);
    } else {
      ASSERT_FALSE(resolved) << *resolved;
      EXPECT_EQ(resolved.error().path, row.refused_at) << resolved.error().reason;
    }
  }
  EXPECT_FALSE(resolve_trusted_links("relative/path"));

  // A link that another user owns, even in a folder of ours (only root can make one).
  if (::geteuid() == 0) {
    sfs::create_directory_symlink(base / "var", base / "theirs");
    ASSERT_EQ(::lchown((base / "theirs").c_str(), 65534, 65534), 0);
    auto refused = resolve_trusted_links(base / "theirs" / "home");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().path, base / "theirs");
  }
}

TEST_F(FsTest, ReadRegularFileRefusesBeforeReading) {
  put("small", "12345");
  ASSERT_EQ(::mkdir(at("dir").c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);

  auto ok = read_regular_file_at(root_.get(), "small", 5);
  ASSERT_TRUE(ok);
  EXPECT_EQ(std::string(ok->begin(), ok->end()), "12345");

  struct Case {
    std::string name;
    std::uint64_t max;
    int err;
  };
  const std::vector<Case> cases = {
      {"small", 4, EFBIG},       {"dir", 1 << 20, EINVAL},
      {"fifo", 1 << 20, EINVAL},  // must not block waiting for a writer
      {"missing", 10, ENOENT},   {"../small", 10, EINVAL},
      {"", 10, EINVAL},          {".", 10, EINVAL},
  };
  for (const auto& c : cases) {
    auto r = read_regular_file_at(root_.get(), c.name, c.max);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().err, c.err) << c.name << ": " << r.error().message();
  }
  EXPECT_TRUE(read_regular_file_at(root_.get(), "missing", 10).error().is_not_found());

  // Larger than one read, and empty.
  const std::string big(300000, 'z');
  put("big", big);
  auto b = read_regular_file_at(root_.get(), "big", big.size());
  ASSERT_TRUE(b);
  EXPECT_EQ(b->size(), big.size());
  put("empty", "");
  EXPECT_TRUE(read_regular_file_at(root_.get(), "empty", 0));

  auto secret = read_secret_file_at(root_.get(), "big", big.size());
  ASSERT_TRUE(secret);
  EXPECT_EQ(secret->view(), big);
  EXPECT_EQ(read_secret_file_at(root_.get(), "big", big.size() - 1).error().err, EFBIG);
  EXPECT_EQ(read_secret_file_at(root_.get(), "fifo", 10).error().err, EINVAL);
}

// A regular file longer than fstat says (the kernel's own files give 0) is read to its end in
// buffers grown as it goes, never past the cap.
TEST_F(FsTest, ReadsAFileLongerThanItsStatSize) {
  std::ifstream in("/proc/self/maps", std::ios::binary);
  const std::string expected{std::istreambuf_iterator<char>(in), {}};
  ASSERT_GT(expected.size(), 4096u);  // more than the first look past the stat size
  auto whole = read_regular_file("/proc/self/maps", 1 << 20);
  ASSERT_TRUE(whole) << whole.error().message();
  // The maps of one process differ only where its heap moved between the two reads.
  EXPECT_GT(whole->size(), expected.size() / 2);
  EXPECT_EQ(std::string(whole->begin(), whole->begin() + 100), expected.substr(0, 100));
  EXPECT_EQ(read_regular_file("/proc/self/maps", 4096).error().err, EFBIG);
  EXPECT_EQ(read_regular_file("/proc/self/maps", expected.size() / 2).error().err, EFBIG);
}

TEST_F(FsTest, NamesMustStayInsideTheDirectory) {
  const std::vector<std::string> names = {"", ".", "..", "a/b", "../x", std::string("a\0b", 3)};
  for (const auto& name : names) {
    EXPECT_EQ(durable_write_at(root_.get(), name, bytes("x"), Replace::Allow).error().err, EINVAL);
    EXPECT_EQ(create_private_at(root_.get(), name, Existing::Refuse).error().err, EINVAL);
    EXPECT_EQ(open_read_at(root_.get(), name).error().err, EINVAL);
    EXPECT_EQ(ensure_private_directory_at(root_.get(), name).error().err, EINVAL);
    EXPECT_EQ(unlink_at(root_.get(), name).error().err, EINVAL);
  }
  EXPECT_EQ(entries(), std::vector<std::string>{});
}

TEST_F(FsTest, ReadExactWriteAllAndUnlink) {
  {
    auto fd = create_private_at(root_.get(), "f", Existing::Refuse);
    ASSERT_TRUE(fd);
    ASSERT_TRUE(write_all(fd->get(), bytes("abcdef")));
    ASSERT_TRUE(fsync_fd(fd->get()));
    EXPECT_EQ(create_private_at(root_.get(), "f", Existing::Refuse).error().err, EEXIST);
  }
  auto fd = open_read_at(root_.get(), "f");
  ASSERT_TRUE(fd);
  EXPECT_EQ(stat_fd(fd->get())->st_size, 6);
  std::array<std::uint8_t, 4> four{};
  ASSERT_TRUE(read_exact(fd->get(), four));
  EXPECT_EQ(std::string(four.begin(), four.end()), "abcd");
  auto short_read = read_exact(fd->get(), four);
  ASSERT_FALSE(short_read);
  EXPECT_EQ(short_read.error().err, ENODATA);

  ASSERT_TRUE(unlink_at(root_.get(), "f"));
  EXPECT_TRUE(unlink_at(root_.get(), "f").error().is_not_found());
  EXPECT_TRUE(fsync_directory(root_.get()));
}

TEST_F(FsTest, PositionalReadsAndWritesLeaveTheOffsetAlone) {
  auto fd = create_private_at(root_.get(), "f", Existing::Refuse, Access::ReadWrite);
  ASSERT_TRUE(fd);
  ASSERT_TRUE(write_all(fd->get(), bytes("0123456789")));
  ASSERT_TRUE(write_all_at(fd->get(), bytes("ab"), 2));
  EXPECT_EQ(*seek(fd->get(), 0, SEEK_CUR), 10u);
  std::array<std::uint8_t, 4> four{};
  ASSERT_TRUE(read_exact_at(fd->get(), four, 1));
  EXPECT_EQ(std::string(four.begin(), four.end()), "1ab4");
  EXPECT_EQ(*read_up_to_at(fd->get(), four, 8), 2u);  // the end of the file
  EXPECT_EQ(read_exact_at(fd->get(), four, 8).error().err, ENODATA);
  EXPECT_EQ(*seek(fd->get(), 0, SEEK_SET), 0u);
  std::array<std::uint8_t, 16> all{};
  EXPECT_EQ(*read_up_to(fd->get(), all), 10u);
  EXPECT_EQ(get("f"), "01ab456789");
}

TEST_F(FsTest, TemporaryNamesRenameLinkAndPublish) {
  const std::string temp = temporary_name("vault.tmbl");
  EXPECT_TRUE(temp.starts_with(".vault.tmbl."));
  EXPECT_EQ(temporary_name_target(temp), std::optional<std::string_view>("vault.tmbl"));
  EXPECT_NE(temporary_name("vault.tmbl"), temp);
  for (std::string_view other :
       {"vault.tmbl", ".vault.tmbl.tmp", ".vault.tmbl.0123456789abcdeF.tmp",
        "vault.tmbl.0123456789abcdef.tmp", ".0123456789abcdef.tmp"}) {
    EXPECT_FALSE(temporary_name_target(other)) << other;
  }

  put("a", "one");
  put("b", "two");
  EXPECT_EQ(rename_at(root_.get(), "a", "b", Replace::Never).error().err, EEXIST);
  EXPECT_EQ(link_at(root_.get(), "a", "b").error().err, EEXIST);
  ASSERT_TRUE(rename_at(root_.get(), "a", "c", Replace::Never));
  ASSERT_TRUE(rename_at(root_.get(), "c", "b", Replace::Allow));
  EXPECT_EQ(get("b"), "one");

  // Publishing gives the name once and takes the temporary away, whatever happens.
  put(temp, "new");
  EXPECT_EQ(publish_at(root_.get(), temp, "b").error().err, EEXIST);
  EXPECT_EQ(get("b"), "one");
  put(temp, "new");
  ASSERT_TRUE(publish_at(root_.get(), temp, "fresh"));
  EXPECT_EQ(get("fresh"), "new");
  EXPECT_EQ(entries(), (std::vector<std::string>{"b", "fresh"}));
}

TEST_F(FsTest, TemporaryFilesAreRemovedUnlessPlaced) {
  put("target", "old");
  {
    // Dropped before it is placed, whether still open or already closed.
    auto open = TemporaryFile::create_private(root_.get(), "target");
    ASSERT_TRUE(open);
    EXPECT_EQ(temporary_name_target(open->name()), std::optional<std::string_view>("target"));
    ASSERT_TRUE(write_all(open->fd(), bytes("lost")));
    auto closed = TemporaryFile::create_private(root_.get(), "target");
    ASSERT_TRUE(closed && closed->close_synced());
    // A moved-from temporary leaves the removal to its new owner.
    TemporaryFile moved(std::move(*closed));
    EXPECT_EQ(entries().size(), 3u);
  }
  EXPECT_EQ(entries(), std::vector<std::string>{"target"});

  auto replacing = TemporaryFile::create_private(root_.get(), "target");
  ASSERT_TRUE(replacing && write_all(replacing->fd(), bytes("new")));
  ASSERT_TRUE(replacing->close_synced() && replacing->place(Replace::Allow));
  replacing->discard();
  EXPECT_EQ(get("target"), "new");

  // Never: the existing name stays, and the temporary is gone either way.
  auto refused = TemporaryFile::create_private(root_.get(), "target");
  ASSERT_TRUE(refused && write_all(refused->fd(), bytes("other")));
  EXPECT_EQ(refused->place(Replace::Never).error().err, EEXIST);
  EXPECT_EQ(get("target"), "new");
  EXPECT_EQ(entries(), std::vector<std::string>{"target"});

  // A rename that fails keeps the temporary until the drop removes it.
  ASSERT_EQ(::mkdir(at("dir").c_str(), 0700), 0);
  put("dir/inside", "x");
  {
    auto blocked = TemporaryFile::create_private(root_.get(), "dir");
    ASSERT_TRUE(blocked);
    EXPECT_FALSE(blocked->place(Replace::Allow));
    EXPECT_EQ(entries().size(), 3u);
  }
  EXPECT_EQ(entries(), (std::vector<std::string>{"dir", "target"}));
}

TEST_F(FsTest, NewFilesTakeTheUmaskOrStayPrivate) {
  ScopedUmask umask(027);
  auto ordinary = TemporaryFile::create_umasked(root_.get(), "ordinary", 0666);
  ASSERT_TRUE(ordinary);
  EXPECT_EQ(mode_of(ordinary->name()), 0640u);
  auto kept = TemporaryFile::create_private(root_.get(), "kept", Access::ReadWrite);
  ASSERT_TRUE(kept);
  EXPECT_EQ(mode_of(kept->name()), 0600u);
  ASSERT_TRUE(create_new_at(root_.get(), "made", 0644));
  EXPECT_EQ(mode_of("made"), 0640u);
  EXPECT_EQ(create_new_at(root_.get(), "made", 0644).error().err, EEXIST);
  ASSERT_EQ(::symlink("made", at("link").c_str()), 0);
  EXPECT_EQ(create_new_at(root_.get(), "link", 0644).error().err, EEXIST);
  EXPECT_EQ(get("made"), "");

  // An unnamed file is readable and writable but no entry leads to it.
  ordinary->discard();
  kept->discard();
  auto unnamed = create_unnamed_file_at(root_.get(), "scratch-");
  ASSERT_TRUE(unnamed);
  ASSERT_TRUE(write_all_at(unnamed->get(), bytes("abc"), 0));
  std::array<std::uint8_t, 3> back{};
  ASSERT_TRUE(read_exact_at(unnamed->get(), back, 0));
  EXPECT_EQ(std::string(back.begin(), back.end()), "abc");
  EXPECT_EQ(stat_fd(unnamed->get())->st_mode & 07777, 0600u);
  EXPECT_EQ(entries(), (std::vector<std::string>{"link", "made"}));
}

TEST_F(FsTest, ExclusiveLocksAndUniqueDirectories) {
  put("lock", "");
  auto first = open_read_at(root_.get(), "lock");
  auto second = open_read_at(root_.get(), "lock");
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(lock_exclusive(first->get()));
  EXPECT_EQ(lock_exclusive(second->get()).error().err, EWOULDBLOCK);
  first->reset();
  EXPECT_TRUE(lock_exclusive(second->get()));

  ScopedUmask umask(0);
  auto one = create_unique_directory_at(root_.get(), "stage-");
  auto two = create_unique_directory_at(root_.get(), "stage-");
  ASSERT_TRUE(one && two);
  EXPECT_NE(*one, *two);
  EXPECT_TRUE(one->starts_with("stage-"));
  EXPECT_EQ(one->size(), 6u + 6u);
  EXPECT_EQ(mode_of(*one), 0700u);
  put(*one + "/file", "x");
  EXPECT_EQ(remove_directory_at(root_.get(), *one).error().err, ENOTEMPTY);
  ASSERT_TRUE(remove_tree(at(*one)));
  ASSERT_TRUE(remove_directory_at(root_.get(), *two));
  EXPECT_EQ(entries(), std::vector<std::string>{"lock"});
}

std::size_t open_descriptor_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST_F(FsTest, ListDirectoryGivesNamesAndTypesWithoutFollowingLinks) {
  put("file", "x");
  ASSERT_EQ(::mkdir(at("sub").c_str(), 0700), 0);
  put("sub/inner", "not listed");
  ASSERT_EQ(::symlink("file", at("link").c_str()), 0);
  ASSERT_EQ(::symlink("sub", at("dir-link").c_str()), 0);
  ASSERT_EQ(::symlink("missing", at("dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  const std::string odd = "\xff\nname";
  put(odd, "");
  ASSERT_EQ(::mkdir(at("empty").c_str(), 0700), 0);

  const std::vector<std::pair<std::string, FileType>> expected = {
      {"dangling", FileType::Symlink}, {"dir-link", FileType::Symlink},
      {"empty", FileType::Directory},  {"fifo", FileType::Other},
      {"file", FileType::Regular},     {"link", FileType::Symlink},
      {"sub", FileType::Directory},    {odd, FileType::Regular},
  };
  const std::size_t descriptors = open_descriptor_count();
  // Twice through the same descriptor: the second listing starts from the beginning again.
  for (int round = 0; round < 2; ++round) {
    auto listed = list_directory_at(root_.get());
    ASSERT_TRUE(listed) << listed.error().message();
    std::vector<std::pair<std::string, FileType>> got;
    for (const auto& e : *listed) got.emplace_back(e.name, e.type);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected) << "round " << round;
  }
  auto empty = open_directory_at(root_.get(), "empty");
  ASSERT_TRUE(empty);
  EXPECT_EQ(list_directory_at(empty->get())->size(), 0u);
  EXPECT_EQ(open_descriptor_count(), descriptors + 1);  // only `empty`: nothing leaked
  EXPECT_NE(::fcntl(root_.get(), F_GETFD), -1);         // ours stays open
}

TEST_F(FsTest, ListDirectoryReportsBadDescriptors) {
  put("file", "x");
  auto file = open_read_at(root_.get(), "file");
  ASSERT_TRUE(file);
  const std::size_t descriptors = open_descriptor_count();
  EXPECT_EQ(list_directory_at(file->get()).error().err, ENOTDIR);
  const int closed = file->get();
  file->reset();
  EXPECT_EQ(list_directory_at(closed).error().err, EBADF);
  EXPECT_EQ(list_directory_at(-1).error().err, EBADF);
  EXPECT_EQ(open_descriptor_count(), descriptors - 1);  // the file closed, nothing leaked
}

TEST(UniqueFd, ClosesReleasesAndMoves) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  {
    UniqueFd a(fds[0]);
    UniqueFd b = std::move(a);
    EXPECT_FALSE(a);
    EXPECT_EQ(b.get(), fds[0]);
  }
  EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1);  // closed
  UniqueFd c(fds[1]);
  const int raw = c.release();
  EXPECT_FALSE(c);
  EXPECT_NE(::fcntl(raw, F_GETFD), -1);  // still open
  EXPECT_TRUE(::fcntl(raw, F_GETFD) & FD_CLOEXEC);
  ::close(raw);
}

TEST(FsError, MessageNamesOperationAndCause) {
  FsError e{ENOENT, "open vault.tmbl"};
  EXPECT_EQ(e.message(), "open vault.tmbl: No such file or directory");
  EXPECT_TRUE(e.is_not_found());
  EXPECT_FALSE(e.is_symlink());
}

}  // namespace
}  // namespace tamberlyn::fs
