// Backups on a real vault directory: the bare and the archive form against cmp, python's
// zipfile, unzip and zip; the strict reader over archives made by those peers with one fault
// each; the name rules, the never-overwrite rule, the reason backup, listing, deletion and the
// external paths and export.
#include "vault/backup/backup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/crypto.h"
#include "common/fs.h"
#include "vault/backup/messages.h"
#include "vault/backup/storage_fixture.h"
#include "vault/backup/zip.h"
#include "vault/manager/audit_queue.h"
#include "vault/model/messages.h"

namespace tamberlyn::vault {
namespace {

using storage_test::envelope_text;
using storage_test::list_dir;
using storage_test::mode_of;
using storage_test::read_file;
using storage_test::run_child;
using storage_test::sample_document;
using storage_test::write_file;
using storage_test::write_text;

using storage_test::python;

// Rewrites an archive with python's zipfile: the same entries, changed as `mode` says.
constexpr const char* kRewrite = R"(
import sys, zipfile
src, dst, mode = sys.argv[1:4]
zin = zipfile.ZipFile(src)
items = [(i.filename, zin.read(i)) for i in zin.infolist()]
if mode == 'swap':
    items[1], items[2] = items[2], items[1]
if mode == 'tamper':
    name, data = items[1]
    items[1] = (name, bytes([data[0] ^ 1]) + data[1:])
if mode == 'extra':
    items.append(('attachments/ffffffffffffffffffffffffffffffff.bin', b'x' * 41))
if mode == 'drop':
    items.pop()
method = zipfile.ZIP_DEFLATED if mode == 'deflate' else zipfile.ZIP_STORED
with zipfile.ZipFile(dst, 'w', method) as z:
    for name, data in items:
        if mode == 'zip64':
            with z.open(name, 'w', force_zip64=True) as f:
                f.write(data)
        else:
            z.writestr(name, data)
    if mode == 'comment':
        z.comment = b'note'
)";

class BackupTest : public ::testing::Test {
 protected:
  void make_vault(std::size_t files) {
    vault_.create_and_open(sample_document(files));
    ASSERT_FALSE(HasFatalFailure());
  }
  VaultManager& manager() { return vault_.manager(); }
  const VaultStorage& storage() { return vault_.manager().storage; }

  std::filesystem::path publish(std::string_view name) {
    auto published = publish_backup_file(storage(), name);
    EXPECT_TRUE(published) << debug_vault_error(published.error());
    return published ? *published : std::filesystem::path();
  }

  // Entry names in the order the entries are stored.
  std::vector<std::string> expected_entry_names() {
    std::vector<std::string> names{"vault.tmbl"};
    for (const Blob& blob : manager().envelope->attachments) {
      names.push_back(format_attachment_entry_name(blob));
    }
    return names;
  }

  std::expected<VaultEnvelope, VaultError> read_path(const std::filesystem::path& path) {
    return open_backup_file(path, storage());
  }

