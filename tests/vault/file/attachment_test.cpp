#include "vault/file/attachment.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/crypto.h"
#include "common/test_helpers.h"
#include "vault/file/file_fixture.h"
#include "vault/file/storage.h"

namespace tamberlyn::vault {
namespace {

namespace fsys = std::filesystem;

SecretField make_field(FieldKind kind, std::string_view value, std::uint64_t slot) {
  SecretField f;
  f.handle = Uuid::v4();
  f.revision = Uuid::v4();
  f.management_slot = slot;
  f.label = "field";
  f.kind = kind;
  if (kind == FieldKind::Image) f.media_type = "image/png";
  if (kind == FieldKind::File) f.media_type = "audio/ogg";
  f.value.assign(value.begin(), value.end());
  return f;
}

// Fields are moved in: values can be 25 MiB.
template <class... Fields>
std::vector<VaultRecord> one_record(Fields&&... fields) {
  std::vector<VaultRecord> records(1);
  records[0].id = Uuid::v4();
  records[0].label = "record";
  (records[0].fields.push_back(std::forward<Fields>(fields)), ...);
  return records;
}

using file_test::read_file;
using file_test::write_file;

mode_t mode_of(const fsys::path& p) {
  struct ::stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

VaultErrorKind kind_of(const std::expected<void, VaultError>& r) {
  return r ? VaultErrorKind::Crypto : r.error().kind();  // Crypto never occurs in these tests
}

// Runs every test with its own system temporary directory, so the private directories that
// encryption creates can be looked at and are known to go away.
class AttachmentTest : public testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("TMPDIR")) old_tmpdir_ = old;
    fsys::create_directory(tmp());
    ::setenv("TMPDIR", tmp().c_str(), 1);
    fsys::create_directory(vault_dir() / "attachments");
  }
  void TearDown() override {
    if (old_tmpdir_.empty()) {
      ::unsetenv("TMPDIR");
    } else {
      ::setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    }
  }
  fsys::path tmp() const { return dir_.path() / "tmp"; }
  fsys::path vault_dir() const { return dir_.path(); }
  fsys::path attachments() const { return dir_.path() / "attachments"; }
  std::size_t temp_entries() const {
    return static_cast<std::size_t>(std::distance(fsys::directory_iterator(tmp()), {}));
  }
  // An encrypted blob with its file stored in `attachments`.
  Blob stored_blob(std::string_view value, std::vector<VaultRecord>* keep = nullptr) {
    auto records = one_record(make_field(FieldKind::Image, value, 1));
    auto blobs = encrypt_attachment_blobs(records, AttachmentReencryption::KeepExisting, tmp());
    EXPECT_TRUE(blobs);
    EXPECT_TRUE(store_attachment_blob_file(blobs->at(0), attachments()));
    Blob blob = blobs->at(0);
    set_blob_cached_path(blob, attachments());
    if (keep != nullptr) {
      assign_field_attachment_paths(records, vault_dir());
      *keep = std::move(records);
    }
    return blob;
  }

  test::TempDir dir_;
  std::string old_tmpdir_;
};

