// Shared pieces of the backup, snapshot and restore tests: a real vault in a private directory
// (storage, journal and rollback anchors in an in-memory keychain, the cheapest KDF the policy
// accepts), the test-only opening by password, small documents with attachments, file helpers
// and the real peers (python's zipfile, unzip, zip) run as child processes.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/bytes.h"
#include "common/test_helpers.h"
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
#include "vault/manager/manager.h"
#include "vault/manager/save.h"
#include "vault/manager/vault_fixture.h"

namespace tamberlyn::vault::storage_test {

using tamberlyn::test::run_child;
using tamberlyn::test::run_python;
using tamberlyn::test::TempDir;
// The vault helpers shared with the manager tests.
using test::bytes_of;
using test::image_field;
using test::kPassword;
using test::list_dir;
using test::number_slots;
using test::open_with_password;
using test::read_file;
using test::text_field;
using test::write_file;

// File operations that call `before_read` with a file's path at the first read of each open
// file, after its reader has checked its size: a test changes the file at exactly that moment.
class ReadHookOps final : public VaultFileOps {
 public:
  explicit ReadHookOps(std::function<void(const std::filesystem::path&)> before_read)
      : before_read_(std::move(before_read)) {}

  std::expected<std::size_t, fs::FsError> read_file(int fd, std::span<std::uint8_t> out) override {
    if (auto at = fs::seek(fd, 0, SEEK_CUR); at && *at == 0) {
      std::error_code ec;
      const auto path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
      if (!ec) before_read_(path);
    }
    return VaultFileOps::read_file(fd, out);
  }

 private:
  std::function<void(const std::filesystem::path&)> before_read_;
};

// Points TMPDIR at a private directory while it lives, so that the temporary directories the
// code under test makes (and must remove) can be counted without seeing other processes' ones.
class ScopedTmpdir {
 public:
  ScopedTmpdir() {
    const char* old = std::getenv("TMPDIR");
    if (old != nullptr) old_ = old;
    path_ = dir_.path() / "tmp";
    std::filesystem::create_directory(path_);
    ::setenv("TMPDIR", path_.c_str(), 1);
  }
  ~ScopedTmpdir() {
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  ScopedTmpdir(const ScopedTmpdir&) = delete;
  ScopedTmpdir& operator=(const ScopedTmpdir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  TempDir dir_;
  std::filesystem::path path_;
  std::optional<std::string> old_;
};

// python -c `script` with `args`.
inline tamberlyn::test::ChildResult python(const std::string& script,
                                           const std::vector<std::string>& args = {}) {
  std::vector<std::string> argv{tamberlyn::test::python_path(), "-c", script};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_child(argv, "");
}

inline void write_text(const std::filesystem::path& path, std::string_view text) {
  write_file(path, as_bytes(text));
}

inline mode_t mode_of(const std::filesystem::path& path) {
  struct ::stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode;
}

inline std::string envelope_text(const VaultEnvelope& envelope) {
  auto text = write_vault_envelope_json(envelope);
  EXPECT_TRUE(text) << debug_vault_error(text.error());
  return text ? *text : std::string();
}

// The directories "tamberlyn-encrypted-*" in `dir`, by default the system's temporary folder.
inline std::vector<std::string> encrypted_temp_dirs(
    const std::filesystem::path& dir = std::filesystem::temp_directory_path()) {
  std::vector<std::string> out;
  for (const std::string& name : list_dir(dir)) {
    if (name.starts_with(kEncryptedTempDirPrefix)) out.push_back(name);
  }
  return out;
}

// A record with two text fields and `files` image fields of distinct content.
inline VaultDocument sample_document(std::size_t files = 0, std::string name = "테스트 금고") {
  VaultDocument document;
  document.display_name = std::move(name);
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
  for (std::size_t i = 0; i < files; ++i) {
    record.fields.push_back(image_field("image " + std::to_string(i), 100 + 37 * i,
                                        static_cast<std::uint8_t>(0x40 + i)));
  }
  document.records.push_back(std::move(record));
  number_slots(document);
  return document;
}

// The vault fixture of the manager tests serves these tests too.
using test::VaultFixture;

}  // namespace tamberlyn::vault::storage_test
