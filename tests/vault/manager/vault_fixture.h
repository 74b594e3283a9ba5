// Shared pieces of the manager tests: a real vault in a private directory (storage, journal and
// anchors in an in-memory keychain, the cheapest KDF the policy accepts), the test-only opening
// by password, small documents, and file operations that fail on command.
#pragma once

#include <sys/stat.h>
#include <unistd.h>
#include "support/temp_dir.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/bytes.h"
#include "common/time.h"
#include "common/uuid.h"
#include "support/memory_keychain.h"
#include "vault/backup/backup.h"
#include "vault/file/attachment.h"
#include "vault/file/envelope.h"
#include "vault/file/password.h"
#include "vault/file/storage.h"
#include "vault/file/vault_crypto.h"
#include "vault/manager/anchor.h"
#include "vault/manager/audit_queue.h"
#include "vault/manager/manager.h"
#include "vault/manager/save.h"

namespace tamberlyn::test {

using namespace tamberlyn::vault;

inline constexpr std::string_view kPassword = "correct horse battery staple";

// Argon2id at the lowest cost the policy accepts.
inline KdfPolicy test_kdf_policy() {
  KdfPolicy policy;
  policy.new_memory_kib = kKdfMinMemoryKib;
  policy.new_iterations = 1;
  policy.new_parallelism = 1;
  return policy;
}

inline std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Names in a directory, sorted; empty when it does not exist.
inline std::vector<std::string> list_dir(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline ZeroizingVector bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

inline SecretField text_field(std::string_view label, std::string_view value) {
  SecretField field;
  field.handle = Uuid::v4();
  field.revision = Uuid::v4();
  field.label = std::string(label);
  field.value = bytes_of(value);
  return field;
}

inline SecretField image_field(std::string_view label, std::size_t size, std::uint8_t fill) {
  SecretField field;
  field.handle = Uuid::v4();
  field.revision = Uuid::v4();
  field.label = std::string(label);
  field.kind = FieldKind::Image;
  field.media_type = "image/png";
  field.value.assign(size, fill);
  return field;
}

// Gives every field a distinct management slot, as validation requires.
inline void number_slots(VaultDocument& document) {
  std::uint64_t slot = 0;
  for (VaultRecord& record : document.records) {
    for (SecretField& field : record.fields) field.management_slot = ++slot;
  }
}

inline VaultDocument sample_document() {
  VaultDocument document;
  document.display_name = "테스트 금고";
  VaultFolder folder;
  folder.id = Uuid::v4();
  folder.name = "나의 폴더";
  document.folders.push_back(folder);
  VaultRecord record;
  record.id = Uuid::v4();
  record.label = "Build server";
  record.folder_id = folder.id;
  record.fields.push_back(text_field("user", "deploy"));
  record.fields.push_back(text_field("token", "s3cr3t-token"));
  document.records.push_back(std::move(record));
  number_slots(document);
  return document;
}

inline std::size_t field_count(const VaultDocument& document) {
  std::size_t n = 0;
  for (const VaultRecord& record : document.records) n += record.fields.size();
  return n;
}

// The file operations of the writers, with one of them made to fail at its n-th call (1-based,
// counted from the call of fail()).
class FaultyFileOps : public VaultFileOps {
 public:
  enum class Op {
    OpenAttachments,
    StoreAttachment,
    CreateTemp,
    Write,
    SyncFile,
    Rename,
    SetMode,
    SyncDirectory,
    Remove,
    Publish,
    Read,
  };

  void fail(Op op, int nth, int err = EIO) {
    fail_op_ = op;
    fail_nth_ = calls(op) + nth;
    fail_err_ = err;
  }
  // Runs right after the injected failure is decided, before it is reported.
  std::function<void()> on_failure;
  int calls(Op op) const {
    auto it = calls_.find(op);
    return it == calls_.end() ? 0 : it->second;
  }
  int total_calls() const {
    int n = 0;
    for (const auto& [op, count] : calls_) n += count;
    return n;
  }

  std::expected<fs::UniqueFd, fs::FsError> open_attachments_directory(int dir_fd) override {
    if (should_fail(Op::OpenAttachments)) return std::unexpected(error("open attachments"));
    return VaultFileOps::open_attachments_directory(dir_fd);
  }
  std::expected<void, VaultError> store_attachment(
      const Blob& blob, const std::filesystem::path& attachments_dir) override {
    if (should_fail(Op::StoreAttachment)) {
      return std::unexpected(VaultError::storage_errno(fail_err_, "store attachment"));
    }
    return VaultFileOps::store_attachment(blob, attachments_dir);
  }
  std::expected<fs::UniqueFd, fs::FsError> create_temp_file(int dir_fd, const std::string& name,
                                                            fs::Access access) override {
    if (should_fail(Op::CreateTemp)) return std::unexpected(error("create " + name));
    return VaultFileOps::create_temp_file(dir_fd, name, access);
  }
  std::expected<void, fs::FsError> write_file(int fd, std::span<const std::uint8_t> data) override {
    if (should_fail(Op::Write)) {
      // A short write first, as a full disk would leave it.
      (void)VaultFileOps::write_file(fd, data.first(data.size() / 2));
      return std::unexpected(error("write"));
    }
    return VaultFileOps::write_file(fd, data);
  }
  std::expected<void, fs::FsError> sync_file(int fd) override {
    if (should_fail(Op::SyncFile)) return std::unexpected(error("fsync"));
    return VaultFileOps::sync_file(fd);
  }
  std::expected<void, fs::FsError> rename_file(int dir_fd, const std::string& from,
                                               const std::string& to) override {
    if (should_fail(Op::Rename)) return std::unexpected(error("rename"));
    return VaultFileOps::rename_file(dir_fd, from, to);
  }
  std::expected<void, fs::FsError> publish_file(int dir_fd, const std::string& temp,
                                                const std::string& name) override {
    if (should_fail(Op::Publish)) return std::unexpected(error("link " + name));
    return VaultFileOps::publish_file(dir_fd, temp, name);
  }
  std::expected<std::size_t, fs::FsError> read_file(int fd, std::span<std::uint8_t> out) override {
    if (should_fail(Op::Read)) return std::unexpected(error("read"));
    return VaultFileOps::read_file(fd, out);
  }
  std::expected<void, fs::FsError> set_file_mode(int fd, mode_t mode) override {
    if (should_fail(Op::SetMode)) return std::unexpected(error("chmod"));
    return VaultFileOps::set_file_mode(fd, mode);
  }
  std::expected<void, fs::FsError> sync_directory(int dir_fd) override {
    if (should_fail(Op::SyncDirectory)) return std::unexpected(error("fsync directory"));
    return VaultFileOps::sync_directory(dir_fd);
  }
  std::expected<void, fs::FsError> remove_file(int dir_fd, const std::string& name) override {
    if (should_fail(Op::Remove)) return std::unexpected(error("unlink"));
    return VaultFileOps::remove_file(dir_fd, name);
  }

 private:
  bool should_fail(Op op) {
    const int n = ++calls_[op];
    if (fail_op_ == op && n == fail_nth_) {
      if (on_failure) on_failure();
      return true;
    }
    return false;
  }
  fs::FsError error(std::string context) const {
    return fs::FsError{fail_err_, std::move(context)};
  }

  std::map<Op, int> calls_;
  std::optional<Op> fail_op_;
  int fail_nth_ = 0;
  int fail_err_ = EIO;
};

// The opening of a vault by password as far as these tests need it: the cached envelope (read
// again when stale), the password, the rollback anchor, and the session installed. The full
// unlock (throttle, audit entry, save) is not this.
inline std::expected<void, VaultError> open_with_password(VaultManager& manager,
                                                          std::string_view password = kPassword) {
  if (manager.envelope_stale || !manager.envelope) {
    auto read = read_vault_envelope(manager.storage.dir, manager.storage.vault_path);
    if (!read) return std::unexpected(std::move(read).error());
    manager.envelope = std::move(*read);
    manager.envelope_stale = false;
  }
  auto session = unlock_envelope_with_password(*manager.envelope, as_bytes(password),
                                               manager.kdf_policy, AttachmentFileCheck::Check);
  if (!session) return std::unexpected(std::move(session).error());
  VaultSessionRelease release(*session);
  if (auto verified = verify_rollback_anchor(*manager.anchor_store, manager.envelope->vault_id,
                                             session->document);
      !verified) {
    return std::unexpected(std::move(verified).error());
  }
  manager.session = std::move(*session);
  manager.last_activity_at = manager.monotonic_clock->now();
  return {};
}

// What a process opens at start before it builds its manager: storage, journal, the envelope
// of vault.tmbl when there is one. None, with the failure recorded, when a step fails.
struct OpenedVaultParts {
  VaultStorage storage;
  SecurityJournal journal;
  std::optional<VaultEnvelope> envelope;
};
inline std::optional<OpenedVaultParts> open_vault_parts(
    const std::filesystem::path& dir, std::shared_ptr<platform::Keychain> keychain) {
  auto storage = open_vault_storage(dir);
  if (!storage) {
    ADD_FAILURE() << "open storage: " << debug_vault_error(storage.error());
    return std::nullopt;
  }
  auto journal = open_storage_security_journal(*storage, keychain);
  if (!journal) {
    ADD_FAILURE() << "open journal: " << debug_vault_error(journal.error());
    return std::nullopt;
  }
  std::optional<VaultEnvelope> envelope;
  if (std::filesystem::exists(dir / kVaultFileName)) {
    auto read = read_vault_envelope(storage->dir, storage->vault_path);
    if (!read) {
      ADD_FAILURE() << "read vault.tmbl: " << debug_vault_error(read.error());
      return std::nullopt;
    }
    envelope = std::move(*read);
  }
  return OpenedVaultParts{std::move(*storage), std::move(*journal), std::move(envelope)};
}

inline void prepare_test_manager(VaultManager& manager, const MonotonicClock& clock) {
  manager.kdf_policy = test_kdf_policy();
  manager.monotonic_clock = &clock;
  install_reason_backups(manager);
}

// A locked manager over the vault directory `dir` (created when missing), as a process builds
// it at start. Null, with the failure recorded, when a step fails.
inline std::unique_ptr<VaultManager> open_vault_manager(
    const std::filesystem::path& dir, std::shared_ptr<platform::Keychain> keychain,
    const MonotonicClock& clock) {
  auto parts = open_vault_parts(dir, keychain);
  if (!parts) return nullptr;
  auto manager = std::make_unique<VaultManager>(
      std::move(parts->storage), std::move(parts->journal), std::move(parts->envelope),
      UnlockThrottle{}, std::make_shared<KeychainAnchorStore>(keychain));
  prepare_test_manager(*manager, clock);
  return manager;
}

// The same manager inside its vault mutex, as the application shares it.
inline std::shared_ptr<SharedVault> open_shared_vault_manager(
    const std::filesystem::path& dir, std::shared_ptr<platform::Keychain> keychain,
    const MonotonicClock& clock) {
  auto parts = open_vault_parts(dir, keychain);
  if (!parts) return nullptr;
  auto shared = std::make_shared<SharedVault>(
      std::in_place, std::move(parts->storage), std::move(parts->journal),
      std::move(parts->envelope), UnlockThrottle{}, std::make_shared<KeychainAnchorStore>(keychain));
  prepare_test_manager(**shared->lock(), clock);
  return shared;
}

// Leaves the mutex poisoned: a holder that unwinds by an exception.
inline void poison_shared_vault(SharedVault& vault) {
  try {
    auto guard = vault.lock();
    throw std::runtime_error("holder fails");
  } catch (const std::runtime_error&) {
  }
}

// A poisoned vault mutex over an empty vault directory `dir` of its own.
inline std::shared_ptr<SharedVault> poisoned_shared_vault(
    const std::filesystem::path& dir, std::shared_ptr<platform::Keychain> keychain,
    const MonotonicClock& clock) {
  auto vault = open_shared_vault_manager(dir, std::move(keychain), clock);
  if (vault) poison_shared_vault(*vault);
  return vault;
}

// Creates a vault from `document` through the manager's storage and anchor store: the envelope
// sealed under kPassword, the first save, and the envelope installed. The manager stays locked.
inline void create_vault(VaultManager& manager, VaultDocument document) {
  auto envelope =
      create_vault_envelope(as_bytes(kPassword), document, test_kdf_policy(), manager.storage.dir);
  ASSERT_TRUE(envelope) << debug_vault_error(envelope.error());
  auto saved = save_new_vault(manager, *envelope, document);
  ASSERT_TRUE(saved) << debug_vault_error(saved.error());
  drop_vault_document(document);
  manager.envelope = std::move(*envelope);
}

// A vault directory with a manager over it. The keychain holds the journal's items and the
// rollback anchors.
class VaultFixture {
 public:
  explicit VaultFixture(std::shared_ptr<platform::Keychain> keychain = nullptr)
      : keychain_(keychain ? std::move(keychain) : std::make_shared<test::MemoryKeychain>()),
        dir_(tmp_.path() / "vault") {}

  // The private directory that holds the vault directory.
  const std::filesystem::path& root() const { return tmp_.path(); }
  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path vault_file() const { return dir_ / kVaultFileName; }
  std::filesystem::path attachments_dir() const { return dir_ / kAttachmentsDirName; }
  std::filesystem::path backups_dir() const { return dir_ / "backups"; }
  platform::Keychain& keychain() { return *keychain_; }
  const std::shared_ptr<platform::Keychain>& shared_keychain() { return keychain_; }
  test::MemoryKeychain& memory_keychain() { return static_cast<test::MemoryKeychain&>(*keychain_); }
  ManualMonotonicClock& clock() { return clock_; }
  // The manager, reached without its mutex: tests that share it with other threads lock
  // shared_vault() around their own use.
  VaultManager& manager() { return *manager_; }
  const std::shared_ptr<SharedVault>& shared_vault() { return vault_; }

  // A manager over the directory, locked, with the envelope of vault.tmbl when there is one.
  void open_manager() {
    manager_ = nullptr;
    vault_.reset();
    vault_ = open_shared_vault_manager(dir_, keychain_, clock_);
    ASSERT_NE(vault_, nullptr);
    // The manager lives in place inside the mutex for as long as vault_ does.
    manager_ = &**vault_->lock();
  }

  // Creates the vault from `document` and opens it, leaving the manager unlocked.
  void create_and_open(VaultDocument document = sample_document()) {
    open_manager();
    if (::testing::Test::HasFatalFailure()) return;
    create_vault(*manager_, std::move(document));
    if (::testing::Test::HasFatalFailure()) return;
    auto opened = open_with_password(*manager_);
    ASSERT_TRUE(opened) << debug_vault_error(opened.error());
  }

  // Drops the manager (releasing vault.lock) and builds a new, locked one over the directory.
  void reopen() { open_manager(); }

  void close() {
    manager_ = nullptr;
    vault_.reset();
  }

 private:
  TempDir tmp_;
  std::shared_ptr<platform::Keychain> keychain_;
  std::filesystem::path dir_;
  ManualMonotonicClock clock_{MonoTime{} + std::chrono::hours(1)};
  std::shared_ptr<SharedVault> vault_;
  VaultManager* manager_ = nullptr;
};

// A change that adds a record with the given fields; the audit entry is a user create.
inline auto add_record_change(std::vector<SecretField> fields, std::string label = "Added") {
  return [fields = std::move(fields), label = std::move(label)](
             VaultDocument& document) -> std::expected<StagedAudit, VaultError> {
    VaultRecord record;
    record.id = Uuid::v4();
    record.label = label;
    record.folder_id =
        document.folders.empty() ? std::nullopt : std::optional<Uuid>(document.folders[0].id);
    record.fields = fields;
    std::string target = record.id.to_string();
    document.records.push_back(std::move(record));
    number_slots(document);
    return StagedAudit{AuditActorKind::User, AuditAction::Create, std::move(target), "ok"};
  };
}

}  // namespace tamberlyn::test