TEST_F(AttachmentTest, EncryptsEachValueIntoAPrivateFile) {
  auto records =
      one_record(make_field(FieldKind::Text, "not me", 1), make_field(FieldKind::Image, "x", 2),
                 make_field(FieldKind::File, "OggS and then some audio", 3));
  auto blobs = encrypt_attachment_blobs(records, AttachmentReencryption::KeepExisting, tmp());
  ASSERT_TRUE(blobs) << debug_vault_error(blobs.error());
  ASSERT_EQ(blobs->size(), 2u);
  EXPECT_LT(blobs->at(0).id, blobs->at(1).id);

  const auto& fields = records[0].fields;
  EXPECT_FALSE(fields[0].attachment);
  EXPECT_EQ(fields[0].value.size(), 6u);
  for (std::size_t i : {1u, 2u}) {
    const SecretField& f = fields[i];
    ASSERT_TRUE(f.attachment);
    EXPECT_TRUE(f.value.empty());
    EXPECT_EQ(f.value.capacity(), 0u);  // released, not only cleared
    const Blob& blob = f.attachment->blob;
    EXPECT_EQ(blob.id.version(), 4u);
    EXPECT_EQ(blob.bytes, f.attachment->plaintext_bytes + 40);
    ASSERT_TRUE(blob.location);
    const fsys::path file = *blob.location;
    EXPECT_EQ(file.filename().string(), crypto::hex_lower(blob.id.bytes) + ".bin");
    EXPECT_EQ(file.filename().string().size(), 36u);
    EXPECT_EQ(file.parent_path().parent_path(), tmp());
    const std::string dir_name = file.parent_path().filename().string();
    EXPECT_TRUE(dir_name.starts_with("tamberlyn-encrypted-"));
    EXPECT_EQ(dir_name.size(), std::string_view("tamberlyn-encrypted-").size() + 6);
    EXPECT_EQ(mode_of(file.parent_path()), 0700u);
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(fsys::file_size(file), blob.bytes);
    const std::string bytes = read_file(file);
    EXPECT_EQ(crypto::hex_lower(crypto::sha256(as_bytes(bytes))), crypto::hex_lower(blob.digest));
    EXPECT_EQ(format_attachment_entry_name(blob), "attachments/" + file.filename().string());
  }
  EXPECT_EQ(fields[1].attachment->blob.bytes, 41u);  // a 1-byte image
  EXPECT_EQ(crypto::hex_lower(fields[1].attachment->plaintext_digest),
            crypto::hex_lower(crypto::sha256(as_bytes("x"))));
  EXPECT_EQ(read_attachment_plaintext(fields[2])->view(), "OggS and then some audio");
  EXPECT_EQ(read_attachment_plaintext(fields[0])->view(), "not me");

  // The private directories live as long as some copy of a blob names them.
  EXPECT_EQ(temp_entries(), 2u);
  records.clear();
  EXPECT_EQ(temp_entries(), 2u);
  blobs->clear();
  EXPECT_EQ(temp_entries(), 0u);
}

TEST_F(AttachmentTest, PlaintextSizeLimits) {
  const std::string largest(kMaxAttachmentPlaintextBytes, 'a');
  auto records = one_record(make_field(FieldKind::File, largest, 1));
  auto blobs = encrypt_attachment_blobs(records, AttachmentReencryption::KeepExisting, tmp());
  ASSERT_TRUE(blobs);
  EXPECT_EQ(blobs->at(0).bytes, 26'214'440u);

  records = one_record(make_field(FieldKind::File, largest + "a", 1));
  EXPECT_EQ(
      encrypt_attachment_blobs(records, AttachmentReencryption::KeepExisting, tmp()).error().kind(),
      VaultErrorKind::InvalidFormat);
  records = one_record(make_field(FieldKind::Image, "", 1));
  EXPECT_EQ(
      encrypt_attachment_blobs(records, AttachmentReencryption::KeepExisting, tmp()).error().kind(),
      VaultErrorKind::InvalidFormat);
}

TEST_F(AttachmentTest, KeepsOrReplacesExistingAttachments) {
  auto records = one_record(make_field(FieldKind::Image, "first", 1),
                            make_field(FieldKind::Image, "second", 2));
  const auto before =
      *encrypt_attachment_blobs(records, AttachmentReencryption::KeepExisting, tmp());

  // Two fields naming one blob give one entry; a save keeps what is there.
  records[0].fields.push_back(records[0].fields[0]);
  auto kept = encrypt_attachment_blobs(records, AttachmentReencryption::KeepExisting, tmp());
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->size(), 2u);
  EXPECT_EQ(kept->at(0).id, before[0].id);
  EXPECT_EQ(kept->at(1).id, before[1].id);

  // One id with two different digests is refused.
  auto conflicting = records;
  conflicting[0].fields[2].attachment->blob.digest[0] ^= 1;
  EXPECT_EQ(encrypt_attachment_blobs(conflicting, AttachmentReencryption::KeepExisting, tmp())
                .error()
                .kind(),
            VaultErrorKind::InvalidFormat);

  // Sealing anew: every field gets a new id, key and file with the same plaintext.
  const Key32 old_key = records[0].fields[0].attachment->key;
  records[0].fields.pop_back();
  auto fresh = encrypt_attachment_blobs(records, AttachmentReencryption::All, tmp());
  ASSERT_TRUE(fresh);
  ASSERT_EQ(fresh->size(), 2u);
  for (const Blob& b : *fresh) {
    EXPECT_NE(b.id, before[0].id);
    EXPECT_NE(b.id, before[1].id);
  }
  EXPECT_FALSE(
      crypto::constant_time_equal(old_key.span(), records[0].fields[0].attachment->key.span()));
  EXPECT_EQ(read_attachment_plaintext(records[0].fields[0])->view(), "first");
  EXPECT_EQ(read_attachment_plaintext(records[0].fields[1])->view(), "second");
}

