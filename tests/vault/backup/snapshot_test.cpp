// Damaged-store snapshots on a real vault directory: what a snapshot holds and its manifest
// (read by python's json), the verification of an existing one, files that change while they
// are copied, the strict checks before removal, and the reader of small regular files.
#include "vault/backup/snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/crypto.h"
#include "vault/backup/backup.h"
#include "vault/backup/storage_fixture.h"

namespace tamberlyn::vault {
namespace {

using storage_test::list_dir;
using storage_test::mode_of;
using storage_test::read_file;
using storage_test::run_child;
using storage_test::sample_document;
using storage_test::TempDir;
using storage_test::write_file;
using storage_test::write_text;

// Appends one byte to `path` from a child process.
void append_from_child(const std::filesystem::path& path) {
  const auto appended = run_child({"/bin/sh", "-c", "printf x >> \"$1\"", "sh", path.string()}, "");
  ASSERT_EQ(appended.exit_code, 0);
}

class SnapshotTest : public ::testing::Test {
 protected:
  void make_vault(std::size_t files) {
    vault_.create_and_open(sample_document(files));
    ASSERT_FALSE(HasFatalFailure());
    stored_ = read_file(vault_.vault_file());
  }
  const VaultStorage& storage() { return vault_.manager().storage; }
  const std::vector<Blob>& blobs() { return vault_.manager().envelope->attachments; }
  std::filesystem::path stored_file(std::size_t i) {
    return vault_.attachments_dir() / attachment_file_name(blobs()[i].id);
  }

  // The entries as a restore finds them in the store.
  std::vector<RestoreManifestEntry> found_entries() {
    std::vector<RestoreManifestEntry> entries;
    for (const Blob& blob : blobs()) {
      const std::string name = attachment_file_name(blob.id);
      auto found = read_small_regular_file(vault_.attachments_dir() / name);
      EXPECT_TRUE(found) << debug_vault_error(found.error());
      entries.push_back(describe_found_file(name, found ? *found : std::nullopt));
    }
    return entries;
  }

  std::filesystem::path snapshot_path() {
    return vault_.backups_dir() / (std::string(kSnapshotDirPrefix) + sha256_hex_digest(stored_));
  }

  void snapshot() {
    auto made = snapshot_damaged_store(storage(), stored_, found_entries());
    ASSERT_TRUE(made) << debug_vault_error(made.error());
  }

  std::vector<std::string> temporaries() {
    std::vector<std::string> out;
    for (const auto& name : list_dir(vault_.backups_dir())) {
      if (name.starts_with(".restore-")) out.push_back(name);
    }
    return out;
  }

