#include "vault/file/file_ops.h"

#include "vault/file/attachment.h"

namespace tamberlyn::vault {

VaultFileOps::~VaultFileOps() = default;

std::expected<fs::UniqueFd, fs::FsError> VaultFileOps::open_attachments_directory(int dir_fd) {
  return fs::ensure_private_directory_at(dir_fd, std::string(kAttachmentsDirName));
}

std::expected<void, VaultError> VaultFileOps::store_attachment(
    const Blob& blob, const std::filesystem::path& attachments_dir) {
  return store_attachment_blob_file(blob, attachments_dir);
}

std::expected<fs::UniqueFd, fs::FsError> VaultFileOps::create_temp_file(int dir_fd,
                                                                        const std::string& name,
                                                                        fs::Access access) {
  return fs::create_private_at(dir_fd, name, fs::Existing::Refuse, access);
}

std::expected<void, fs::FsError> VaultFileOps::write_file(int fd,
                                                          std::span<const std::uint8_t> data) {
  return fs::write_all(fd, data);
}

std::expected<std::size_t, fs::FsError> VaultFileOps::read_file(int fd,
                                                                std::span<std::uint8_t> out) {
  return fs::read_up_to(fd, out);
}

std::expected<void, fs::FsError> VaultFileOps::sync_file(int fd) { return fs::fsync_fd(fd); }

std::expected<void, fs::FsError> VaultFileOps::rename_file(int dir_fd, const std::string& from,
                                                           const std::string& to) {
  return fs::rename_at(dir_fd, from, to, fs::Replace::Allow);
}

std::expected<void, fs::FsError> VaultFileOps::publish_file(int dir_fd, const std::string& temp,
                                                            const std::string& name) {
  return fs::publish_at(dir_fd, temp, name);
}

std::expected<void, fs::FsError> VaultFileOps::set_file_mode(int fd, mode_t mode) {
  return fs::set_mode(fd, mode);
}

std::expected<void, fs::FsError> VaultFileOps::sync_directory(int dir_fd) {
  return fs::fsync_directory(dir_fd);
}

std::expected<void, fs::FsError> VaultFileOps::remove_file(int dir_fd, const std::string& name) {
  return fs::unlink_at(dir_fd, name);
}

std::expected<void, fs::FsError> durable_write(VaultFileOps& ops, int dir_fd,
                                               const std::string& name,
                                               std::span<const std::uint8_t> data,
                                               fs::Replace replace) {
  const std::string temp = fs::temporary_name(name);
  auto file = ops.create_temp_file(dir_fd, temp);
  if (!file) return std::unexpected(std::move(file).error());
  auto discard = [&](fs::FsError error) -> std::expected<void, fs::FsError> {
    file->reset();
    (void)ops.remove_file(dir_fd, temp);
    return std::unexpected(std::move(error));
  };
  if (auto w = ops.write_file(file->get(), data); !w) return discard(std::move(w).error());
  if (auto s = ops.sync_file(file->get()); !s) return discard(std::move(s).error());
  file->reset();
  if (replace == fs::Replace::Allow) {
    if (auto r = ops.rename_file(dir_fd, temp, name); !r) return discard(std::move(r).error());
  } else if (auto p = ops.publish_file(dir_fd, temp, name); !p) {
    return discard(std::move(p).error());  // the temporary is gone already unless it failed early
  }
  return ops.sync_directory(dir_fd);
}

}  // namespace tamberlyn::vault
