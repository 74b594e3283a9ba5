#include "ai_bridge_install/installer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <vector>

#include "ai_bridge_install/private_file.h"
#include "common/crypto.h"
#include "platform/data_dirs.h"

namespace tamberlyn::ai_bridge_install {
namespace {

using Fail = std::unexpected<BridgeIoError>;

std::string bridge_name() { return std::string(kBridgeFileName); }
std::string previous_name() { return bridge_name() + std::string(kPreviousSuffix); }
std::string retired_name(std::uint8_t slot) {
  return bridge_name() + std::string(kRetiredSuffix) + std::to_string(slot);
}

std::expected<void, BridgeIoError> check_stat(const struct ::stat& st, EntryType want,
                                              const std::string& what) {
  const bool type_ok = want == EntryType::Directory ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
  if (!type_ok || (st.st_mode & 077) != 0 || st.st_uid != ::geteuid()) {
    return Fail(BridgeIoError::denied("not a private entry of ours: " + what));
  }
  return {};
}

// The open of a file of ours checked on its descriptor: its status when it is one.
std::expected<struct ::stat, BridgeIoError> check_opened(
    const std::expected<fs::UniqueFd, fs::FsError>& fd, const std::string& name) {
  if (!fd) {
    const int err = fd.error().err;
    if (err == ELOOP) return Fail(BridgeIoError::denied("link at " + name));
    // Something other than a regular file took the name since it was looked at.
    if (err == EINVAL) return Fail(BridgeIoError::denied("not a private entry of ours: " + name));
    return Fail(BridgeIoError::from_errno(err, "open " + name));
  }
  auto st = fs::stat_fd(fd->get());
  if (!st) return Fail(BridgeIoError::from_errno(st.error().err, "stat " + name));
  if (auto ok = check_stat(*st, EntryType::File, name); !ok) return Fail(ok.error());
  return *st;
}

// A file of ours in the directory, opened for reading: none when nothing is there. The entry
// is checked before it is opened (nothing but a regular file of ours is ever opened) and again
// on the open descriptor, so a swap in between is caught.
std::expected<std::optional<fs::UniqueFd>, BridgeIoError> open_owned_file(int dir_fd,
                                                                          const std::string& name) {
  auto before = fs::stat_at(dir_fd, name, fs::Follow::No);
  if (!before) {
    if (before.error().is_not_found()) return std::optional<fs::UniqueFd>{};
    return Fail(BridgeIoError::from_errno(before.error().err, "stat " + name));
  }
  if (auto ok = check_stat(*before, EntryType::File, name); !ok) return Fail(ok.error());
  auto fd = fs::open_regular_read_at(dir_fd, name);
  if (!fd && fd.error().is_not_found()) return std::optional<fs::UniqueFd>{};
  auto now = check_opened(fd, name);
  if (!now) return Fail(now.error());
  if (now->st_dev != before->st_dev || now->st_ino != before->st_ino) {
    return Fail(BridgeIoError::denied("replaced while opened: " + name));
  }
  return std::optional<fs::UniqueFd>(std::move(*fd));
}

std::expected<std::optional<ImageMeasure>, BridgeIoError> measure_at(int dir_fd,
                                                                     const std::string& name) {
  auto opened = open_owned_file(dir_fd, name);
  if (!opened) return Fail(opened.error());
  if (!opened->has_value()) return std::optional<ImageMeasure>{};
  const int fd = (*opened)->get();
  crypto::Sha256 hash;
  std::uint64_t total = 0;
  std::array<std::uint8_t, 8192> piece{};
  for (;;) {
    auto n = fs::read_up_to(fd, piece);
    if (!n) return Fail(BridgeIoError::from_errno(n.error().err, "read " + name));
    if (*n == 0) break;
    total += *n;
    if (total > kMaxBridgeImageBytes) {
      return Fail(BridgeIoError{IoKind::InvalidData, "bridge image too large: " + name, EFBIG});
    }
    hash.update(std::span<const std::uint8_t>(piece.data(), *n));
  }
  return std::optional<ImageMeasure>(ImageMeasure{hash.finish(), total});
}

std::expected<Manifest, BridgeIoError> read_manifest_at(int dir_fd, const std::string& name) {
  auto opened = open_owned_file(dir_fd, name);
  if (!opened) return Fail(BridgeIoError::denied(opened.error().context));
  if (!opened->has_value()) return Manifest{};
  // One byte past the limit tells a file that is too long.
  std::vector<std::uint8_t> text(kMaxManifestBytes + 1);
  auto read = fs::read_up_to((*opened)->get(), text);
  if (!read) return Fail(BridgeIoError::denied("read " + name));
  const std::size_t got = *read;
  if (got > kMaxManifestBytes) return Fail(BridgeIoError::denied(name + " too large"));
  text.resize(got);
  auto manifest = parse_bridge_manifest(text);
  if (!manifest) return Fail(BridgeIoError::denied(name + ": " + manifest.error()));
  return std::move(*manifest);
}

std::expected<void, BridgeIoError> write_manifest_at(int dir_fd, const std::string& name,
                                                     const Manifest& manifest) {
  auto text = serialize_bridge_manifest(manifest);
  if (!text) return Fail(BridgeIoError::denied(text.error()));
  if (auto w = write_private_file_at(dir_fd, name, as_bytes(*text), FileMode::Private); !w) {
    return Fail(BridgeIoError::denied(w.error().message()));
  }
  return {};
}

// Steps from the root to the data directory one real directory at a time, following no link
// (the links on the way are resolved first, where no one else could have changed them), and
// returns the data directory, which must be ours and not writable by anyone else.
std::expected<fs::UniqueFd, BridgeIoError> open_data_dir(const std::filesystem::path& data_dir) {
  if (!data_dir.is_absolute()) return Fail(BridgeIoError::denied("relative data directory"));
  auto resolved = fs::resolve_trusted_links(data_dir);
  if (!resolved) return Fail(BridgeIoError::untrusted(resolved.error().path));
  // O_PATH: a directory on the way may grant search but not read permission.
  auto fd = fs::open_search_directory("/");
  if (!fd) return Fail(BridgeIoError::from_errno(fd.error().err, "open /"));
  for (const auto& part : resolved->relative_path()) {
    const std::string name = part.string();
    if (name.empty()) continue;  // a trailing separator
    auto next = fs::open_search_directory_at(fd->get(), name);
    if (!next) {
      const int err = next.error().err;
      if (err == ELOOP || err == ENOTDIR) {
        return Fail(BridgeIoError::denied("not a directory on the way: " + name));
      }
      return Fail(BridgeIoError::from_errno(err, "open " + name));
    }
    *fd = std::move(*next);
  }
  auto st = fs::stat_fd(fd->get());
  if (!st) return Fail(BridgeIoError::from_errno(st.error().err, "stat data dir"));
  if (!S_ISDIR(st->st_mode) || st->st_uid != ::geteuid() || (st->st_mode & 022) != 0) {
    return Fail(BridgeIoError::denied("data directory not private"));
  }
  return std::move(*fd);
}

std::expected<fs::UniqueFd, BridgeIoError> open_bridge_dir(int base_fd) {
  const std::string name(kBridgeDirName);
  auto made = fs::make_directory_at(base_fd, name, 0700);
  if (!made && made.error().err != EEXIST) {
    return Fail(BridgeIoError::from_errno(made.error().err, "create " + name));
  }
  auto fd = fs::open_directory_at(base_fd, name);
  if (!fd) {
    const int err = fd.error().err;
    if (err == ELOOP || err == ENOTDIR) {
      return Fail(BridgeIoError::denied("not a directory: " + name));
    }
    return Fail(BridgeIoError::from_errno(err, "open " + name));
  }
  if (made) {
    if (auto mode = fs::set_mode(fd->get(), 0700); !mode) {
      return Fail(BridgeIoError::from_errno(mode.error().err, "chmod " + name));
    }
  }
  auto st = fs::stat_fd(fd->get());
  if (!st) return Fail(BridgeIoError::from_errno(st.error().err, "stat " + name));
  if (auto ok = check_stat(*st, EntryType::Directory, name); !ok) return Fail(ok.error());
  return std::move(*fd);
}

// The install lock, held until the returned descriptor closes.
std::expected<fs::UniqueFd, BridgeIoError> take_install_lock(int dir_fd) {
  const std::string name(kLockFileName);
  if (auto st = fs::stat_at(dir_fd, name, fs::Follow::No)) {
    if (auto ok = check_stat(*st, EntryType::File, name); !ok) return Fail(ok.error());
  } else if (!st.error().is_not_found()) {
    return Fail(BridgeIoError::from_errno(st.error().err, "stat " + name));
  }
  auto fd = fs::create_private_at(dir_fd, name, fs::Existing::Open, fs::Access::ReadWrite);
  if (auto opened = check_opened(fd, name); !opened) return Fail(opened.error());
  if (auto locked = fs::lock_exclusive(fd->get()); !locked) {
    return Fail(BridgeIoError::from_errno(locked.error().err, "lock " + name));
  }
  return std::move(*fd);
}

void run(const std::function<void()>& hook) {
  if (hook) hook();
}

// A current bridge, or one whose update waits for an unconfirmed install to clear.
struct Installed {
  std::filesystem::path path;
  bool deferred = false;
};

std::expected<Installed, BridgeIoError> install(const std::filesystem::path& data_dir,
                                                const BridgeImage& image,
                                                const InstallHooks& hooks) {
  auto base = open_data_dir(data_dir);
  if (!base) return Fail(base.error());
  auto dir_fd = open_bridge_dir(base->get());
  if (!dir_fd) return Fail(dir_fd.error());
  const int dir = dir_fd->get();
  auto lock = take_install_lock(dir);
  if (!lock) return Fail(lock.error());
  run(hooks.after_lock);

  const std::string manifest_name(kManifestFileName);
  auto read = read_manifest_at(dir, manifest_name);
  if (!read) return Fail(read.error());
  Manifest manifest = std::move(*read);
  const std::string bridge = bridge_name();

  // What an interrupted replacement left in the previous slot.
  const std::string previous = previous_name();
  if (!manifest.previous) {
    auto there = fs::stat_at(dir, previous, fs::Follow::No);
    if (there) return Fail(BridgeIoError::denied("unrecorded file in the previous slot"));
    if (!there.error().is_not_found()) {
      return Fail(BridgeIoError::from_errno(there.error().err, "stat " + previous));
    }
  } else {
    auto kept = measure_at(dir, previous);
    if (!kept) return Fail(kept.error());
    if (kept->has_value() && !(*kept)->matches(*manifest.previous)) {
      return Fail(BridgeIoError::denied("previous slot does not match its record"));
    }
    auto installed = measure_at(dir, bridge);
    if (!installed) return Fail(installed.error());
    if (!installed->has_value()) {
      if (kept->has_value()) {
        if (auto back = fs::rename_at(dir, previous, bridge, fs::Replace::Allow); !back) {
          return Fail(BridgeIoError::from_errno(back.error().err, "restore " + previous));
        }
      }
      manifest.previous.reset();
      if (auto w = write_manifest_at(dir, manifest_name, manifest); !w) return Fail(w.error());
    } else if (kept->has_value()) {
      // Removed now, the record cleared on the next run that finds the slot empty.
      (void)fs::unlink_at(dir, previous);
    } else {
      manifest.previous.reset();
      if (auto w = write_manifest_at(dir, manifest_name, manifest); !w) return Fail(w.error());
    }
  }

  // Retired slots: remove what matches its record, refuse what does not.
  bool dropped = false;
  std::vector<RetiredImage> still_retired;
  for (const RetiredImage& image_record : manifest.retired) {
    const std::string name = retired_name(image_record.slot);
    auto there = measure_at(dir, name);
    if (!there) return Fail(there.error());
    if (!there->has_value()) {
      dropped = true;
      continue;
    }
    if (!(*there)->matches(image_record.artifact)) {
      return Fail(BridgeIoError::denied("retired slot does not match its record"));
    }
    if (fs::unlink_at(dir, name)) {
      dropped = true;
    } else {
      still_retired.push_back(image_record);
    }
  }
  if (dropped) {
    manifest.retired = std::move(still_retired);
    if (auto w = write_manifest_at(dir, manifest_name, manifest); !w) return Fail(w.error());
  }

  // The installed bridge must be one we recorded.
  auto measured = measure_at(dir, bridge);
  if (!measured) return Fail(measured.error());
  const std::optional<ImageMeasure> installed = *measured;
  if (installed) {
    const bool known = (manifest.active && installed->matches(*manifest.active)) ||
                       (manifest.pending && installed->matches(*manifest.pending));
    if (!known) return Fail(BridgeIoError::denied("installed bridge matches no record"));
  }
  if (manifest.pending && installed && installed->matches(*manifest.pending)) {
    manifest.active = manifest.pending;
    manifest.pending.reset();
    if (auto w = write_manifest_at(dir, manifest_name, manifest); !w) return Fail(w.error());
  }

  const Artifact embedded = artifact_of(image);
  const std::filesystem::path bridge_path = data_dir / kBridgeDirName / kBridgeFileName;
  if (manifest.active) {
    if (manifest.active->revision > embedded.revision) {
      return Fail(BridgeIoError{IoKind::Unsupported, "a newer bridge is installed", ENOTSUP});
    }
    if (*manifest.active == embedded && installed && installed->matches(*manifest.active)) {
      return Installed{bridge_path, manifest.pending.has_value()};
    }
  }
  if (manifest.pending && manifest.pending->revision > embedded.revision) {
    return Fail(BridgeIoError{IoKind::Unsupported, "a newer bridge is pending", ENOTSUP});
  }

  manifest.pending = embedded;
  if (auto w = write_manifest_at(dir, manifest_name, manifest); !w) return Fail(w.error());
  run(hooks.after_pending_recorded);

  auto again = measure_at(dir, bridge);
  if (!again) return Fail(again.error());
  if (*again != installed) return Fail(BridgeIoError::denied("bridge changed during install"));

  if (auto w = write_private_file_at(dir, bridge, image.bytes, FileMode::Executable); !w) {
    auto after = measure_at(dir, bridge);
    if (!after) return Fail(after.error());
    if (*after == installed || (after->has_value() && (*after)->matches(embedded))) {
      return Fail(BridgeIoError::from_fs(w.error()));
    }
    return Fail(BridgeIoError::denied("bridge changed by a failed write"));
  }
  run(hooks.after_bridge_written);

  auto written = measure_at(dir, bridge);
  if (!written) return Fail(written.error());
  if (!written->has_value() || !(*written)->matches(embedded)) {
    return Fail(BridgeIoError::denied("written bridge does not match"));
  }
  manifest.active = embedded;
  manifest.pending.reset();
  if (auto w = write_manifest_at(dir, manifest_name, manifest); !w) return Fail(w.error());
  return Installed{bridge_path};
}

}  // namespace

BridgeIoError BridgeIoError::from_errno(int err, std::string context) {
  IoKind kind = IoKind::Other;
  switch (err) {
    case EACCES:
    case EPERM:
      kind = IoKind::PermissionDenied;
      break;
    case EAGAIN:
      kind = IoKind::WouldBlock;
      break;
    case ENOENT:
      kind = IoKind::NotFound;
      break;
    case EOPNOTSUPP:
      kind = IoKind::Unsupported;
      break;
    default:
      break;
  }
  return {kind, std::move(context), err};
}

BridgeIoError BridgeIoError::from_fs(const fs::FsError& error) {
  return from_errno(error.err, error.context);
}

Artifact artifact_of(const BridgeImage& image) {
  return Artifact{image.revision, crypto::sha256(image.bytes), image.bytes.size()};
}

std::expected<void, BridgeIoError> check_owned_by_current_user(const std::filesystem::path& path,
                                                               EntryType want) {
  auto st = fs::stat_path(path, fs::Follow::No);
  if (!st) return Fail(BridgeIoError::denied("stat " + path.string()));
  return check_stat(*st, want, path.string());
}

namespace {

// The directory holding `path`, opened without following a link in its last component.
std::expected<fs::UniqueFd, BridgeIoError> open_parent(const std::filesystem::path& path) {
  const std::filesystem::path parent = path.parent_path();
  if (parent.empty() || path.filename().empty() || parent == path) {
    return Fail(BridgeIoError::denied("no containing directory: " + path.string()));
  }
  auto dir = fs::open_directory(parent);
  if (!dir) {
    if (dir.error().is_symlink()) return Fail(BridgeIoError::denied(dir.error().message()));
    return Fail(BridgeIoError::from_fs(dir.error()));
  }
  return std::move(*dir);
}

}  // namespace

std::expected<std::optional<ImageMeasure>, BridgeIoError> measure_bridge_image(
    const std::filesystem::path& path) {
  auto dir = open_parent(path);
  if (!dir) {
    if (dir.error().kind == IoKind::NotFound) return std::optional<ImageMeasure>{};
    return Fail(dir.error());
  }
  return measure_at(dir->get(), path.filename().string());
}

std::expected<Manifest, BridgeIoError> read_bridge_manifest(const std::filesystem::path& path) {
  auto dir = open_parent(path);
  if (!dir) return Fail(BridgeIoError::denied(dir.error().context));
  return read_manifest_at(dir->get(), path.filename().string());
}

std::expected<void, BridgeIoError> write_bridge_manifest(const std::filesystem::path& path,
                                                         const Manifest& manifest) {
  auto dir = open_parent(path);
  if (!dir) return Fail(BridgeIoError::denied(dir.error().context));
  return write_manifest_at(dir->get(), path.filename().string(), manifest);
}

std::filesystem::path retired_bridge_path(const std::filesystem::path& bridge_dir,
                                          std::uint8_t slot) {
  return bridge_dir / retired_name(slot);
}

std::filesystem::path previous_bridge_path(const std::filesystem::path& bridge_dir) {
  return bridge_dir / previous_name();
}

std::expected<std::filesystem::path, BridgeIoError> bridge_install_dir() {
  auto dirs = platform::resolve_project_dirs();
  if (!dirs) {
    return Fail(BridgeIoError{IoKind::NotFound, "no application data directory", ENOENT});
  }
  return dirs->data_dir;
}

vault::VaultError bridge_install_error_message(const BridgeIoError& error) {
  switch (error.kind) {
    case IoKind::PermissionDenied:
      return vault::VaultError::invalid_input(kBridgeAccessMessage);
    case IoKind::UntrustedPath:
      return vault::VaultError::invalid_input(untrusted_path_detail(error.context));
    case IoKind::WouldBlock:
      return vault::VaultError::invalid_input(kBridgeBusyMessage);
    case IoKind::InvalidData:
      return vault::VaultError::invalid_input(kBridgeInvalidDataMessage);
    case IoKind::Unsupported:
      return vault::VaultError::invalid_input(kBridgeNewerMessage);
    case IoKind::NotFound:
    case IoKind::Other:
      break;
  }
  return vault::VaultError::invalid_input(kBridgeFailedMessage);
}

std::expected<std::filesystem::path, vault::VaultError> install_ai_bridge_into(
    const std::filesystem::path& data_dir, const BridgeImage& image, const InstallHooks& hooks) {
  auto installed = install(data_dir, image, hooks);
  if (!installed) return std::unexpected(bridge_install_error_message(installed.error()));
  if (installed->deferred) {
    return std::unexpected(vault::VaultError::invalid_input(kBridgeUpdateDeferredMessage));
  }
  return std::move(installed->path);
}

}  // namespace tamberlyn::ai_bridge_install
