#include "updater/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>

#include "common/fs.h"
#include "updater/settings.h"

namespace tamberlyn::updater {

namespace {

std::unexpected<Refusal> file_failure() { return std::unexpected(Refusal(kGenericFailureText)); }

}  // namespace

std::expected<std::vector<std::uint8_t>, Refusal> read_file_limited(
    const std::filesystem::path& path, std::uint64_t limit) {
  auto bytes = fs::read_regular_file(path, limit);
  if (!bytes) return file_failure();
  return std::move(*bytes);
}

std::expected<void, Refusal> write_file_atomically(const std::filesystem::path& path,
                                                   std::span<const std::uint8_t> bytes) {
  const std::string name = path.filename().string();
  std::filesystem::path parent = path.parent_path();
  if (parent.empty()) parent = ".";
  auto dir = fs::open_directory(parent);
  if (!dir) return file_failure();
  std::optional<struct ::stat> old;
  if (auto st = fs::stat_at(dir->get(), name, fs::Follow::No); st) {
    if (!S_ISREG(st->st_mode)) return file_failure();
    old = *st;
  } else if (!st.error().is_not_found()) {
    return file_failure();
  }
  auto temp = fs::TemporaryFile::create_umasked(dir->get(), name, 0666);
  if (!temp) return file_failure();
  if (!fs::write_all(temp->fd(), bytes)) return file_failure();
  if (old) {
    if (!fs::set_mode(temp->fd(), old->st_mode & 07777)) return file_failure();
    auto own = fs::stat_fd(temp->fd());
    if (!own) return file_failure();
    if ((own->st_uid != old->st_uid || own->st_gid != old->st_gid) &&
        !fs::set_owner(temp->fd(), old->st_uid, old->st_gid)) {
      return file_failure();
    }
  }
  if (!temp->close_synced() || !temp->place(fs::Replace::Allow)) return file_failure();
  // The new name is in place; a failed directory sync can only lose it on a crash.
  if (!fs::fsync_directory(dir->get())) return file_failure();
  return {};
}

std::uint64_t unix_time_secs() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

}  // namespace tamberlyn::updater