TEST_F(AttachmentTest, ReadingRefusesChangedFiles) {
  std::vector<VaultRecord> records;
  const Blob blob = stored_blob("a picture", &records);
  const SecretField& field = records[0].fields[0];
  const fsys::path file = *blob.location;
  const std::string good = read_file(file);
  ASSERT_EQ(read_attachment_plaintext(field)->view(), "a picture");

  struct Row {
    const char* name;
    std::string content;
    VaultErrorKind kind;
  };
  std::string flipped = good;
  flipped[30] ^= 1;
  std::string nonce_flipped = good;
  nonce_flipped[0] ^= 1;
  const Row rows[] = {
      {"one byte changed", flipped, VaultErrorKind::AuthenticationFailed},
      {"nonce changed", nonce_flipped, VaultErrorKind::AuthenticationFailed},
      {"truncated", good.substr(0, good.size() - 1), VaultErrorKind::InvalidFormat},
      {"grown", good + "x", VaultErrorKind::InvalidFormat},
      {"empty", "", VaultErrorKind::InvalidFormat},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ::chmod(file.c_str(), 0600);
    write_file(file, row.content);
    const auto plain = read_attachment_plaintext(field);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().kind(), row.kind);
  }
  write_file(file, good);

  // Descriptors that disagree with each other are refused before any file is read.
  SecretField odd = field;
  odd.attachment->plaintext_bytes += 1;
  EXPECT_EQ(read_attachment_plaintext(odd).error().kind(), VaultErrorKind::InvalidFormat);
  odd = field;
  odd.attachment->blob.id = Uuid{};
  EXPECT_EQ(read_attachment_plaintext(odd).error().kind(), VaultErrorKind::InvalidFormat);
  // The right file under another key or another id fails its tag.
  odd = field;
  odd.attachment->key.data()[0] ^= 1;
  EXPECT_EQ(read_attachment_plaintext(odd).error().kind(), VaultErrorKind::AuthenticationFailed);
  odd = field;
  odd.attachment->plaintext_digest[0] ^= 1;
  EXPECT_EQ(read_attachment_plaintext(odd).error().kind(), VaultErrorKind::AuthenticationFailed);
}

TEST_F(AttachmentTest, OpenChecksTypeAndSizeBeforeReading) {
  write_file(vault_dir() / "file.bin", std::string(50, 'z'));
  fsys::create_directory(vault_dir() / "dir.bin");
  ASSERT_EQ(::mkfifo((vault_dir() / "fifo.bin").c_str(), 0600), 0);
  fsys::create_symlink(vault_dir() / "file.bin", vault_dir() / "link.bin");
  fsys::create_directory_symlink(vault_dir(), vault_dir() / "linked-dir");

  auto at = [](const fsys::path& p) { return std::make_shared<const fsys::path>(p); };
  struct Row {
    const char* name;
    std::shared_ptr<const fsys::path> location;
    std::uint64_t size;
    std::optional<VaultErrorKind> kind;
  };
  const Row rows[] = {
      {"right file", at(vault_dir() / "file.bin"), 50, std::nullopt},
      {"wrong size", at(vault_dir() / "file.bin"), 49, VaultErrorKind::InvalidFormat},
      {"directory", at(vault_dir() / "dir.bin"), 50, VaultErrorKind::InvalidFormat},
      {"fifo", at(vault_dir() / "fifo.bin"), 0, VaultErrorKind::InvalidFormat},
      {"link", at(vault_dir() / "link.bin"), 50, VaultErrorKind::UnsafePath},
      {"parent is a link", at(vault_dir() / "linked-dir" / "file.bin"), 50,
       VaultErrorKind::UnsafePath},
      {"no parent", at("file.bin"), 50, VaultErrorKind::UnsafePath},
      {"no reference", nullptr, 50, VaultErrorKind::InvalidFormat},
      {"missing", at(vault_dir() / "missing.bin"), 50, VaultErrorKind::Storage},
  };
  // A bare name is looked at relative to the working directory, where the file exists.
  const fsys::path old_cwd = fsys::current_path();
  fsys::current_path(vault_dir());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto fd = open_blob_file_checked(row.size, row.location);
    if (!row.kind) {
      ASSERT_TRUE(fd);
      char c = 0;
      EXPECT_EQ(::read(fd->get(), &c, 1), 1);  // blocking mode restored, reads normally
      EXPECT_EQ(c, 'z');
    } else {
      ASSERT_FALSE(fd);
      EXPECT_EQ(fd.error().kind(), *row.kind);
    }
  }
  fsys::current_path(old_cwd);
}

