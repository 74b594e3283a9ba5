#include "chatgpt_tunnel/private_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include "ai_bridge_install/installer.h"
#include "common/crypto.h"
#include "common/fs.h"

namespace tamberlyn::chatgpt_tunnel {

namespace {

std::unexpected<Refusal> files_failure() { return std::unexpected(Refusal(kTunnelFilesText)); }

// Each directory from `dir` up to the root exists and is a directory by its own metadata.
bool ancestors_are_real_directories(const std::filesystem::path& dir) {
  std::filesystem::path at = dir;
  while (true) {
    auto st = fs::stat_path(at, fs::Follow::No);
    if (!st || !S_ISDIR(st->st_mode)) return false;
    const std::filesystem::path parent = at.parent_path();
    if (parent.empty() || parent == at) return true;
    at = parent;
  }
}

}  // namespace

std::expected<void, Refusal> check_private_path(const std::filesystem::path& path, PathKind kind) {
  auto st = fs::stat_path(path, fs::Follow::No);
  if (!st) return files_failure();
  const bool right_kind = kind == PathKind::Directory ? S_ISDIR(st->st_mode) : S_ISREG(st->st_mode);
  if (!right_kind || st->st_uid != ::geteuid() || (st->st_mode & 0077) != 0) {
    return files_failure();
  }
  return {};
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  return crypto::hex_lower(crypto::sha256(bytes));
}

std::expected<void, Refusal> check_runtime_digest(const std::filesystem::path& path,
                                                  std::string_view expected_hex) {
  if (auto checked = check_private_path(path, PathKind::File); !checked) return checked;
  auto content = fs::read_regular_file(path, kMaxTunnelExecutableBytes);
  if (!content) return files_failure();
  if (sha256_hex(*content) != expected_hex) return files_failure();
  return {};
}

std::expected<std::filesystem::path, Refusal> tunnel_runtime_dir(
    const TunnelEnvironment& environment) {
  if (!environment.bridge_executable_path) return files_failure();
  auto bridge = environment.bridge_executable_path();
  if (!bridge) {
    const std::string& detail = bridge.error().detail();
    if (detail.empty()) return files_failure();
    return std::unexpected(Refusal::verbatim(detail));
  }
  const std::filesystem::path bridge_dir = bridge->parent_path();
  if (bridge_dir.empty() || !bridge_dir.parent_path().is_absolute()) return files_failure();
  // A home reached through a link is used where no one else could change the link.
  auto resolved = fs::resolve_trusted_links(bridge_dir.parent_path());
  if (!resolved) {
    return std::unexpected(
        Refusal::verbatim(ai_bridge_install::untrusted_path_detail(resolved.error().path)));
  }
  const std::filesystem::path data_dir = std::move(*resolved);
  if (!ancestors_are_real_directories(data_dir)) return files_failure();
  auto st = fs::stat_path(data_dir, fs::Follow::Yes);
  if (!st || st->st_uid != ::geteuid() || (st->st_mode & 0022) != 0) return files_failure();
  auto data_fd = fs::open_search_directory(data_dir);
  if (!data_fd) return files_failure();
  // Created or not, our own directory (never a link) with mode 0700.
  if (!fs::ensure_private_directory_at(data_fd->get(), std::string(kTunnelRuntimeDirName))) {
    return files_failure();
  }
  const std::filesystem::path dir = data_dir / kTunnelRuntimeDirName;
  if (auto checked = check_private_path(dir, PathKind::Directory); !checked) {
    return std::unexpected(std::move(checked).error());
  }
  return dir;
}

std::expected<std::filesystem::path, Refusal> tunnel_executable_path(
    const TunnelEnvironment& environment) {
  auto dir = tunnel_runtime_dir(environment);
  if (!dir) return dir;
  return *dir / environment.release.executable_name();
}

}  // namespace tamberlyn::chatgpt_tunnel
