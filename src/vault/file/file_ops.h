// The file operations of the vault's writers, one virtual call per step, so that a test can make
// any one of them fail and check what the failure left: the save (save.h), the security
// journal's append, the backup writer and the damaged-store snapshot all take this one seam.
// The base class does the real work through common/fs; a test derives from it and fails the
// step it wants. Descriptors and names are those of a directory (openat), never paths.
//
// Stateless: one object may serve any number of writers, and the real one is made where it is
// needed (the manager owns one). A derived test object is used by one thread at a time.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "common/fs.h"
#include "vault/model/error.h"
#include "vault/model/records.h"

namespace tamberlyn::vault {

class VaultFileOps {
 public:
  virtual ~VaultFileOps();

  // `attachments` in the vault directory: created 0700 when missing, a symbolic link refused
  // (ELOOP), mode set to 0700, opened.
  [[nodiscard]] virtual std::expected<fs::UniqueFd, fs::FsError> open_attachments_directory(
      int dir_fd);
  // store_attachment_blob_file (attachment.h).
  [[nodiscard]] virtual std::expected<void, VaultError> store_attachment(
      const Blob& blob, const std::filesystem::path& attachments_dir);
  // A new file 0600 under `name`, never an existing name, never through a link.
  [[nodiscard]] virtual std::expected<fs::UniqueFd, fs::FsError> create_temp_file(
      int dir_fd, const std::string& name, fs::Access access = fs::Access::Write);
  [[nodiscard]] virtual std::expected<void, fs::FsError> write_file(
      int fd, std::span<const std::uint8_t> data);
  // Reads until `out` is full or the file ends: the bytes read.
  [[nodiscard]] virtual std::expected<std::size_t, fs::FsError> read_file(
      int fd, std::span<std::uint8_t> out);
  [[nodiscard]] virtual std::expected<void, fs::FsError> sync_file(int fd);
  [[nodiscard]] virtual std::expected<void, fs::FsError> rename_file(int dir_fd,
                                                                     const std::string& from,
                                                                     const std::string& to);
  // fs::publish_at: the finished temporary gets a name that it never replaces, and goes.
  [[nodiscard]] virtual std::expected<void, fs::FsError> publish_file(int dir_fd,
                                                                      const std::string& temp,
                                                                      const std::string& name);
  // The mode of an open file.
  [[nodiscard]] virtual std::expected<void, fs::FsError> set_file_mode(int fd, mode_t mode);
  [[nodiscard]] virtual std::expected<void, fs::FsError> sync_directory(int dir_fd);
  [[nodiscard]] virtual std::expected<void, fs::FsError> remove_file(int dir_fd,
                                                                     const std::string& name);
};

// fs::durable_write_at through `ops`: the temporary file created, written and synced, renamed
// over `name` (Allow) or published to it (Never), the directory synced; the temporary removed
// when a step before the rename fails. The failed step's error.
[[nodiscard]] std::expected<void, fs::FsError> durable_write(VaultFileOps& ops, int dir_fd,
                                                             const std::string& name,
                                                             std::span<const std::uint8_t> data,
                                                             fs::Replace replace);

}  // namespace tamberlyn::vault