TEST_F(AttachmentTest, StoreNeverReplacesAFile) {
  auto records = one_record(make_field(FieldKind::Image, "stored once", 1));
  const Blob fresh =
      encrypt_attachment_blobs(records, AttachmentReencryption::KeepExisting, tmp())->at(0);
  const fsys::path target = attachments() / attachment_file_name(fresh.id);

  ::umask(0);
  ASSERT_TRUE(store_attachment_blob_file(fresh, attachments()));
  ::umask(022);
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(read_file(target), read_file(*fresh.location));
  EXPECT_EQ(std::distance(fsys::directory_iterator(attachments()), {}), 1);  // no temporary left
  const auto inode =
      fsys::status(target).type() == fsys::file_type::regular ? fsys::hard_link_count(target) : 0;
  EXPECT_EQ(inode, 1u);

  struct ::stat before {};
  ASSERT_EQ(::stat(target.c_str(), &before), 0);
  // The same content again, from its temporary file and from the stored file itself.
  EXPECT_TRUE(store_attachment_blob_file(fresh, attachments()));
  Blob cached = fresh;
  set_blob_cached_path(cached, attachments());
  EXPECT_TRUE(store_attachment_blob_file(cached, attachments()));
  struct ::stat after {};
  ASSERT_EQ(::stat(target.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);

  // Another content under the name: refused, and the file stays as it is.
  const std::string original = read_file(target);
  std::string other = original;
  other[5] ^= 1;
  write_file(target, other);
  EXPECT_EQ(kind_of(store_attachment_blob_file(fresh, attachments())),
            VaultErrorKind::AuthenticationFailed);
  EXPECT_EQ(read_file(target), other);
  // Its own reference with another size: refused without reading.
  write_file(target, other + "x");
  EXPECT_EQ(kind_of(store_attachment_blob_file(cached, attachments())),
            VaultErrorKind::InvalidFormat);

  // A link under the name is never followed or replaced.
  fsys::remove(target);
  fsys::create_symlink(*fresh.location, target);
  EXPECT_EQ(kind_of(store_attachment_blob_file(fresh, attachments())), VaultErrorKind::UnsafePath);
  fsys::remove(target);
  fsys::create_symlink(vault_dir() / "nowhere", target);  // dangling: the link step refuses it
  EXPECT_EQ(kind_of(store_attachment_blob_file(fresh, attachments())), VaultErrorKind::Storage);
  EXPECT_TRUE(fsys::is_symlink(target));

  Blob nil = fresh;
  nil.id = Uuid{};
  EXPECT_EQ(kind_of(store_attachment_blob_file(nil, attachments())), VaultErrorKind::InvalidFormat);
}

TEST_F(AttachmentTest, PrivateFileCreation) {
  const fsys::path p = vault_dir() / "private";
  ::umask(0);
  ASSERT_TRUE(create_private_file_with_bytes(p, as_bytes("secret")));
  ::umask(022);
  EXPECT_EQ(mode_of(p), 0600u);
  EXPECT_EQ(read_file(p), "secret");
  EXPECT_EQ(kind_of(create_private_file_with_bytes(p, as_bytes("other"))), VaultErrorKind::Storage);
  EXPECT_EQ(read_file(p), "secret");
  fsys::create_symlink(vault_dir() / "target", vault_dir() / "link");
  EXPECT_EQ(kind_of(create_private_file_with_bytes(vault_dir() / "link", as_bytes("x"))),
            VaultErrorKind::Storage);
  EXPECT_FALSE(fsys::exists(vault_dir() / "target"));
}

TEST_F(AttachmentTest, SweepRemovesOnlyUnlistedAttachmentFiles) {
  const Uuid listed = Uuid::v4(), unlisted = Uuid::v4(), as_dir = Uuid::v4();
  const std::string upper = [] {
    std::string s = crypto::hex_lower(Uuid::v4().bytes);
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s + ".bin";
  }();
  write_file(attachments() / attachment_file_name(listed), "keep");
  write_file(attachments() / attachment_file_name(unlisted), "remove");
  write_file(attachments() / (crypto::hex_lower(unlisted.bytes) + ".txt"), "keep");
  write_file(attachments() / upper, "keep");
  write_file(attachments() / (unlisted.to_string() + ".bin"), "keep (hyphenated)");
  write_file(attachments() / "notes.bin", "keep");
  fsys::create_directory(attachments() / attachment_file_name(as_dir));

  ASSERT_TRUE(remove_unlisted_attachment_files(vault_dir(), {listed}));
  std::vector<std::string> left;
  for (const auto& e : fsys::directory_iterator(attachments())) {
    left.push_back(e.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = {attachment_file_name(listed),
                                       crypto::hex_lower(unlisted.bytes) + ".txt",
                                       upper,
                                       unlisted.to_string() + ".bin",
                                       "notes.bin",
                                       attachment_file_name(as_dir)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);

  // A link named like an unlisted file stops the sweep; one named like a listed file does not.
  fsys::create_symlink(attachments() / "notes.bin", attachments() / attachment_file_name(unlisted));
  EXPECT_EQ(kind_of(remove_unlisted_attachment_files(vault_dir(), {listed})),
            VaultErrorKind::UnsafePath);
  EXPECT_TRUE(remove_unlisted_attachment_files(vault_dir(), {listed, unlisted}));

  // The directory itself must not be a link; a missing one is nothing to do.
  fsys::rename(attachments(), vault_dir() / "elsewhere");
  EXPECT_TRUE(remove_unlisted_attachment_files(vault_dir(), {}));
  fsys::create_directory_symlink(vault_dir() / "elsewhere", attachments());
  EXPECT_EQ(kind_of(remove_unlisted_attachment_files(vault_dir(), {})), VaultErrorKind::UnsafePath);
  EXPECT_TRUE(fsys::exists(vault_dir() / "elsewhere" / attachment_file_name(listed)));
}

TEST_F(AttachmentTest, SweepAndRemovalThroughTheStorage) {
  const Blob a = stored_blob("one");
  const Blob b = stored_blob("two");
  write_file(vault_dir() / "vault.tmbl", "{}");
  auto dir_fd = fs::open_directory(vault_dir());
  ASSERT_TRUE(dir_fd);
  VaultStorage storage{vault_dir(), vault_dir() / "vault.tmbl", fs::UniqueFd(), std::move(*dir_fd)};

  const std::vector<Blob> keep = {b};
  ASSERT_TRUE(sweep_unreferenced_attachments(storage, keep));
  EXPECT_FALSE(fsys::exists(*a.location));
  EXPECT_TRUE(fsys::exists(*b.location));

  ASSERT_TRUE(remove_vault_file_and_attachments(storage));
  EXPECT_FALSE(fsys::exists(vault_dir() / "vault.tmbl"));
  EXPECT_FALSE(fsys::exists(*b.location));
  EXPECT_TRUE(fsys::exists(attachments()));
  // Nothing left to remove is fine; a link as vault.tmbl is not removed.
  EXPECT_TRUE(remove_vault_file_and_attachments(storage));
  write_file(vault_dir() / "real", "{}");
  fsys::create_symlink(vault_dir() / "real", vault_dir() / "vault.tmbl");
  EXPECT_EQ(kind_of(remove_vault_file_and_attachments(storage)), VaultErrorKind::UnsafePath);
  EXPECT_TRUE(fsys::is_symlink(vault_dir() / "vault.tmbl"));
}

TEST(AttachmentFormat, NamesAndAssociatedData) {
  const Uuid id = *Uuid::parse("0F8FAD5B-D9CB-469F-A165-70867728950E");
  EXPECT_EQ(format_id_hex(id), "0f8fad5bd9cb469fa16570867728950e");
  EXPECT_EQ(attachment_file_name(id), "0f8fad5bd9cb469fa16570867728950e.bin");
  const auto aad = build_attachment_aad(id);
  EXPECT_EQ(as_text(std::span(aad).first(24)), "tamberlyn/attachment/v1:");
  EXPECT_TRUE(std::equal(id.bytes.begin(), id.bytes.end(), aad.begin() + 24));
}

}  // namespace
}  // namespace tamberlyn::vault
