// Shared pieces of the vault benchmarks: a real vault in a private temporary directory (the
// product's KDF parameters, anchors and journal in an in-memory keychain), documents of typical
// field sizes, and the physical references every figure is divided by.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include "support/temp_dir.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/crypto.h"
#include "common/uuid.h"
#include "support/memory_keychain.h"
#include "vault/backup/backup.h"
#include "vault/file/envelope.h"
#include "vault/file/password.h"
#include "vault/file/storage.h"
#include "vault/file/vault_crypto.h"
#include "vault/manager/anchor.h"
#include "vault/manager/manager.h"
#include "vault/manager/save.h"

namespace tamberlyn::vault::bench {

inline constexpr std::string_view kPassword = "correct horse battery staple";

[[noreturn]] inline void die(const char* what, const VaultError& error) {
  std::fprintf(stderr, "%s: %s\n", what, debug_vault_error(error).c_str());
  std::abort();
}

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

using TempDir = test::TempDir;

inline ZeroizingVector bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// `fields` text fields in records of ten: labels, descriptions and values of typical sizes.
inline VaultDocument document_with_fields(std::size_t fields) {
  VaultDocument document;
  document.display_name = "Benchmark vault";
  std::uint64_t slot = 0;
  for (std::size_t r = 0; r * 10 < fields; ++r) {
    VaultRecord record;
    record.id = Uuid::v4();
    record.label = "Service account " + std::to_string(r);
    for (std::size_t f = 0; f < 10 && r * 10 + f < fields; ++f) {
      SecretField field;
      field.handle = Uuid::v4();
      field.revision = Uuid::v4();
      field.management_slot = ++slot;
      field.label = "API_TOKEN_" + std::to_string(r * 10 + f);
      field.description = "Deploy token for the staging cluster, rotated quarterly";
      field.value = bytes_of("sk-live-" + Uuid::v4().to_string() + "-" + Uuid::v4().to_string());
      record.fields.push_back(std::move(field));
    }
    document.records.push_back(std::move(record));
  }
  return document;
}

// A few large image fields (stored as attachment files) of `total_bytes` together.
inline VaultDocument document_with_attachments(std::size_t total_bytes, std::size_t count) {
  VaultDocument document = document_with_fields(10);
  VaultRecord record;
  record.id = Uuid::v4();
  record.label = "Scans";
  std::uint64_t slot = 100;
  for (std::size_t i = 0; i < count; ++i) {
    SecretField field;
    field.handle = Uuid::v4();
    field.revision = Uuid::v4();
    field.management_slot = ++slot;
    field.label = "scan-" + std::to_string(i);
    field.kind = FieldKind::Image;
    field.media_type = "image/png";
    field.value.resize(total_bytes / count);
    crypto::random_bytes(
        std::span(field.value).first(std::min<std::size_t>(256, field.value.size())));
    for (std::size_t j = 256; j < field.value.size(); ++j) {
      field.value[j] = static_cast<std::uint8_t>(j * 131 + i);
    }
    record.fields.push_back(std::move(field));
  }
  document.records.push_back(std::move(record));
  return document;
}

// A vault directory with a manager over it, created from a document under the given policy.
class BenchVault {
 public:
  BenchVault(VaultDocument document, KdfPolicy policy = KdfPolicy{})
      : keychain_(std::make_shared<test::MemoryKeychain>()), dir_(tmp_.path() / "vault") {
    open_manager();
    manager_->kdf_policy = policy;
    auto envelope = create_vault_envelope(as_bytes(kPassword), document, policy, dir_);
    if (!envelope) die("create envelope", envelope.error());
    if (auto saved = save_new_vault(*manager_, *envelope, document); !saved) {
      die("first save", saved.error());
    }
    drop_vault_document(document);
    manager_->envelope = std::move(*envelope);
  }

