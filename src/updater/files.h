// The small file operations of the updater: bounded reading, atomic replacement that keeps the
// replaced file's mode and owner, and the wall clock in whole seconds. Every failure answers
// kGenericFailureText. Thread-safe (no state).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "common/fs.h"

namespace tamberlyn::updater {

// The path itself (never through a symbolic link) must be a regular file of at most `limit`
// bytes.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, Refusal> read_file_limited(
    const std::filesystem::path& path, std::uint64_t limit);

// Refuses a symbolic link at `path`; otherwise a temporary file in the same directory, written,
// flushed, renamed over `path`, the directory synced. The new file takes the mode and owner of
// the file it replaces, or the default creation mode. On failure the old file stays.
[[nodiscard]] std::expected<void, Refusal> write_file_atomically(
    const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Whole seconds since 1970 by the wall clock; 0 before 1970.
[[nodiscard]] std::uint64_t unix_time_secs();

}  // namespace tamberlyn::updater