  storage_test::VaultFixture vault_;
  std::vector<std::uint8_t> stored_;
};

TEST_F(SnapshotTest, AStoreWhoseOnlyAttachmentIsMissing) {
  make_vault(1);
  const std::string name = attachment_file_name(blobs()[0].id);
  std::filesystem::remove(stored_file(0));
  snapshot();
  ASSERT_FALSE(HasFatalFailure());

  const auto snap = snapshot_path();
  EXPECT_EQ(snap.filename().string().size(), kSnapshotDirNameBytes);
  EXPECT_EQ(mode_of(snap) & 07777, 0700u);
  EXPECT_EQ(list_dir(snap),
            (std::vector<std::string>{"attachments", "manifest.json", "vault.tmbl"}));
  EXPECT_TRUE(list_dir(snap / "attachments").empty());
  EXPECT_EQ(mode_of(snap / "attachments") & 07777, 0700u);
  EXPECT_EQ(mode_of(snap / "manifest.json") & 07777, 0600u);
  EXPECT_EQ(mode_of(snap / "vault.tmbl") & 07777, 0600u);
  EXPECT_EQ(read_file(snap / "vault.tmbl"), stored_);

  const auto manifest = read_file(snap / "manifest.json");
  const std::string text(manifest.begin(), manifest.end());
  EXPECT_EQ(text, "{\"files\":[[\"" + name +
                      "\",null]],\"format\":1,\"kind\":\"damaged-encrypted-store\","
                      "\"primary_sha256\":\"" +
                      sha256_hex_digest(stored_) + "\"}");
  const auto parsed =
      run_child({tamberlyn::test::python_path(), "-c",
                 "import json,sys; t=open(sys.argv[1]).read(); m=json.loads(t); "
                 "assert json.dumps(m, sort_keys=True, separators=(',', ':')) == t; "
                 "print(m['format'], m['kind'], len(m['files']), m['files'][0][1])",
                 (snap / "manifest.json").string()},
                "");
  EXPECT_EQ(parsed.exit_code, 0);
  EXPECT_EQ(parsed.out, "1 damaged-encrypted-store 1 None\n");
  EXPECT_TRUE(temporaries().empty());
}

TEST_F(SnapshotTest, PresentFilesAreCopiedAndASecondRunOnlyVerifies) {
  make_vault(2);
  std::filesystem::remove(stored_file(1));
  snapshot();
  ASSERT_FALSE(HasFatalFailure());
  const auto snap = snapshot_path();
  const std::string present = attachment_file_name(blobs()[0].id);
  EXPECT_EQ(list_dir(snap / "attachments"), std::vector<std::string>{present});
  EXPECT_EQ(read_file(snap / "attachments" / present), read_file(stored_file(0)));
  const std::string manifest = [&] {
    const auto bytes = read_file(snap / "manifest.json");
    return std::string(bytes.begin(), bytes.end());
  }();
  EXPECT_NE(manifest.find("[[\"" + present + "\",[" + std::to_string(blobs()[0].bytes) + ",\"" +
                          crypto::hex_lower(blobs()[0].digest) + "\"]],"),
            std::string::npos)
      << manifest;

  struct ::stat before {};
  ASSERT_EQ(::stat((snap / "manifest.json").c_str(), &before), 0);
  snapshot();
  struct ::stat after {};
  ASSERT_EQ(::stat((snap / "manifest.json").c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_TRUE(temporaries().empty());

  // A snapshot under the name that holds anything else fails the operation and is left alone.
  write_file(snap / "attachments" / present, std::vector<std::uint8_t>(blobs()[0].bytes, 0));
  EXPECT_EQ(snapshot_damaged_store(storage(), stored_, found_entries()).error(),
            VaultErrorKind::RestoreFailed);
  write_text(snap / "manifest.json", "{}");
  EXPECT_EQ(snapshot_damaged_store(storage(), stored_, found_entries()).error(),
            VaultErrorKind::RestoreFailed);
}

TEST_F(SnapshotTest, AStoredFileThatChangesWhileItIsCopiedFailsAndLeavesNoSnapshot) {
  make_vault(2);
  std::filesystem::remove(stored_file(1));
  const auto entries = found_entries();
  const auto target = stored_file(0);
  storage_test::ReadHookOps ops([&](const std::filesystem::path& path) {
    if (path == target) append_from_child(path);
  });
  auto made = snapshot_damaged_store(storage(), stored_, entries, ops);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), VaultErrorKind::RestoreFailed);
  EXPECT_FALSE(std::filesystem::exists(snapshot_path()));
  EXPECT_TRUE(temporaries().empty());

  // The file grew before the copy started: it no longer matches what the caller found.
  made = snapshot_damaged_store(storage(), stored_, entries);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), VaultErrorKind::RestoreFailed);

  // vault.tmbl changed after the caller read it.
  std::vector<std::uint8_t> older = stored_;
  older.back() = ' ';
  std::filesystem::remove(target);
  EXPECT_EQ(snapshot_damaged_store(storage(), older, found_entries()).error(),
            VaultErrorKind::RestoreFailed);
  EXPECT_TRUE(temporaries().empty());
  EXPECT_FALSE(std::filesystem::exists(
      vault_.backups_dir() / (std::string(kSnapshotDirPrefix) + sha256_hex_digest(older))));
}

