#include "ai_bridge_install/private_file.h"

#include <cerrno>

namespace tamberlyn::ai_bridge_install {

std::expected<void, fs::FsError> write_private_file_at(int dir_fd, const std::string& name,
                                                       std::span<const std::uint8_t> bytes,
                                                       FileMode mode) {
  return fs::durable_write_at(dir_fd, name, bytes, fs::Replace::Allow,
                              mode == FileMode::Executable ? 0700 : 0600);
}

std::expected<void, fs::FsError> write_private_file(const std::filesystem::path& path,
                                                    std::span<const std::uint8_t> bytes,
                                                    FileMode mode) {
  const std::filesystem::path parent = path.parent_path();
  const std::string name = path.filename().string();
  if (parent.empty() || name.empty() || parent == path) {
    return std::unexpected(fs::FsError{EACCES, "write " + path.string()});
  }
  auto dir = fs::open_directory(parent);
  if (!dir) return std::unexpected(dir.error());
  return write_private_file_at(dir->get(), name, bytes, mode);
}

}  // namespace tamberlyn::ai_bridge_install
