#include "vault/file/storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_helpers.h"
#include "support/memory_keychain.h"
#include "vault/manager/security_journal.h"

namespace tamberlyn::vault {
namespace {

namespace fsys = std::filesystem;

constexpr const char* kChildRole = "TAMBERLYN_TEST_CHILD_ROLE";
constexpr const char* kChildDir = "TAMBERLYN_TEST_DIR";

std::string read_file(const fsys::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
void write_file(const fsys::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}
unsigned mode_of(const fsys::path& p) {
  struct stat st {};
  if (lstat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Runs this test binary again with a gtest filter and a role.
test::ChildResult run_self(const std::string& filter, const std::string& role,
                           const fsys::path& dir) {
  return test::run_child(
      {test::self_exe(), "--gtest_filter=" + filter}, {},
      {.set = {std::string(kChildRole) + "=" + role, std::string(kChildDir) + "=" + dir.string()},
       .merge_stderr = true});
}

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fsys::temp_directory_path() / "tmbl-storage-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    vault_ = root_ / "data" / "com.wendrop.tamberlyn" / "vault";
    old_umask_ = umask(022);
  }
  void TearDown() override {
    umask(old_umask_);
    fsys::remove_all(root_);
  }

  static void expect_error(const std::expected<VaultStorage, VaultError>& r, VaultErrorKind k) {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), k) << debug_vault_error(r.error());
  }