TEST_F(SnapshotTest, RemovalChecksFirstAndLeavesOtherEntriesAlone) {
  make_vault(1);
  ASSERT_TRUE(publish_backup_file(storage(), "tamberlyn-keep.tmbl"));
  std::filesystem::remove(stored_file(0));
  snapshot();
  ASSERT_FALSE(HasFatalFailure());
  write_text(vault_.backups_dir() / "notes.txt", "x");
  // Upper-case digits: not a snapshot, not looked at, even though it is not one.
  std::string upper = std::string(kSnapshotDirPrefix) + sha256_hex_digest(stored_);
  std::transform(upper.begin() + kSnapshotDirPrefix.size(), upper.end(),
                 upper.begin() + kSnapshotDirPrefix.size(), ::toupper);
  std::filesystem::create_directory(vault_.backups_dir() / upper);

  ASSERT_TRUE(remove_restore_snapshots(vault_.dir(), SnapshotRemoval::CheckOnly));
  EXPECT_TRUE(std::filesystem::exists(snapshot_path()));
  auto removed = remove_restore_snapshots(vault_.dir(), SnapshotRemoval::Remove);
  ASSERT_TRUE(removed) << debug_vault_error(removed.error());
  EXPECT_EQ(list_dir(vault_.backups_dir()),
            (std::vector<std::string>{upper, "notes.txt", "tamberlyn-keep.tmbl"}));
  EXPECT_TRUE(remove_restore_snapshots(vault_.root() / "none", SnapshotRemoval::Remove));
}

TEST_F(SnapshotTest, AnUnsoundSnapshotIsRefusedAndNothingIsRemoved) {
  make_vault(2);
  std::filesystem::remove(stored_file(1));
  snapshot();
  ASSERT_FALSE(HasFatalFailure());
  const auto snap = snapshot_path();
  const auto manifest_bytes = read_file(snap / "manifest.json");
  const std::string manifest(manifest_bytes.begin(), manifest_bytes.end());
  const std::string first = attachment_file_name(blobs()[0].id);
  const std::string second = attachment_file_name(blobs()[1].id);
  auto replaced = [&](std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };

  struct Case {
    const char* what;
    std::function<void()> spoil;
    VaultErrorKind kind = VaultErrorKind::UnsafePath;
  };
  const std::vector<Case> cases = {
      {"an extra file", [&] { write_text(snap / "notes", "x"); }},
      {"an extra attachment file", [&] { write_text(snap / "attachments" / second, "x"); }},
      {"format 2",
       [&] {
         write_text(snap / "manifest.json", replaced(manifest, "\"format\":1", "\"format\":2"));
       }},
      {"primary digest of another file",
       [&] {
         write_text(snap / "manifest.json",
                    replaced(manifest, sha256_hex_digest(stored_), std::string(64, 'a')));
       }},
      {"one attachment named twice",
       [&] {
         write_text(snap / "manifest.json",
                    replaced(manifest, "\"" + second + "\"", "\"" + first + "\""));
       }},
      {"a present file recorded as missing",
       [&] {
         write_text(snap / "manifest.json",
                    replaced(manifest,
                             "[" + std::to_string(blobs()[0].bytes) + ",\"" +
                                 crypto::hex_lower(blobs()[0].digest) + "\"]",
                             "null"));
       }},
      {"a vault file of another state", [&] { write_text(snap / "vault.tmbl", "{}"); }},
      {"a link as the vault file",
       [&] {
         std::filesystem::remove(snap / "vault.tmbl");
         std::filesystem::create_symlink(vault_.vault_file(), snap / "vault.tmbl");
       }},
      {"not JSON", [&] { write_text(snap / "manifest.json", "{"); }, VaultErrorKind::Serialization},
  };
  for (const Case& c : cases) {
    // Put the sound snapshot back, then spoil it.
    std::filesystem::remove_all(snap);
    snapshot();
    ASSERT_FALSE(HasFatalFailure()) << c.what;
    c.spoil();
    const auto before = list_dir(snap);
    auto removed = remove_restore_snapshots(vault_.dir(), SnapshotRemoval::Remove);
    ASSERT_FALSE(removed) << c.what;
    EXPECT_EQ(removed.error(), c.kind) << c.what << ": " << debug_vault_error(removed.error());
    EXPECT_EQ(list_dir(snap), before) << c.what;
    EXPECT_TRUE(std::filesystem::exists(snap / "attachments" / first)) << c.what;
  }
}