  storage_test::ScopedTmpdir tmpdir_;  // first: everything below lives under it
  storage_test::VaultFixture vault_;
};

TEST(BackupNames, FollowTheRulesForInternalAndExternalNames) {
  const std::string long_name = "tamberlyn-" + std::string(150, 'a') + ".tmbl";  // 165 bytes
  const std::string longest = "tamberlyn-" + std::string(145, 'a') + ".tmbl";    // 160 bytes
  struct Case {
    std::string name;
    bool internal;
    bool external;
  };
  const Case cases[] = {
      {"tamberlyn-x.tmbl", true, true},
      {"tamberlyn-x.tambl", true, true},
      {"x.tmbl", false, true},
      {"tamberlyn-x.zip", false, false},
      {"tamberlyn-x.TMBL", false, false},
      {"tamberlyn-a/b.tmbl", false, false},
      {"tamberlyn-a\\b.tmbl", false, false},
      {"tamberlyn-..tmbl", false, false},
      {"tamberlyn-a..b.tmbl", false, false},
      {std::string("tamberlyn-a\0b.tmbl", 18), false, false},
      {longest, true, true},
      {std::string(161 - 5, 'y') + ".tmbl", false, false},
      {long_name, false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    const auto internal = check_backup_file_name(c.name, BackupNameKind::Internal);
    const auto external = check_backup_file_name(c.name, BackupNameKind::External);
    EXPECT_EQ(internal.has_value(), c.internal) << c.name;
    EXPECT_EQ(external.has_value(), c.external) << c.name;
    if (!internal) {
      EXPECT_EQ(internal.error(), VaultErrorKind::InvalidInput);
      EXPECT_EQ(internal.error().detail(), kBadBackupNameDetail);
    }
  }
  const std::string manual = manual_backup_name(1234);
  EXPECT_TRUE(manual.starts_with("tamberlyn-1234-")) << manual;
  EXPECT_EQ(manual.size(), std::string("tamberlyn-1234-").size() + 36 + 5);
  EXPECT_TRUE(check_backup_file_name(manual, BackupNameKind::Internal));
  EXPECT_EQ(reason_backup_name("restore", "abc"),
            "tamberlyn-before-restore-"
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad.tmbl");
}

TEST_F(BackupTest, AVaultWithoutAttachmentsIsBackedUpAsTheBareVaultFile) {
  make_vault(0);
  const auto path = publish("tamberlyn-bare.tmbl");
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path, vault_.backups_dir() / "tamberlyn-bare.tmbl");
  const auto same = run_child({"/usr/bin/cmp", path.string(), vault_.vault_file().string()}, "");
  EXPECT_EQ(same.exit_code, 0) << same.out;
  EXPECT_EQ(mode_of(path) & 07777, 0600u);
  EXPECT_EQ(mode_of(vault_.backups_dir()) & 07777, 0700u);
  EXPECT_EQ(list_dir(vault_.backups_dir()), std::vector<std::string>{"tamberlyn-bare.tmbl"})
      << "no temporary file is left";

  auto read = open_backup_by_name(storage(), "tamberlyn-bare.tmbl");
  ASSERT_TRUE(read) << debug_vault_error(read.error());
  EXPECT_EQ(envelope_text(*read), envelope_text(*manager().envelope));
}

// One failing step of the write per row: before the publish no backup and no temporary exist
// and the vault is untouched; after it the backup under its name is complete.
struct BackupFaultRow {
  const char* name;
  test::FaultyFileOps::Op op;
  bool published;
};

class BackupFaultTest : public BackupTest, public ::testing::WithParamInterface<BackupFaultRow> {};

TEST_P(BackupFaultTest, NothingHalfWrittenGetsTheName) {
  const BackupFaultRow row = GetParam();
  make_vault(0);
  const auto vault_before = read_file(vault_.vault_file());
  test::FaultyFileOps ops;
  ops.fail(row.op, 1);

  auto written = publish_backup_file(storage(), "tamberlyn-fault.tmbl", ops);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), VaultErrorKind::Storage) << debug_vault_error(written.error());
  EXPECT_EQ(ops.calls(row.op), 1) << "the step never ran";
  EXPECT_EQ(read_file(vault_.vault_file()), vault_before);
  const auto target = vault_.backups_dir() / "tamberlyn-fault.tmbl";
  if (row.published) {
    EXPECT_EQ(list_dir(vault_.backups_dir()), std::vector<std::string>{"tamberlyn-fault.tmbl"});
    EXPECT_EQ(read_file(target), vault_before);
    return;
  }
  EXPECT_TRUE(list_dir(vault_.backups_dir()).empty());
  // The same write goes through once the step works.
  ASSERT_TRUE(publish_backup_file(storage(), "tamberlyn-fault.tmbl"));
  EXPECT_EQ(read_file(target), vault_before);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, BackupFaultTest,
    ::testing::Values(BackupFaultRow{"TemporaryFile", test::FaultyFileOps::Op::CreateTemp, false},
                      BackupFaultRow{"Write", test::FaultyFileOps::Op::Write, false},
                      BackupFaultRow{"Flush", test::FaultyFileOps::Op::SyncFile, false},
                      BackupFaultRow{"Publish", test::FaultyFileOps::Op::Publish, false},
                      BackupFaultRow{"DirectorySync", test::FaultyFileOps::Op::SyncDirectory,
                                     true}),
    [](const ::testing::TestParamInfo<BackupFaultRow>& info) {
      return std::string(info.param.name);
    });

