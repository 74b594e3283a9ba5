#include "vault/file/attachment.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <system_error>

#include "common/crypto.h"
#include "common/fs.h"
#include "common/result.h"
#include "common/unicode.h"
#include "vault/file/storage.h"
#include "vault/model/failure.h"

namespace tamberlyn::vault {

namespace {

using failure::fs_failure;
using failure::invalid_format;
using failure::storage_error;
using failure::unsafe_path;

VaultError authentication_failed() { return VaultError(VaultErrorKind::AuthenticationFailed); }
bool blob_size_ok(std::uint64_t bytes) { return bytes >= kMinBlobBytes && bytes <= kMaxBlobBytes; }

// The private staging directory of one freshly encrypted file. Blob locations point into it
// through an aliasing shared_ptr, so the directory lives exactly as long as some copy of the
// blob (or of the field attachment) that names it.
struct EncryptedTempFile {
  std::filesystem::path dir;
  std::filesystem::path file;

  EncryptedTempFile(std::filesystem::path d, std::filesystem::path f)
      : dir(std::move(d)), file(std::move(f)) {}
  EncryptedTempFile(const EncryptedTempFile&) = delete;
  EncryptedTempFile& operator=(const EncryptedTempFile&) = delete;
  ~EncryptedTempFile() { (void)fs::remove_tree(dir); }
};

// A new staging directory (0700) in `parent`.
std::expected<std::filesystem::path, VaultError> make_staging_dir(
    const std::filesystem::path& parent) {
  auto parent_fd = fs::open_directory(parent);
  if (!parent_fd) return fs_failure(parent_fd.error());
  auto name = fs::create_unique_directory_at(parent_fd->get(), kEncryptedTempDirPrefix);
  if (!name) return fs_failure(name.error());
  return parent / *name;
}

Digest32 sha256_wiped(std::span<const std::uint8_t> secret) {
  crypto::Sha256 h;  // its state is wiped when it goes
  h.update(secret);
  return h.finish();
}

// Encrypts the field's current value into a new file and gives the field its attachment.
std::expected<Blob, VaultError> encrypt_field_value(SecretField& field,
                                                    const std::filesystem::path& staging_dir) {
  // An inline value is encrypted where it lies; only an existing attachment is decrypted.
  SecretBytes decrypted;
  std::span<const std::uint8_t> plaintext = field.value;
  if (field.attachment) {
    decrypted = TMBL_TRY(read_attachment_plaintext(field));
    plaintext = decrypted.span();
  }
  if (plaintext.empty() || plaintext.size() > kMaxAttachmentPlaintextBytes) {
    return std::unexpected(invalid_format());
  }

  Blob blob;
  blob.id = Uuid::v4();
  Key32 key;
  crypto::random_bytes(key.span());
  std::vector<std::uint8_t> file(crypto::kXChaChaNonceBytes + plaintext.size() +
                                 crypto::kAeadTagBytes);
  const std::span<std::uint8_t, 24> nonce(file.data(), 24);
  crypto::random_bytes(nonce);
  const auto aad = build_attachment_aad(blob.id);
  if (!crypto::xchacha20poly1305_encrypt(key.span(), nonce, aad, plaintext,
                                         std::span(file).subspan(24))) {
    return std::unexpected(VaultError(VaultErrorKind::Crypto));
  }
  if (!blob_size_ok(file.size())) return std::unexpected(invalid_format());
  blob.bytes = file.size();
  blob.digest = crypto::sha256(file);

  auto dir = TMBL_TRY(make_staging_dir(staging_dir));
  auto holder = std::make_shared<EncryptedTempFile>(dir, dir / attachment_file_name(blob.id));
  TMBL_TRY_VOID(create_private_file_with_bytes(holder->file, file));
  blob.location = std::shared_ptr<const std::filesystem::path>(holder, &holder->file);

  Attachment attachment;
  attachment.blob = blob;
  attachment.key = key;
  attachment.plaintext_bytes = plaintext.size();
  attachment.plaintext_digest = sha256_wiped(plaintext);
  field.attachment = std::move(attachment);
  // The value now lives only in the file: wipe and release the inline copy.
  ZeroizingVector().swap(field.value);
  return blob;
}

bool is_attachment_file_name(std::string_view name, Uuid& id) {
  if (!unicode::is_valid_utf8(name) || !name.ends_with(kAttachmentFileSuffix)) return false;
  const std::string_view stem = name.substr(0, name.size() - kAttachmentFileSuffix.size());
  if (stem.size() != 32) return false;
  const auto parsed = Uuid::parse(stem);
  if (!parsed || format_id_hex(*parsed) != stem) return false;
  id = *parsed;
  return true;
}

std::expected<void, VaultError> sync_directory_path(const std::filesystem::path& dir) {
  auto fd = fs::open_directory(dir);
  if (!fd) return storage_error(fd.error().err, "open directory");
  if (auto s = fs::fsync_directory(fd->get()); !s)
    return storage_error(s.error().err, "sync directory");
  return {};
}

}  // namespace

std::string format_id_hex(const Uuid& id) { return crypto::hex_lower(id.bytes); }

std::string attachment_file_name(const Uuid& id) {
  return format_id_hex(id) + std::string(kAttachmentFileSuffix);
}

std::string format_attachment_entry_name(const Blob& blob) {
  return std::string(kAttachmentEntryPrefix) + attachment_file_name(blob.id);
}

std::array<std::uint8_t, 40> build_attachment_aad(const Uuid& blob_id) {
  std::array<std::uint8_t, 40> aad{};
  std::copy(kAttachmentAadLabel.begin(), kAttachmentAadLabel.end(), aad.begin());
  std::copy(blob_id.bytes.begin(), blob_id.bytes.end(), aad.begin() + kAttachmentAadLabel.size());
  return aad;
}

std::expected<std::vector<Blob>, VaultError> encrypt_attachment_blobs(
    std::vector<VaultRecord>& records, AttachmentReencryption mode,
    const std::filesystem::path& staging_dir) {
  std::map<Uuid, Blob> blobs;  // ascending by id, which is the byte order of the text form
  for (VaultRecord& record : records) {
    for (SecretField& field : record.fields) {
      if (field.kind == FieldKind::Text) continue;
      Blob blob;
      if (mode == AttachmentReencryption::KeepExisting && field.attachment) {
        blob = field.attachment->blob;
      } else {
        blob = TMBL_TRY(encrypt_field_value(field, staging_dir));
      }
      const auto [it, inserted] = blobs.try_emplace(blob.id, blob);
      if (!inserted && (it->second.bytes != blob.bytes ||
                        !crypto::constant_time_equal(it->second.digest, blob.digest))) {
        return std::unexpected(invalid_format());
      }
    }
  }
  std::vector<Blob> out;
  out.reserve(blobs.size());
  for (auto& [id, blob] : blobs) out.push_back(std::move(blob));
  return out;
}

std::expected<SecretBytes, VaultError> read_attachment_plaintext(const SecretField& field) {
  if (!field.attachment) return SecretBytes(std::span<const std::uint8_t>(field.value));
  const Attachment& a = *field.attachment;
  if (a.blob.id.is_nil() || !blob_size_ok(a.blob.bytes) || a.plaintext_bytes == 0 ||
      a.blob.bytes != a.plaintext_bytes + kAttachmentOverheadBytes) {
    return std::unexpected(invalid_format());
  }
  const auto file = TMBL_TRY(read_attachment_blob_file(a.blob));
  SecretBytes plaintext(file.size() - kAttachmentOverheadBytes);
  const std::span<const std::uint8_t, 24> nonce(file.data(), 24);
  const auto aad = build_attachment_aad(a.blob.id);
  if (!crypto::xchacha20poly1305_decrypt(a.key.span(), nonce, aad, std::span(file).subspan(24),
                                         plaintext.span())) {
    return std::unexpected(authentication_failed());
  }
  const Digest32 digest = sha256_wiped(plaintext.span());
  if (plaintext.size() != a.plaintext_bytes ||
      !crypto::constant_time_equal(digest, a.plaintext_digest)) {
    return std::unexpected(authentication_failed());  // plaintext wipes itself
  }
  return plaintext;
}

std::expected<std::vector<std::uint8_t>, VaultError> read_attachment_blob_file(const Blob& blob) {
  if (blob.id.is_nil() || !blob_size_ok(blob.bytes)) return std::unexpected(invalid_format());
  fs::UniqueFd fd = TMBL_TRY(open_blob_file_checked(blob.bytes, blob.location));
  // One byte more than expected tells a file that grew after it was checked.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(blob.bytes) + 1);
  auto done = fs::read_up_to(fd.get(), bytes);
  if (!done) return storage_error(done.error().err, "read attachment file");
  fd.reset();
  bytes.resize(*done);
  TMBL_TRY_VOID(blob_digest_matches(blob, bytes));
  return bytes;
}

std::expected<fs::UniqueFd, VaultError> open_blob_file_checked(
    std::uint64_t expected_size, const std::shared_ptr<const std::filesystem::path>& location) {
  if (!location) return std::unexpected(invalid_format());
  const std::filesystem::path& path = *location;
  auto file = fs::stat_path(path, fs::Follow::No);
  if (!file) return storage_error(file.error().err, "stat attachment file");
  if (S_ISLNK(file->st_mode)) return std::unexpected(unsafe_path());
  const std::filesystem::path parent = path.parent_path();
  if (parent.empty()) return std::unexpected(unsafe_path());
  auto dir = fs::stat_path(parent, fs::Follow::No);
  if (!dir) return storage_error(dir.error().err, "stat attachments directory");
  if (S_ISLNK(dir->st_mode)) return std::unexpected(unsafe_path());

  // Type and size are read from the descriptor, so the file checked is the file read.
  auto fd = fs::open_regular_read(path);
  if (!fd) {
    if (fd.error().err == EINVAL) return std::unexpected(invalid_format());
    return fs_failure(fd.error());
  }
  auto st = fs::stat_fd(fd->get());
  if (!st) return storage_error(st.error().err, "stat attachment file");
  if (static_cast<std::uint64_t>(st->st_size) != expected_size) {
    return std::unexpected(invalid_format());
  }
  return std::move(*fd);
}

std::expected<void, VaultError> blob_digest_matches(const Blob& blob,
                                                    std::span<const std::uint8_t> bytes) {
  if (bytes.size() != blob.bytes) return std::unexpected(authentication_failed());
  if (!crypto::constant_time_equal(crypto::sha256(bytes), blob.digest)) {
    return std::unexpected(authentication_failed());
  }
  return {};
}

std::expected<void, VaultError> create_private_file_with_bytes(
    const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  const std::string name = path.filename().string();
  auto dir = fs::open_directory(path.has_parent_path() ? path.parent_path() : ".");
  if (!dir) return storage_error(dir.error().err, "create file");
  auto fd = fs::create_private_at(dir->get(), name, fs::Existing::Refuse);
  if (!fd) return storage_error(fd.error().err, "create file");
  auto fail = [&](int err, std::string_view what) {
    fd->reset();
    (void)fs::unlink_at(dir->get(), name);
    return storage_error(err, what);
  };
  if (auto w = fs::write_all(fd->get(), bytes); !w) return fail(w.error().err, "write file");
  if (auto s = fs::fsync_fd(fd->get()); !s) return fail(s.error().err, "fsync file");
  if (auto c = fs::close_fd(*fd); !c) return fail(c.error().err, "close file");
  return {};
}

std::expected<void, VaultError> store_attachment_blob_file(
    const Blob& blob, const std::filesystem::path& attachments_dir) {
  if (blob.id.is_nil() || !blob_size_ok(blob.bytes)) return std::unexpected(invalid_format());
  const std::string name = attachment_file_name(blob.id);
  const std::filesystem::path target = attachments_dir / name;

  if (fs::stat_path(target, fs::Follow::Yes)) {
    // Already there: an existing file is checked, never replaced.
    auto st = fs::stat_path(target, fs::Follow::No);
    if (!st) return storage_error(st.error().err, "stat attachment file");
    if (S_ISLNK(st->st_mode)) return std::unexpected(unsafe_path());
    if (blob.location && *blob.location == target) {
      if (!S_ISREG(st->st_mode) || static_cast<std::uint64_t>(st->st_size) != blob.bytes) {
        return std::unexpected(invalid_format());
      }
      return {};
    }
    Blob existing = blob;
    existing.location = std::make_shared<const std::filesystem::path>(target);
    TMBL_TRY(read_attachment_blob_file(existing));
    return {};
  }

  const auto bytes = TMBL_TRY(read_attachment_blob_file(blob));
  auto dir = fs::open_directory(attachments_dir);
  if (!dir) {
    if (dir.error().is_symlink()) return std::unexpected(unsafe_path());
    return storage_error(dir.error().err, "open attachments directory");
  }
  // Temporary file 0600, flushed, then hard-linked to the name (which fails if the name
  // appeared meanwhile), the temporary removed and the directory synced.
  if (auto w = fs::durable_write_at(dir->get(), name, bytes, fs::Replace::Never); !w) {
    return storage_error(w.error().err, w.error().context);
  }
  return {};
}

void set_blob_cached_path(Blob& blob, const std::filesystem::path& attachments_dir) {
  blob.location = std::make_shared<const std::filesystem::path>(attachments_dir /
                                                                attachment_file_name(blob.id));
}

void assign_envelope_blob_paths(std::vector<Blob>& blobs, const std::filesystem::path& vault_dir) {
  const auto dir = vault_dir / kAttachmentsDirName;
  for (Blob& blob : blobs) set_blob_cached_path(blob, dir);
}

void assign_field_attachment_paths(std::vector<VaultRecord>& records,
                                   const std::filesystem::path& vault_dir) {
  const auto dir = vault_dir / kAttachmentsDirName;
  for (VaultRecord& record : records) {
    for (SecretField& field : record.fields) {
      if (field.attachment) set_blob_cached_path(field.attachment->blob, dir);
    }
  }
}

std::expected<void, VaultError> remove_unlisted_attachment_files(
    const std::filesystem::path& vault_dir, const std::unordered_set<Uuid>& keep) {
  const auto dir_path = vault_dir / kAttachmentsDirName;
  if (auto target = fs::stat_path(dir_path, fs::Follow::Yes); !target) {
    if (target.error().is_not_found()) return {};  // missing, or a link to nothing
    return storage_error(target.error().err, "stat attachments directory");
  }
  auto entry = fs::stat_path(dir_path, fs::Follow::No);
  if (!entry) return storage_error(entry.error().err, "stat attachments directory");
  if (S_ISLNK(entry->st_mode)) return std::unexpected(unsafe_path());
  auto dir = fs::open_directory(dir_path);
  if (!dir) {
    if (dir.error().is_symlink()) return std::unexpected(unsafe_path());
    return storage_error(dir.error().err, "open attachments directory");
  }

  // List first, then remove: removing entries while readdir walks them is left unspecified.
  auto entries = fs::list_directory_at(dir->get());
  if (!entries) return storage_error(entries.error().err, "list attachments directory");
  for (const fs::DirectoryEntry& listed : *entries) {
    Uuid id;
    if (!is_attachment_file_name(listed.name, id) || keep.contains(id)) continue;
    auto st = fs::stat_at(dir->get(), listed.name, fs::Follow::No);
    if (!st) return storage_error(st.error().err, "stat attachment file");
    if (S_ISLNK(st->st_mode)) return std::unexpected(unsafe_path());
    if (!S_ISREG(st->st_mode)) continue;
    if (auto removed = fs::unlink_at(dir->get(), listed.name); !removed) {
      return storage_error(removed.error().err, "remove attachment file");
    }
  }
  if (auto s = fs::fsync_directory(dir->get()); !s) {
    return storage_error(s.error().err, "sync attachments directory");
  }
  return {};
}

std::expected<void, VaultError> sweep_unreferenced_attachments(const VaultStorage& storage,
                                                               std::span<const Blob> blobs) {
  std::unordered_set<Uuid> keep;
  keep.reserve(blobs.size());
  for (const Blob& blob : blobs) keep.insert(blob.id);
  return remove_unlisted_attachment_files(storage.dir, keep);
}

std::expected<void, VaultError> remove_vault_file_and_attachments(const VaultStorage& storage) {
  if (fs::stat_path(storage.vault_path, fs::Follow::Yes)) {
    auto st = fs::stat_path(storage.vault_path, fs::Follow::No);
    if (!st) return storage_error(st.error().err, "stat vault file");
    if (S_ISLNK(st->st_mode)) return std::unexpected(unsafe_path());
    auto dir = fs::open_directory(storage.vault_path.parent_path());
    if (!dir) return storage_error(dir.error().err, "remove vault file");
    if (auto removed = fs::unlink_at(dir->get(), storage.vault_path.filename().string());
        !removed) {
      return storage_error(removed.error().err, "remove vault file");
    }
  }
  auto removed = remove_unlisted_attachment_files(storage.dir, {});
  std::expected<void, VaultError> synced;
  if (storage.dir_fd) {
    if (auto s = fs::fsync_directory(storage.dir_fd.get()); !s) {
      synced = storage_error(s.error().err, "sync vault directory");
    }
  } else {
    synced = sync_directory_path(storage.dir);
  }
  if (!synced) return synced;
  return removed;
}

}  // namespace tamberlyn::vault
