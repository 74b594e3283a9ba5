// The runtime directory `chatgpt-tunnel` in the application data directory and the checks every
// file of the tunnel client passes before it is read or run: the user's own, private, and
// reached without a symbolic link. Every failure answers kTunnelFilesText. Thread-safe (no
// state).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "chatgpt_tunnel/messages.h"
#include "chatgpt_tunnel/release.h"

namespace tamberlyn::chatgpt_tunnel {

inline constexpr std::string_view kTunnelRuntimeDirName = "chatgpt-tunnel";
inline constexpr std::uint64_t kMaxTunnelExecutableBytes = 33'554'432;

enum class PathKind { File, Directory };

// The path's own metadata (a link is not followed) shows a directory or regular file as asked,
// owned by the current user, with no permission bits for group or others.
[[nodiscard]] std::expected<void, Refusal> check_private_path(const std::filesystem::path& path,
                                                              PathKind kind);

// The 64 lower-case hex digits of the SHA-256 of `bytes`.
[[nodiscard]] std::string sha256_hex(std::span<const std::uint8_t> bytes);

// The file passes check_private_path, holds at most kMaxTunnelExecutableBytes and its SHA-256 is
// `expected_hex`.
[[nodiscard]] std::expected<void, Refusal> check_runtime_digest(const std::filesystem::path& path,
                                                                std::string_view expected_hex);

// `chatgpt-tunnel` beside the bridge directory: the links on the way to the data directory are
// resolved where no one else could change them (else the refused path is named), every
// directory from the data directory up to the root is a real directory, the data directory is
// the user's and not writable by group or others; the runtime directory is created when missing,
// set to 0700 and checked. A bridge path that cannot be formed answers the installer's message.
[[nodiscard]] std::expected<std::filesystem::path, Refusal> tunnel_runtime_dir(
    const TunnelEnvironment& environment);

// The runtime directory joined with the installed executable's name.
[[nodiscard]] std::expected<std::filesystem::path, Refusal> tunnel_executable_path(
    const TunnelEnvironment& environment);

}  // namespace tamberlyn::chatgpt_tunnel