TEST_F(BackupTest, AVaultWithAttachmentsIsAStoredArchiveInTheEnvelopesOrder) {
  make_vault(2);
  const auto path = publish("tamberlyn-two.tmbl");
  ASSERT_FALSE(path.empty());

  const auto listed = python(R"(
import sys, zipfile, hashlib
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None and z.comment == b''
for i in z.infolist():
    print(i.filename, i.compress_type, oct(i.external_attr >> 16), len(i.extra),
          hashlib.sha256(z.read(i)).hexdigest())
)",
                             {path.string()});
  ASSERT_EQ(listed.exit_code, 0) << listed.out;
  std::string expected;
  for (const std::string& name : expected_entry_names()) {
    const auto file = name == "vault.tmbl" ? vault_.vault_file() : vault_.dir() / name;
    expected += name + " 0 0o100600 0 " + crypto::hex_lower(crypto::sha256(read_file(file))) + "\n";
  }
  EXPECT_EQ(listed.out, expected);
  const auto tested = run_child({"/usr/bin/unzip", "-t", path.string()}, "");
  EXPECT_EQ(tested.exit_code, 0) << tested.out;

  // Reading it back extracts the attachment files into one private directory, in the vault
  // directory (whose next opening removes it should the process die first).
  ASSERT_TRUE(storage_test::encrypted_temp_dirs(storage().dir).empty());
  {
    auto read = open_backup_by_name(storage(), "tamberlyn-two.tmbl");
    ASSERT_TRUE(read) << debug_vault_error(read.error());
    EXPECT_EQ(envelope_text(*read), envelope_text(*manager().envelope));
    EXPECT_TRUE(storage_test::encrypted_temp_dirs().empty());
    const auto dirs = storage_test::encrypted_temp_dirs(storage().dir);
    ASSERT_EQ(dirs.size(), 1u);
    const auto extracted = storage().dir / dirs[0];
    EXPECT_EQ(dirs[0].size(), std::string(kEncryptedTempDirPrefix).size() + 6);
    EXPECT_EQ(mode_of(extracted) & 07777, 0700u);
    ASSERT_EQ(read->attachments.size(), 2u);
    for (const Blob& blob : read->attachments) {
      ASSERT_TRUE(blob.location);
      EXPECT_EQ(*blob.location, extracted / attachment_file_name(blob.id));
      EXPECT_EQ(mode_of(*blob.location) & 07777, 0600u);
      EXPECT_EQ(read_file(*blob.location),
                read_file(vault_.attachments_dir() / attachment_file_name(blob.id)));
    }
    // A copy of the envelope, or of one blob, keeps the directory alive.
    Blob kept = read->attachments[1];
    VaultEnvelope copy = clone_vault_envelope(*read);
    read = std::unexpected(VaultError(VaultErrorKind::Locked));
    EXPECT_TRUE(std::filesystem::exists(extracted));
    copy = VaultEnvelope{};
    EXPECT_TRUE(std::filesystem::exists(*kept.location));
    kept = Blob{};
    EXPECT_FALSE(std::filesystem::exists(extracted));
  }
}

TEST_F(BackupTest, ArchivesOfZipAndPythonInTheRightOrderAreAccepted) {
  make_vault(2);
  const auto names = expected_entry_names();
  const auto made = tmpdir_.path() / "zip0.tmbl";
  std::vector<std::string> argv{"/bin/sh",
                                "-c",
                                "cd \"$1\" && shift && exec /usr/bin/zip -q -0 -D \"$@\"",
                                "sh",
                                vault_.dir().string(),
                                made.string()};
  argv.insert(argv.end(), names.begin(), names.end());
  const auto zipped = run_child(argv, "");
  ASSERT_EQ(zipped.exit_code, 0) << zipped.out;
  auto read = read_path(made);
  ASSERT_TRUE(read) << debug_vault_error(read.error());
  EXPECT_EQ(envelope_text(*read), envelope_text(*manager().envelope));

  const auto rewritten = tmpdir_.path() / "python.tmbl";
  const auto py = python(kRewrite, {made.string(), rewritten.string(), "same"});
  ASSERT_EQ(py.exit_code, 0) << py.out;
  EXPECT_TRUE(read_path(rewritten));
}