  void open_manager() {
    manager_.reset();
    auto storage = open_vault_storage(dir_);
    if (!storage) die("open storage", storage.error());
    auto journal = open_storage_security_journal(*storage, keychain_);
    if (!journal) die("open journal", journal.error());
    std::optional<VaultEnvelope> envelope;
    if (std::filesystem::exists(dir_ / kVaultFileName)) {
      auto read = read_vault_envelope(storage->dir, storage->vault_path);
      if (!read) die("read vault", read.error());
      envelope = std::move(*read);
    }
    KdfPolicy policy = manager_ ? manager_->kdf_policy : KdfPolicy{};
    manager_ = std::make_unique<VaultManager>(std::move(*storage), std::move(*journal),
                                              std::move(envelope), UnlockThrottle{},
                                              std::make_shared<KeychainAnchorStore>(keychain_));
    manager_->kdf_policy = policy;
    install_reason_backups(*manager_);
  }

  // Read vault.tmbl, derive, unwrap, open the body, check the anchor, install the session.
  void open_session() {
    auto read = read_vault_envelope(manager_->storage.dir, manager_->storage.vault_path);
    if (!read) die("read vault", read.error());
    manager_->envelope = std::move(*read);
    auto session = unlock_envelope_with_password(*manager_->envelope, as_bytes(kPassword),
                                                 manager_->kdf_policy, AttachmentFileCheck::Check);
    if (!session) die("unlock", session.error());
    VaultSessionRelease release(*session);
    if (auto ok = verify_rollback_anchor(*manager_->anchor_store, manager_->envelope->vault_id,
                                         session->document);
        !ok) {
      die("anchor", ok.error());
    }
    manager_->session = std::move(*session);
  }

  VaultManager& manager() { return *manager_; }
  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path vault_file() const { return dir_ / kVaultFileName; }
  std::uint64_t vault_file_bytes() const { return std::filesystem::file_size(vault_file()); }
  // vault.tmbl and every attachment file.
  std::uint64_t total_bytes() const {
    std::uint64_t total = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_)) {
      if (entry.is_regular_file()) total += entry.file_size();
    }
    return total;
  }
  test::MemoryKeychain& keychain() { return *keychain_; }
  std::shared_ptr<test::MemoryKeychain> keychain_ptr() { return keychain_; }
  const std::filesystem::path& temp_root() const { return tmp_.path(); }

 private:
  TempDir tmp_;
  std::shared_ptr<test::MemoryKeychain> keychain_;
  std::filesystem::path dir_;
  std::unique_ptr<VaultManager> manager_;
};

// One Argon2id run with the given parameters.
inline double argon2id_seconds(const KdfParams& kdf) {
  std::vector<std::uint8_t> salt(16, 7), out(32);
  auto start = std::chrono::steady_clock::now();
  auto ok = crypto::argon2id(
      as_bytes(kPassword), salt,
      crypto::Argon2idParams{kdf.memory_kib, kdf.iterations, kdf.parallelism}, out);
  double s = seconds_since(start);
  if (!ok) std::abort();
  return s;
}

// XChaCha20-Poly1305 over `bytes` bytes.
inline double xchacha_seconds(std::size_t bytes) {
  std::vector<std::uint8_t> plain(bytes, 0x5a), out(bytes + 16);
  std::array<std::uint8_t, 32> key{};
  std::array<std::uint8_t, 24> nonce{};
  auto start = std::chrono::steady_clock::now();
  auto ok = crypto::xchacha20poly1305_encrypt(key, nonce, {}, plain, out);
  double s = seconds_since(start);
  if (!ok) std::abort();
  return s;
}

// One write of `bytes` bytes to a new file in `dir` and its fsync.
inline double write_fsync_seconds(const std::filesystem::path& dir, std::size_t bytes) {
  std::vector<std::uint8_t> data(bytes, 0x33);
  const auto path = dir / "reference.bin";
  auto start = std::chrono::steady_clock::now();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  std::size_t done = 0;
  while (done < bytes) {
    ssize_t n = ::write(fd, data.data() + done, bytes - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
  double s = seconds_since(start);
  std::filesystem::remove(path);
  return s;
}

}  // namespace tamberlyn::vault::bench
