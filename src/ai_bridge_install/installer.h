// The installer of the bridge executable: writes the bridge the application carries into
// `ai-bridge` under the application data directory and keeps the slot manifest `owner.json`,
// under an exclusive non-blocking lock on `install.lock`. It refuses a directory or file that
// is not the user's own and private, a symbolic link on the way that someone else could have
// placed or changed (fs::resolve_trusted_links), any link in its own folder, files it does not
// recognise, and a bridge of a newer revision. A failure leaves the directory as it was at
// that point; the manifest is only ever replaced whole.
//
// Thread-safe: it holds no lock of the application, only the file lock, which a second install
// (in this process or another) finds taken and then fails at once.
#pragma once

#include <cerrno>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ai_bridge_install/manifest.h"
#include "ai_bridge_install/messages.h"
#include "common/bytes.h"
#include "common/fs.h"
#include "vault/model/error.h"

namespace tamberlyn::ai_bridge_install {

inline constexpr std::string_view kBridgeDirName = "ai-bridge";
inline constexpr std::string_view kBridgeFileName = "tamberlyn-mcp";
inline constexpr std::string_view kPreviousSuffix = ".previous";
inline constexpr std::string_view kRetiredSuffix = ".retired-";
inline constexpr std::string_view kManifestFileName = "owner.json";
inline constexpr std::string_view kLockFileName = "install.lock";
inline constexpr std::uint64_t kMaxBridgeImageBytes = std::uint64_t{32} << 20;

using vault::untrusted_path_detail;

// The kinds of I/O failure the messages are chosen by.
enum class IoKind {
  PermissionDenied,
  WouldBlock,
  InvalidData,
  Unsupported,
  NotFound,
  UntrustedPath,  // the context is the path refused
  Other,
};

struct BridgeIoError {
  IoKind kind = IoKind::Other;
  std::string context;  // what failed, for diagnostics
  int err = 0;          // errno where one was involved

  static BridgeIoError denied(std::string context) {
    return {IoKind::PermissionDenied, std::move(context), EACCES};
  }
  static BridgeIoError untrusted(const std::filesystem::path& refused) {
    return {IoKind::UntrustedPath, refused.string(), EACCES};
  }
  // EACCES and EPERM: permission denied; EAGAIN: would block; ENOENT: not found;
  // EOPNOTSUPP: unsupported; anything else: other.
  static BridgeIoError from_errno(int err, std::string context);
  static BridgeIoError from_fs(const fs::FsError& error);
};

// The bridge executable to install: its bytes and revision.
struct BridgeImage {
  std::span<const std::uint8_t> bytes;
  std::uint32_t revision = 0;
};

[[nodiscard]] Artifact artifact_of(const BridgeImage& image);

// The SHA-256 and length of a file.
struct ImageMeasure {
  Digest32 digest{};
  std::uint64_t bytes = 0;

  bool operator==(const ImageMeasure& o) const {
    return crypto::constant_time_equal(digest, o.digest) && bytes == o.bytes;
  }
  bool matches(const Artifact& a) const {
    return crypto::constant_time_equal(digest, a.digest) && bytes == a.bytes;
  }
};

enum class EntryType { File, Directory };

// The entry exists, is not a symbolic link (none is followed), is a directory or a regular
// file as asked, has no permission bits for group or others and belongs to the current user;
// otherwise permission denied.
[[nodiscard]] std::expected<void, BridgeIoError> check_owned_by_current_user(
    const std::filesystem::path& path, EntryType want);

// None when nothing is there; otherwise the file's digest and length, read in 8 KiB pieces.
// Fails when the file does not pass check_owned_by_current_user (a regular file), cannot be
// read, or is longer than kMaxBridgeImageBytes (invalid data).
[[nodiscard]] std::expected<std::optional<ImageMeasure>, BridgeIoError> measure_bridge_image(
    const std::filesystem::path& path);

// `owner.json`: a missing file is the empty manifest. The file must pass
// check_owned_by_current_user and be at most kMaxManifestBytes. Every failure is permission
// denied. The write goes through write_private_file.
[[nodiscard]] std::expected<Manifest, BridgeIoError> read_bridge_manifest(
    const std::filesystem::path& path);
[[nodiscard]] std::expected<void, BridgeIoError> write_bridge_manifest(
    const std::filesystem::path& path, const Manifest& manifest);

[[nodiscard]] std::filesystem::path retired_bridge_path(const std::filesystem::path& bridge_dir,
                                                        std::uint8_t slot);
[[nodiscard]] std::filesystem::path previous_bridge_path(const std::filesystem::path& bridge_dir);

// The application data directory, the base of `ai-bridge`.
[[nodiscard]] std::expected<std::filesystem::path, BridgeIoError> bridge_install_dir();

// The invalid-input vault error whose detail is the message for the error's kind.
[[nodiscard]] vault::VaultError bridge_install_error_message(const BridgeIoError& error);

// Points where a test may stop or hold an install. Empty in the program.
struct InstallHooks {
  std::function<void()> after_lock;              // install.lock is held
  std::function<void()> after_pending_recorded;  // "pending" is written, the bridge not yet
  std::function<void()> after_bridge_written;    // the bridge is written, "active" not yet
};

// Installs `image` into `data_dir`/ai-bridge and returns the installed bridge's path, or the
// invalid-input vault error with one of the messages above. Leaves a current bridge untouched.
[[nodiscard]] std::expected<std::filesystem::path, vault::VaultError> install_ai_bridge_into(
    const std::filesystem::path& data_dir, const BridgeImage& image,
    const InstallHooks& hooks = {});

}  // namespace tamberlyn::ai_bridge_install