TEST_F(BackupTest, TheReaderRefusesEveryFaultWithItsError) {
  make_vault(2);
  const auto good = publish("tamberlyn-good.tmbl");
  ASSERT_FALSE(good.empty());
  const auto names = expected_entry_names();

  struct Case {
    std::string what;
    VaultErrorKind kind;
  };
  std::vector<std::pair<std::filesystem::path, Case>> cases;
  for (const auto& [mode, kind] : std::vector<std::pair<std::string, VaultErrorKind>>{
           {"swap", VaultErrorKind::InvalidFormat},
           {"deflate", VaultErrorKind::InvalidFormat},
           {"zip64", VaultErrorKind::InvalidFormat},
           {"comment", VaultErrorKind::InvalidFormat},
           {"extra", VaultErrorKind::InvalidFormat},
           {"drop", VaultErrorKind::InvalidFormat},
           {"tamper", VaultErrorKind::AuthenticationFailed},
       }) {
    const auto out = tmpdir_.path() / (mode + ".tmbl");
    const auto py = python(kRewrite, {good.string(), out.string(), mode});
    ASSERT_EQ(py.exit_code, 0) << mode << py.out;
    cases.push_back({out, {mode, kind}});
  }
  // zip -9 in the right order: deflated entries.
  {
    const auto out = tmpdir_.path() / "zip9.tmbl";
    std::vector<std::string> argv{"/bin/sh",
                                  "-c",
                                  "cd \"$1\" && shift && exec /usr/bin/zip -q -9 -D \"$@\"",
                                  "sh",
                                  vault_.dir().string(),
                                  out.string()};
    argv.insert(argv.end(), names.begin(), names.end());
    ASSERT_EQ(run_child(argv, "").exit_code, 0);
    cases.push_back({out, {"zip -9", VaultErrorKind::InvalidFormat}});
  }
  const std::vector<std::uint8_t> bytes = read_file(good);
  auto variant = [&](const std::string& name, std::vector<std::uint8_t> content,
                     VaultErrorKind kind) {
    const auto out = tmpdir_.path() / name;
    write_file(out, content);
    cases.push_back({out, {name, kind}});
  };
  {
    auto trailing = bytes;
    trailing.push_back(0);
    variant("trailing byte", trailing, VaultErrorKind::InvalidFormat);
    auto flipped = bytes;
    // A byte of the first attachment's data: its CRC no longer matches.
    const std::size_t vault_size = std::filesystem::file_size(vault_.vault_file());
    flipped[30 + 10 + vault_size + 30 + names[1].size() + 5] ^= 0x20;
    variant("crc mismatch", flipped, VaultErrorKind::Storage);
  }
  variant("bare file listing attachments", read_file(vault_.vault_file()),
          VaultErrorKind::InvalidFormat);
  variant("empty", {}, VaultErrorKind::InvalidFormat);
  variant("three bytes", {'P', 'K', 3}, VaultErrorKind::Storage);
  variant("not json", std::vector<std::uint8_t>(100, 'x'), VaultErrorKind::InvalidFormat);
  variant("header only", {'P', 'K', 3, 4, 0, 0}, VaultErrorKind::InvalidFormat);

  for (const auto& [path, c] : cases) {
    auto read = read_path(path);
    ASSERT_FALSE(read) << c.what;
    EXPECT_EQ(read.error().kind(), c.kind) << c.what << ": " << debug_vault_error(read.error());
  }
  EXPECT_TRUE(storage_test::encrypted_temp_dirs().empty()) << "failed reads leave nothing";
  EXPECT_TRUE(storage_test::encrypted_temp_dirs(storage().dir).empty())
      << "failed reads leave nothing";
}