  fsys::path root_, vault_;
  mode_t old_umask_ = 0;
};

TEST_F(StorageTest, FirstRunCreatesPrivateDirectoryAndLockFile) {
  auto storage = open_vault_storage(vault_);
  ASSERT_TRUE(storage.has_value()) << debug_vault_error(storage.error());
  EXPECT_EQ(mode_of(vault_), 0700u);
  EXPECT_EQ(mode_of(vault_ / "vault.lock"), 0600u);
  // Parents are the user's folders: made as the umask says.
  EXPECT_EQ(mode_of(vault_.parent_path()), 0755u);
  EXPECT_FALSE(fsys::exists(vault_ / "vault.tmbl"));
  EXPECT_EQ(storage->dir, fsys::canonical(vault_));
  EXPECT_EQ(storage->vault_path, storage->dir / "vault.tmbl");
  EXPECT_TRUE(storage->lock_file);
  EXPECT_EQ(read_file(vault_ / "vault.lock"), "");
}

TEST_F(StorageTest, ExistingModesAreTightened) {
  fsys::create_directories(vault_);
  chmod(vault_.c_str(), 0755);
  write_file(vault_ / "vault.lock", "keep");
  chmod((vault_ / "vault.lock").c_str(), 0644);
  auto storage = open_vault_storage(vault_);
  ASSERT_TRUE(storage.has_value()) << debug_vault_error(storage.error());
  EXPECT_EQ(mode_of(vault_), 0700u);
  EXPECT_EQ(mode_of(vault_ / "vault.lock"), 0600u);
  EXPECT_EQ(read_file(vault_ / "vault.lock"), "keep");  // never truncated
}

// What killed writers leave is removed when the next process opens the directory; anything
// that only looks like it (links, directories, other names) stays.
TEST_F(StorageTest, OpeningRemovesTheLeftoversOfKilledWrites) {
  const std::string hex16 = "0123456789abcdef";
  const std::string blob = std::string(32, 'a') + ".bin";
  fsys::create_directories(vault_ / "attachments");
  fsys::create_directories(vault_ / "backups");
  fsys::create_directories(root_ / "elsewhere");
  const fsys::path exported = root_ / "elsewhere" / (".mine.tmbl." + hex16 + ".tmp");
  const std::vector<fsys::path> leftovers = {
      vault_ / (".vault.tmbl." + hex16 + ".tmp"),
      vault_ / (".security-events.json." + hex16 + ".tmp"),
      vault_ / "attachments" / ("." + blob + "." + hex16 + ".tmp"),
      vault_ / "backups" / (".tamberlyn-1-x.tmbl." + hex16 + ".tmp"),
      // An external backup's temporary, and the note that names it.
      exported,
      vault_ / ("external-backup-" + hex16 + ".note"),
      vault_ / "tamberlyn-encrypted-Ab3dE9",
      // A damaged-store snapshot not yet renamed, with its attachments folder.
      vault_ / "backups" / ".restore-Xy12Zw",
  };
  for (std::size_t i = 0; i + 2 < leftovers.size(); ++i) write_file(leftovers[i], "partial");
  write_file(leftovers[5], exported.string());
  fsys::create_directory(leftovers[6]);
  write_file(leftovers[6] / blob, "staged");
  fsys::create_directories(leftovers[7] / "attachments");
  write_file(leftovers[7] / "vault.tmbl", "copy");
  write_file(leftovers[7] / "attachments" / blob, "copy");
  const std::vector<fsys::path> kept = {
      vault_ / ".vault.tmbl.0123.tmp",            // not the temporary form
      vault_ / ("vault.tmbl." + hex16 + ".tmp"),  // no leading dot
      vault_ / ("." + hex16 + ".tmp"),            // names no file
      vault_ / "attachments" / blob,              // an attachment itself
      root_ / "elsewhere" / "mine.tmbl",          // named by a note, but no temporary
      vault_ / "tamberlyn-encrypted-toolong",     // not a staging name
  };
  for (std::size_t i = 0; i + 1 < kept.size(); ++i) write_file(kept[i], "keep");
  fsys::create_directory(kept.back());
  write_file(vault_ / ("external-backup-" + std::string(16, 'b') + ".note"),
             (root_ / "elsewhere" / "mine.tmbl").string());
  // Links named like leftovers, and a staging name holding a directory, are not ours to follow.
  write_file(root_ / "elsewhere" / "target", "outside");
  fsys::create_symlink(root_ / "elsewhere" / "target", vault_ / (".link.x." + hex16 + ".tmp"));
  fsys::create_directory_symlink(root_ / "elsewhere", vault_ / "tamberlyn-encrypted-LinkEd");
  fsys::create_directories(vault_ / "tamberlyn-encrypted-Nested" / "inner");

  auto storage = open_vault_storage(vault_);
  ASSERT_TRUE(storage.has_value()) << debug_vault_error(storage.error());
  for (const auto& path : leftovers) EXPECT_FALSE(fsys::exists(path)) << path;
  for (const auto& path : kept) EXPECT_TRUE(fsys::exists(path)) << path;
  EXPECT_TRUE(fsys::is_symlink(vault_ / (".link.x." + hex16 + ".tmp")));
  EXPECT_TRUE(fsys::is_symlink(vault_ / "tamberlyn-encrypted-LinkEd"));
  EXPECT_TRUE(fsys::exists(vault_ / "tamberlyn-encrypted-Nested" / "inner"));
  EXPECT_EQ(read_file(root_ / "elsewhere" / "target"), "outside");
  // Nothing is left to remove at the next call.
  EXPECT_EQ(remove_leftover_files(*storage), 0u);
}

TEST_F(StorageTest, DirectoryIsResolvedThroughLinkedParentsAndDots) {
  fsys::create_directories(root_ / "real");
  fsys::create_directory_symlink(root_ / "real", root_ / "linked");
  auto storage = open_vault_storage(root_ / "linked" / "x" / ".." / "vault");
  ASSERT_TRUE(storage.has_value()) << debug_vault_error(storage.error());
  EXPECT_EQ(storage->dir, fsys::canonical(root_ / "real" / "vault"));
}

TEST_F(StorageTest, SymbolicLinksAreRefused) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    fsys::path must_not_exist;  // nothing is created at the link's target
  };
  fsys::path target = root_ / "target";
  const Case cases[] = {
      {"vault to a directory",
       [&] {
         fsys::create_directories(target);
         fsys::create_directories(vault_.parent_path());
         fsys::create_directory_symlink(target, vault_);
       },
       target / "vault.lock"},
      {"vault dangling",
       [&] {
         fsys::create_directories(vault_.parent_path());
         fsys::create_directory_symlink(target, vault_);
       },
       target},
      {"vault.lock dangling",
       [&] {
         fsys::create_directories(vault_);
         fsys::create_symlink(target, vault_ / "vault.lock");
       },
       target},
      {"vault.lock to a file",
       [&] {
         fsys::create_directories(vault_);
         write_file(root_ / "file", "x");
         fsys::create_symlink(root_ / "file", vault_ / "vault.lock");
       },
       root_ / "nothing"},
      {"vault.tmbl to a file",
       [&] {
         fsys::create_directories(vault_);
         write_file(root_ / "file", "x");
         fsys::create_symlink(root_ / "file", vault_ / "vault.tmbl");
       },
       vault_ / "vault.lock"},
      {"vault.tambl to a file",
       [&] {
         fsys::create_directories(vault_);
         write_file(root_ / "file", "x");
         fsys::create_symlink(root_ / "file", vault_ / "vault.tambl");
       },
       vault_ / "vault.tmbl"},
      {"vault.tambl a directory", [&] { fsys::create_directories(vault_ / "vault.tambl"); },
       vault_ / "vault.tmbl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fsys::remove_all(root_);
    fsys::create_directories(root_);
    c.arrange();
    expect_error(open_vault_storage(vault_), VaultErrorKind::UnsafePath);
    EXPECT_FALSE(fsys::exists(fsys::symlink_status(c.must_not_exist)));
  }
}

