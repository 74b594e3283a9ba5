// The atomic private-file writer of the installers and configuration writers: a temporary file
// in the same directory, written and synced, moved over the target in one rename, then the
// directory synced. The file ends with mode 0600, or 0700 for a program, whatever the umask.
// The target name is never followed: a symbolic link there is replaced, not written through.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "common/fs.h"

namespace tamberlyn::ai_bridge_install {

enum class FileMode { Private, Executable };  // 0600, 0700

// A path without a containing directory is EACCES. The containing directory is opened without
// following a symbolic link in its last component.
[[nodiscard]] std::expected<void, fs::FsError> write_private_file(
    const std::filesystem::path& path, std::span<const std::uint8_t> bytes, FileMode mode);

// The same into the open directory `dir_fd`; `name` is one entry of it.
[[nodiscard]] std::expected<void, fs::FsError> write_private_file_at(
    int dir_fd, const std::string& name, std::span<const std::uint8_t> bytes, FileMode mode);

}  // namespace tamberlyn::ai_bridge_install