// The fuzz seeds must stay backups the reader accepts, or the fuzzer never gets past the start.
TEST_F(BackupTest, TheFuzzSeedsAreValidBackups) {
  make_vault(0);  // a vault directory to extract into
  const std::filesystem::path seeds =
      std::filesystem::path(TAMBERLYN_SOURCE_DIR) / "fuzz" / "corpus" / "backup_archive";
  std::size_t attachments = 0;
  for (const char* name : {"bare.tmbl", "one.tmbl", "two.tmbl"}) {
    auto read = read_path(seeds / name);
    ASSERT_TRUE(read) << name << ": " << debug_vault_error(read.error());
    attachments += read->attachments.size();
  }
  EXPECT_EQ(attachments, 3u);
}

TEST_F(BackupTest, TheEntryCountBoundaryIsTheVaultFileAnd16384Attachments) {
  make_vault(0);  // a vault directory to extract into
  const auto dir = tmpdir_.path();
  const auto py = python(R"(
import sys, zipfile, os
for name, count in (('at.zip', 16385), ('over.zip', 16386)):
    with zipfile.ZipFile(os.path.join(sys.argv[1], name), 'w', zipfile.ZIP_STORED) as z:
        z.writestr('vault.tmbl', b'{}')
        for i in range(count - 1):
            z.writestr('attachments/%032x.bin' % (i + 1), b'')
)",
                         {dir.string()});
  ASSERT_EQ(py.exit_code, 0) << py.out;
  const ZipLimits limits{kMaxBackupEntries, kMaxBackupDirectoryBytes};
  for (const auto& [name, accepted] :
       std::vector<std::pair<std::string, bool>>{{"at.zip", true}, {"over.zip", false}}) {
    const auto path = dir / name;
    fs::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(ZipReader::open(fd.get(), std::filesystem::file_size(path), limits).has_value(),
              accepted)
        << name;
    auto read = read_path(path);
    ASSERT_FALSE(read) << name;
    EXPECT_EQ(read.error(), VaultErrorKind::InvalidFormat) << name;
  }
}

TEST_F(BackupTest, PublishingNeverReplacesAnExistingFile) {
  make_vault(1);
  const auto path = publish("tamberlyn-once.tmbl");
  ASSERT_FALSE(path.empty());
  const auto before = read_file(path);
  struct ::stat first {};
  ASSERT_EQ(::stat(path.c_str(), &first), 0);

  auto again = publish_backup_file(storage(), "tamberlyn-once.tmbl");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), VaultErrorKind::InvalidInput);
  EXPECT_EQ(again.error().detail(), kNoOverwriteDetail);
  // Not even a dangling link under the name is replaced.
  std::filesystem::create_symlink(vault_.root() / "nowhere",
                                  vault_.backups_dir() / "tamberlyn-l.tmbl");
  EXPECT_EQ(publish_backup_file(storage(), "tamberlyn-l.tmbl").error(),
            VaultErrorKind::InvalidInput);
  EXPECT_EQ(
      write_backup_archive_file(vault_.backups_dir() / "tamberlyn-once.tmbl", *manager().envelope)
          .error(),
      VaultErrorKind::UnsafePath);

  struct ::stat second {};
  ASSERT_EQ(::stat(path.c_str(), &second), 0);
  EXPECT_EQ(first.st_ino, second.st_ino);
  EXPECT_EQ(read_file(path), before);
  for (const std::string& name : list_dir(vault_.backups_dir())) {
    EXPECT_FALSE(name.starts_with(".")) << "temporary left behind: " << name;
  }
}

TEST_F(BackupTest, ABrokenAttachmentFileFailsTheWriteAndLeavesNoFile) {
  make_vault(2);
  const Blob& blob = manager().envelope->attachments[1];
  const auto file = vault_.attachments_dir() / attachment_file_name(blob.id);
  auto bytes = read_file(file);
  bytes[10] ^= 1;
  write_file(file, bytes);
  auto changed = publish_backup_file(storage(), "tamberlyn-bad.tmbl");
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), VaultErrorKind::AuthenticationFailed);
  bytes.push_back(0);
  write_file(file, bytes);
  EXPECT_EQ(publish_backup_file(storage(), "tamberlyn-bad.tmbl").error(),
            VaultErrorKind::InvalidFormat)
      << "a file of another size";
  std::filesystem::remove(file);
  EXPECT_EQ(publish_backup_file(storage(), "tamberlyn-bad.tmbl").error(), VaultErrorKind::Storage);
  EXPECT_TRUE(list_dir(vault_.backups_dir()).empty());
}