TEST_F(StorageTest, RegularFileAsDirectoryIsStorage) {
  fsys::create_directories(vault_.parent_path());
  write_file(vault_, "not a directory");
  expect_error(open_vault_storage(vault_), VaultErrorKind::Storage);
}

TEST_F(StorageTest, LegacyVaultFileIsBroughtOver) {
  fsys::create_directories(vault_);
  write_file(vault_ / "vault.tambl", "old vault");
  {
    auto storage = open_vault_storage(vault_);
    ASSERT_TRUE(storage.has_value()) << debug_vault_error(storage.error());
  }
  EXPECT_EQ(read_file(vault_ / "vault.tmbl"), "old vault");
  EXPECT_FALSE(fsys::exists(vault_ / "vault.tambl"));

  // With both names present, both stay.
  write_file(vault_ / "vault.tambl", "older vault");
  {
    auto storage = open_vault_storage(vault_);
    ASSERT_TRUE(storage.has_value()) << debug_vault_error(storage.error());
  }
  EXPECT_EQ(read_file(vault_ / "vault.tmbl"), "old vault");
  EXPECT_EQ(read_file(vault_ / "vault.tambl"), "older vault");
}

TEST_F(StorageTest, DanglingVaultFileLinkCountsAsNoVaultFile) {
  fsys::create_directories(vault_);
  fsys::create_symlink(root_ / "missing", vault_ / "vault.tmbl");
  write_file(vault_ / "vault.tambl", "old vault");
  auto storage = open_vault_storage(vault_);
  ASSERT_TRUE(storage.has_value()) << debug_vault_error(storage.error());
  EXPECT_EQ(fsys::symlink_status(vault_ / "vault.tmbl").type(), fsys::file_type::regular);
  EXPECT_EQ(read_file(vault_ / "vault.tmbl"), "old vault");
  EXPECT_FALSE(fsys::exists(root_ / "missing"));
}

// Child side: tries to open the directory the parent names and reports what it got.
TEST(StorageChild, Opens) {
  const char* role = std::getenv(kChildRole);
  if (role == nullptr) GTEST_SKIP() << "run by the tests below in a child process";
  auto storage = open_vault_storage(std::getenv(kChildDir));
  if (std::string(role) == "expect-already-open") {
    ASSERT_FALSE(storage.has_value());
    EXPECT_EQ(storage.error().kind(), VaultErrorKind::AlreadyOpen);
  } else {
    ASSERT_TRUE(storage.has_value()) << debug_vault_error(storage.error());
  }
}

TEST_F(StorageTest, SecondProcessGetsAlreadyOpen) {
  {
    auto storage = open_vault_storage(vault_);
    ASSERT_TRUE(storage.has_value()) << debug_vault_error(storage.error());
    const auto child = run_self("StorageChild.Opens", "expect-already-open", vault_);
    EXPECT_EQ(child.exit_code, 0) << test::quoted_child_output(child.out);
    // A second opening within the process is kept out the same way.
    expect_error(open_vault_storage(vault_), VaultErrorKind::AlreadyOpen);
  }
  // Once the first holder is gone the lock is free again; the file stays.
  const auto child = run_self("StorageChild.Opens", "expect-open", vault_);
  EXPECT_EQ(child.exit_code, 0) << test::quoted_child_output(child.out);
  EXPECT_TRUE(fsys::exists(vault_ / "vault.lock"));
  EXPECT_TRUE(open_vault_storage(vault_).has_value());
}

// The journal is reached from the opened directory, not by its path: a directory swapped in
// at the path afterwards is never written.
TEST_F(StorageTest, JournalIsOpenedFromTheOpenedDirectory) {
  auto storage = open_vault_storage(vault_);
  ASSERT_TRUE(storage.has_value()) << debug_vault_error(storage.error());
  fsys::rename(vault_, root_ / "moved");
  fsys::create_directories(root_ / "decoy");
  fsys::create_directory_symlink(root_ / "decoy", vault_);

  auto keychain = std::make_shared<test::MemoryKeychain>();
  auto journal = open_storage_security_journal(*storage, keychain);
  ASSERT_TRUE(journal.has_value()) << debug_vault_error(journal.error());
  EXPECT_EQ(journal->path(), storage->dir / "security-events.json");
  ASSERT_TRUE(append_security_journal_event(*journal, "vault-access", "locked").has_value());
  EXPECT_TRUE(fsys::exists(root_ / "moved" / "security-events.json"));
  EXPECT_TRUE(fsys::is_empty(root_ / "decoy"));
  EXPECT_EQ(mode_of(root_ / "moved" / "security-events.json"), 0600u);
}

}  // namespace
}  // namespace tamberlyn::vault