TEST(SmallRegularFile, MissingFilesLinksOtherTypesAndSizes) {
  TempDir tmp;
  const auto dir = tmp.path();
  write_file(dir / "largest", std::vector<std::uint8_t>(kMaxSmallFileBytes, 1));
  write_file(dir / "too-large", std::vector<std::uint8_t>(kMaxSmallFileBytes + 1, 1));
  write_text(dir / "small", "abc");
  std::filesystem::create_symlink(dir / "small", dir / "link");
  std::filesystem::create_directory(dir / "sub");
  std::filesystem::create_directory_symlink(dir / "sub", dir / "sublink");
  write_text(dir / "sub" / "inner", "x");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

  auto small = read_small_regular_file(dir / "small");
  ASSERT_TRUE(small);
  ASSERT_TRUE(small->has_value());
  EXPECT_EQ(**small, (std::vector<std::uint8_t>{'a', 'b', 'c'}));
  auto largest = read_small_regular_file(dir / "largest");
  ASSERT_TRUE(largest);
  EXPECT_EQ((*largest)->size(), kMaxSmallFileBytes);
  EXPECT_FALSE(read_small_regular_file(dir / "absent")->has_value());
  EXPECT_FALSE(read_small_regular_file(dir / "no-dir" / "absent")->has_value());
  for (const char* name : {"too-large", "link", "sub", "fifo", "sublink/inner"}) {
    auto read = read_small_regular_file(dir / name);
    ASSERT_FALSE(read) << name;
    EXPECT_EQ(read.error(), VaultErrorKind::UnsafePath) << name;
  }
  EXPECT_EQ(read_small_regular_file("relative").error(), VaultErrorKind::UnsafePath);
}

TEST(SmallRegularFile, AFileThatChangesWhileItIsReadIsRestoreFailed) {
  TempDir tmp;
  const auto path = tmp.path() / "file";
  write_file(path, std::vector<std::uint8_t>(4096, 7));
  // A writer thread appends between the size check and the read.
  storage_test::ReadHookOps grows([](const std::filesystem::path& p) {
    std::thread writer([p] {
      const int fd = ::open(p.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, "more", 4), 4);
      ::close(fd);
    });
    writer.join();
  });
  EXPECT_EQ(read_small_regular_file(path, grows).error(), VaultErrorKind::RestoreFailed);
  // And one that shrinks.
  storage_test::ReadHookOps shrinks(
      [](const std::filesystem::path& p) { std::filesystem::resize_file(p, 10); });
  EXPECT_EQ(read_small_regular_file(path, shrinks).error(), VaultErrorKind::RestoreFailed);
}

TEST(SnapshotMembers, AreRegularFilesWithinTheirLimit) {
  TempDir tmp;
  write_text(tmp.path() / "m", "12345");
  std::filesystem::create_symlink(tmp.path() / "m", tmp.path() / "l");
  EXPECT_EQ(read_snapshot_member(tmp.path(), "m", 5)->size(), 5u);
  EXPECT_EQ(read_snapshot_member(tmp.path(), "m", 4).error(), VaultErrorKind::UnsafePath);
  EXPECT_EQ(read_snapshot_member(tmp.path(), "l", 5).error(), VaultErrorKind::UnsafePath);
  EXPECT_EQ(read_snapshot_member(tmp.path(), "x", 5).error(), VaultErrorKind::Storage);
}

}  // namespace
}  // namespace tamberlyn::vault