TEST_F(BackupTest, TheReasonBackupIsWrittenOnceAndThenOnlyVerified) {
  make_vault(1);
  auto first = create_reason_backup(manager(), kBackupReasonRestore);
  ASSERT_TRUE(first) << debug_vault_error(first.error());
  EXPECT_EQ(*first, reason_backup_name("restore", envelope_text(*manager().envelope)));
  const auto path = vault_.backups_dir() / *first;
  struct ::stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);

  auto second = create_reason_backup(manager(), kBackupReasonRestore);
  ASSERT_TRUE(second) << debug_vault_error(second.error());
  EXPECT_EQ(*second, *first);
  struct ::stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(list_dir(vault_.backups_dir()), std::vector<std::string>{*first});

  // A file under that name that holds another state fails the operation.
  std::filesystem::remove(path);
  write_file(path, read_file(vault_.vault_file()));  // bare, yet the vault lists attachments
  EXPECT_EQ(create_reason_backup(manager(), kBackupReasonRestore).error(),
            VaultErrorKind::InvalidFormat);
  std::filesystem::remove(path);
  auto other = manager().envelope;
  other->body_nonce = encode_vault_base64(std::vector<std::uint8_t>(24, 7));
  ASSERT_TRUE(write_backup_archive_file(path, *other));
  EXPECT_EQ(create_reason_backup(manager(), kBackupReasonRestore).error(),
            VaultErrorKind::RestoreFailed);

  manager().envelope.reset();
  EXPECT_EQ(create_reason_backup(manager(), kBackupReasonRestore).error(), VaultErrorKind::Locked);
}

TEST_F(BackupTest, ListingAndDeletingInternalBackups) {
  make_vault(0);
  auto empty = list_backup_files(vault_.dir());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  publish("tamberlyn-b.tmbl");
  publish("tamberlyn-a.tambl");
  write_text(vault_.backups_dir() / "notes.txt", "x");
  std::filesystem::create_directory(vault_.backups_dir() / "tamberlyn-dir.tmbl");
  std::filesystem::create_symlink(vault_.vault_file(), vault_.backups_dir() / "tamberlyn-ln.tmbl");
  auto listed = list_backup_files(vault_.dir());
  ASSERT_TRUE(listed) << debug_vault_error(listed.error());
  EXPECT_EQ(*listed, (std::vector<std::string>{"tamberlyn-a.tambl", "tamberlyn-b.tmbl"}));

  EXPECT_EQ(delete_backup_file(storage(), "tamberlyn-ln.tmbl").error(), VaultErrorKind::UnsafePath);
  EXPECT_TRUE(std::filesystem::exists(vault_.vault_file()));
  EXPECT_EQ(delete_backup_file(storage(), "notes.txt").error(), VaultErrorKind::InvalidInput);
  EXPECT_EQ(delete_backup_file(storage(), "tamberlyn-none.tmbl").error(), VaultErrorKind::Storage);
  ASSERT_TRUE(delete_backup_file(storage(), "tamberlyn-b.tmbl"));
  EXPECT_EQ(*list_backup_files(vault_.dir()), std::vector<std::string>{"tamberlyn-a.tambl"});
}

TEST_F(BackupTest, ASymbolicLinkNamedBackupsIsRefused) {
  make_vault(0);
  const auto elsewhere = vault_.root() / "elsewhere";
  std::filesystem::create_directory(elsewhere);
  std::filesystem::create_symlink(elsewhere, vault_.backups_dir());
  EXPECT_EQ(list_backup_files(vault_.dir()).error(), VaultErrorKind::UnsafePath);
  EXPECT_EQ(publish_backup_file(storage(), "tamberlyn-x.tmbl").error(), VaultErrorKind::UnsafePath);
  EXPECT_EQ(open_backup_by_name(storage(), "tamberlyn-x.tmbl").error(), VaultErrorKind::UnsafePath);
  EXPECT_EQ(delete_backup_file(storage(), "tamberlyn-x.tmbl").error(), VaultErrorKind::UnsafePath);
  EXPECT_TRUE(list_dir(elsewhere).empty());
}

TEST_F(BackupTest, ExternalPathsAreAbsoluteWithoutDotDotOrLinksOnTheWay) {
  make_vault(0);
  const auto base = vault_.root();
  std::filesystem::create_directory(base / "out");
  std::filesystem::create_directory_symlink(base / "out", base / "link");
  std::filesystem::create_directory(base / "out" / "dir.tmbl");
  write_text(base / "out" / "present.tmbl", "x");
  std::filesystem::create_symlink(base / "out" / "present.tmbl", base / "out" / "ln.tmbl");

  struct Case {
    std::string path;
    BackupPathUse use;
    std::optional<VaultErrorKind> error;
  };
  const std::string out = (base / "out").string();
  const Case cases[] = {
      {"relative.tmbl", BackupPathUse::Write, VaultErrorKind::UnsafePath},
      {out + "/../out/x.tmbl", BackupPathUse::Write, VaultErrorKind::UnsafePath},
      {(base / "link").string() + "/x.tmbl", BackupPathUse::Write, VaultErrorKind::UnsafePath},
      {out + "/missing/x.tmbl", BackupPathUse::Write, VaultErrorKind::UnsafePath},
      // The part before the NUL names an existing directory.
      {out + std::string("\0junk/x.tmbl", 12), BackupPathUse::Write, VaultErrorKind::UnsafePath},
      {out + std::string("/present.tmbl\0", 14), BackupPathUse::Read, VaultErrorKind::UnsafePath},
      {out + "/", BackupPathUse::Write, VaultErrorKind::UnsafePath},
      {out + "/notes.txt", BackupPathUse::Write, VaultErrorKind::InvalidInput},
      {out + "/present.tmbl", BackupPathUse::Write, VaultErrorKind::InvalidInput},
      {out + "/./new.tmbl", BackupPathUse::Write, std::nullopt},
      {out + "/present.tmbl", BackupPathUse::Read, std::nullopt},
      {out + "/absent.tmbl", BackupPathUse::Read, VaultErrorKind::Storage},
      {out + "/dir.tmbl", BackupPathUse::Read, VaultErrorKind::InvalidFormat},
      {out + "/ln.tmbl", BackupPathUse::Read, VaultErrorKind::UnsafePath},
  };
  for (const Case& c : cases) {
    auto checked = check_external_backup_path(c.path, c.use);
    if (c.error) {
      ASSERT_FALSE(checked) << c.path;
      EXPECT_EQ(checked.error(), *c.error) << c.path << ": " << debug_vault_error(checked.error());
    } else {
      ASSERT_TRUE(checked) << c.path << ": " << debug_vault_error(checked.error());
      EXPECT_EQ(checked->parent_path(), std::filesystem::canonical(base / "out"));
    }
  }
  EXPECT_EQ(normalize_absolute_path(base / "link").error(), VaultErrorKind::UnsafePath);
  EXPECT_EQ(normalize_absolute_path(base / "out" / "present.tmbl").error(),
            VaultErrorKind::UnsafePath);
  EXPECT_TRUE(normalize_absolute_path(base / "out"));
}

TEST_F(BackupTest, AnExternalBackupHoldsItsOwnAuditEntryAndTheVaultEqualsIt) {
  make_vault(2);
  const auto out = vault_.root() / "export";
  std::filesystem::create_directory(out);
  auto written = create_external_backup_file(manager(), out / "mine.tmbl");
  ASSERT_TRUE(written) << debug_vault_error(written.error());
  EXPECT_EQ(*written, std::filesystem::canonical(out) / "mine.tmbl");
  const AuditEvent& last = manager().session->document.audit.back();
  EXPECT_EQ(last.action, AuditAction::Backup);
  EXPECT_EQ(last.target_handle, "external-backup");
  EXPECT_EQ(last.result, "ok");

  auto read = open_external_backup(*written, storage());
  ASSERT_TRUE(read) << debug_vault_error(read.error());
  const auto stored = read_file(vault_.vault_file());
  EXPECT_EQ(envelope_text(*read), std::string(stored.begin(), stored.end()));

  // Writing over it fails, is recorded, and leaves the file alone.
  const auto before = read_file(*written);
  auto again = create_external_backup_file(manager(), out / "mine.tmbl");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), VaultErrorKind::InvalidInput);
  EXPECT_EQ(read_file(*written), before);
  const AuditEvent& failed = manager().session->document.audit.back();
  EXPECT_EQ(failed.action, AuditAction::Backup);
  EXPECT_EQ(failed.result, "failed");

  // Locked: nothing is written.
  end_vault_session(manager());
  EXPECT_EQ(create_external_backup_file(manager(), out / "locked.tmbl").error(),
            VaultErrorKind::Locked);
  EXPECT_FALSE(std::filesystem::exists(out / "locked.tmbl"));
}

// Where another user could replace the exported file, or beside the vault it copies, the export
// is refused with a sentence that names the folder; nothing is written and the failure is
// audited. A sticky folder open to all (as /tmp) keeps others to their own files.
TEST_F(BackupTest, AnExportGoesOnlyWhereNoOneElseCanReplaceIt) {
  make_vault(0);
  const uid_t nobody = 65534;
  struct Case {
    const char* folder;
    mode_t mode;
    bool foreign_group;
    bool foreign_owner;
    std::string_view refusal;  // empty: written
  };
  const Case cases[] = {
      {"open", 0777, false, false, kSharedExportFolderDetail},
      {"group", 0770, true, false, kSharedExportFolderDetail},
      {"owned", 0755, false, true, kSharedExportFolderDetail},
      {"owned-sticky", 01777, false, true, kSharedExportFolderDetail},
      {"sticky", 01777, false, false, {}},
      {"group-sticky", 01770, true, false, {}},
      {"own-group", 0770, false, false, {}},
      {"plain", 0700, false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const auto folder = vault_.root() / c.folder;
    std::filesystem::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), c.foreign_owner ? nobody : ::geteuid(),
                      c.foreign_group ? nobody : ::getegid()),
              0);
    ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
    const std::size_t entries = manager().session->document.audit.size();
    auto written = create_external_backup_file(manager(), folder / "out.tmbl");
    if (c.refusal.empty()) {
      ASSERT_TRUE(written) << debug_vault_error(written.error());
      EXPECT_TRUE(open_external_backup(*written, storage()));
      continue;
    }
    ASSERT_FALSE(written);
    EXPECT_EQ(display_vault_error(written.error()),
              std::string(kInvalidInputPrefix) + std::string(c.refusal) + ": " +
                  std::filesystem::canonical(folder).native());
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    EXPECT_EQ(manager().session->document.audit.size(), entries + 1);
    EXPECT_EQ(manager().session->document.audit.back().result, "failed");
  }

  // The vault's own folder and the folders inside it.
  for (const auto& folder : {vault_.dir(), vault_.dir() / "backups", vault_.attachments_dir()}) {
    SCOPED_TRACE(folder.native());
    std::filesystem::create_directories(folder);
    auto written = create_external_backup_file(manager(), folder / "out.tmbl");
    ASSERT_FALSE(written);
    EXPECT_EQ(display_vault_error(written.error()),
              std::string(kInvalidInputPrefix) + std::string(kVaultExportFolderDetail) + ": " +
                  std::filesystem::canonical(folder).native());
    EXPECT_FALSE(std::filesystem::exists(folder / "out.tmbl"));
  }
  // A folder whose name only starts like the vault's is another folder.
  const auto beside = vault_.dir().native() + "-exports";
  std::filesystem::create_directory(beside);
  ASSERT_EQ(::chmod(beside.c_str(), 0700), 0);
  EXPECT_TRUE(create_external_backup_file(manager(), beside + "/out.tmbl"));
}

}  // namespace
}  // namespace tamberlyn::vault
