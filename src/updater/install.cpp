#include "updater/install.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

#include "common/base64.h"
#include "common/crypto.h"
#include "common/fs.h"
#include "platform/launch_at_login.h"
#include "updater/check.h"
#include "updater/files.h"
#include "vault/backup/zip.h"

extern char** environ;

namespace tamberlyn::updater {

namespace {

std::unexpected<std::string> install_failure() {
  return std::unexpected(std::string(kGenericFailureText));
}

// A name as an archive may carry it: relative, '/'-separated, no empty, "." or ".." part, no
// backslash, NUL or line feed. A trailing '/' marks a folder.
bool safe_entry_name(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  if (name.back() == '/') name.remove_suffix(1);
  if (name.empty()) return false;
  for (char c : name) {
    if (c == '\\' || c == '\0' || c == '\n') return false;
  }
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t slash = name.find('/', start);
    const std::string_view part =
        name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

std::vector<std::string> split_path(std::string_view rel) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < rel.size()) {
    const std::size_t slash = rel.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? rel.size() : slash;
    if (end > start) parts.emplace_back(rel.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The Unix mode an entry declares (high half of its external attributes); 0 when none.
mode_t entry_mode(const vault::ZipEntry& entry) {
  return static_cast<mode_t>(entry.external_attributes >> 16);
}

constexpr mode_t kForbiddenBits = S_ISUID | S_ISGID | S_IWOTH;

// Opens (creating 0755 where missing) each folder of `parts` below `root`.
std::expected<fs::UniqueFd, fs::FsError> open_folders(int root, const std::vector<std::string>& parts,
                                                      std::size_t count) {
  auto current = fs::duplicate_fd(root);
  if (!current) return current;
  for (std::size_t i = 0; i < count; ++i) {
    auto next = fs::open_directory_at(current->get(), parts[i]);
    if (!next && next.error().is_not_found()) {
      if (::mkdirat(current->get(), parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
        return std::unexpected(fs::FsError{errno, "mkdir " + parts[i]});
      }
      next = fs::open_directory_at(current->get(), parts[i]);
    }
    if (!next) return next;
    current = std::move(next);
  }
  return current;
}

// Unpacks the entries under "<bundle>/" into `dest` (an empty private folder): folders and
// regular files only, with their modes, nothing set-id or world-writable.
std::expected<void, std::string> unpack_bundle(const vault::ZipReader& reader, int dest) {
  const std::string prefix = std::string(kArchiveBundleDir) + "/";
  bool found = false;
  for (const vault::ZipEntry& entry : reader.entries()) {
    if (!entry.name.starts_with(prefix)) continue;
    found = true;
    const std::string rel = entry.name.substr(prefix.size());
    const mode_t mode = entry_mode(entry);
    const mode_t type = mode & S_IFMT;
    const bool folder = entry.name.back() == '/';
    if ((mode & kForbiddenBits) != 0) return install_failure();
    if (folder ? (type != 0 && type != S_IFDIR) : (type != 0 && type != S_IFREG)) {
      return install_failure();
    }
    const std::vector<std::string> parts = split_path(rel);
    if (parts.empty()) continue;  // the bundle folder itself
    if (folder) {
      if (!open_folders(dest, parts, parts.size())) return install_failure();
      continue;
    }
    if (entry.method != 0) return install_failure();
    auto data = reader.read(entry, kMaxArchiveBytes);
    if (!data) return install_failure();
    auto parent = open_folders(dest, parts, parts.size() - 1);
    if (!parent) return install_failure();
    auto fd = posix::create_new_file_at(parent->get(), parts.back(), 0600);
    if (!fd) return install_failure();
    const mode_t permissions = (mode & 0777) != 0 ? (mode & 0777) : 0644;
    if (!fs::write_all(fd->get(), *data) || !fs::set_mode(fd->get(), permissions) ||
        !fs::fsync_fd(fd->get()) || !fs::close_fd(*fd)) {
      return install_failure();
    }
  }
  if (!found) return install_failure();
  return {};
}

struct ListedFile {
  std::string rel;
  mode_t mode = 0;
};

// Every regular file below `dir`, relative paths; links and other kinds refused.
std::expected<void, std::string> walk_bundle(int dir, const std::string& base,
                                             std::vector<ListedFile>& out, int depth) {
  if (depth > 64) return install_failure();
  auto entries = fs::list_directory_at(dir);
  if (!entries) return install_failure();
  for (const fs::DirectoryEntry& e : *entries) {
    const std::string rel = base.empty() ? e.name : base + "/" + e.name;
    if (!safe_entry_name(rel)) return install_failure();
    auto st = fs::stat_at(dir, e.name, fs::Follow::No);
    if (!st) return install_failure();
    if ((st->st_mode & kForbiddenBits) != 0) return install_failure();
    if (S_ISDIR(st->st_mode)) {
      auto sub = fs::open_directory_at(dir, e.name);
      if (!sub) return install_failure();
      if (auto walked = walk_bundle(sub->get(), rel, out, depth + 1); !walked) return walked;
    } else if (S_ISREG(st->st_mode)) {
      out.push_back({rel, static_cast<mode_t>(st->st_mode & 07777)});
    } else {
      return install_failure();
    }
  }
  return {};
}

std::expected<std::vector<ListedFile>, std::string> bundle_files(
    const std::filesystem::path& bundle) {
  auto dir = fs::open_directory(bundle);
  if (!dir) return install_failure();
  std::vector<ListedFile> files;
  if (auto walked = walk_bundle(dir->get(), "", files, 0); !walked) {
    return std::unexpected(std::move(walked).error());
  }
  std::erase_if(files, [](const ListedFile& f) { return f.rel == kBundleSignatureName; });
  std::sort(files.begin(), files.end(),
            [](const ListedFile& a, const ListedFile& b) { return a.rel < b.rel; });
  return files;
}

std::string octal_mode(mode_t mode) {
  std::string out(4, '0');
  for (int i = 3; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = static_cast<char>('0' + (mode & 7));
    mode >>= 3;
  }
  return out;
}

// A private working folder in the prefix (so that renames stay on one file system), removed
// with all it holds when the install ends.
class WorkFolder {
 public:
  static std::expected<WorkFolder, std::string> create(const std::filesystem::path& prefix) {
    auto dir = fs::open_directory(prefix);
    if (!dir) return install_failure();
    auto name = fs::create_unique_directory_at(dir->get(), ".tamberlyn-update-");
    if (!name) return install_failure();
    return WorkFolder(prefix / *name);
  }
  WorkFolder(WorkFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  WorkFolder& operator=(WorkFolder&&) = delete;
  ~WorkFolder() {
    if (!path_.empty()) (void)fs::remove_tree(path_);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit WorkFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// One file moved into the installed tree, and where the file it replaced went.
struct SwapStep {
  std::vector<std::string> parts;
  bool had_old = false;
  std::string old_name;
  bool new_in_place = false;
};

std::expected<fs::UniqueFd, fs::FsError> open_parent(const std::filesystem::path& root,
                                                     const std::vector<std::string>& parts) {
  auto dir = fs::open_directory(root);
  if (!dir) return dir;
  return open_folders(dir->get(), parts, parts.size() - 1);
}

void roll_back(const std::filesystem::path& prefix, const std::filesystem::path& staged,
               int old_dir, std::vector<SwapStep>& steps) {
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    auto target = open_parent(prefix, it->parts);
    if (!target) continue;
    if (it->new_in_place) {
      auto back = open_parent(staged, it->parts);
      if (back) (void)posix::rename_between(target->get(), it->parts.back(), back->get(),
                                             it->parts.back());
    }
    if (it->had_old) {
      (void)posix::rename_between(old_dir, it->old_name, target->get(), it->parts.back());
    }
    (void)fs::fsync_directory(target->get());
  }
}

// Moves every listed file of `staged` over its place under `prefix`, the program last; the
// replaced files go to `old`. Any failure puts back what was moved.
std::expected<void, std::string> swap_in(const std::filesystem::path& prefix,
                                         const std::filesystem::path& staged,
                                         const std::filesystem::path& old,
                                         std::vector<ListedFile> files) {
  if (auto program = std::find_if(files.begin(), files.end(),
                                  [](const ListedFile& f) { return f.rel == kInstalledProgram; });
      program != files.end()) {
    ListedFile last = *program;
    files.erase(program);
    files.push_back(std::move(last));
  }
  // Everything that will be replaced must be a regular file of ours: checked before any move.
  for (const ListedFile& f : files) {
    auto st = fs::stat_path(prefix / f.rel, fs::Follow::No);
    if (st && !S_ISREG(st->st_mode)) return install_failure();
    if (!st && !st.error().is_not_found()) return install_failure();
  }
  auto old_dir = fs::open_directory(old);
  if (!old_dir) return install_failure();
  std::vector<SwapStep> steps;
  std::size_t index = 0;
  for (const ListedFile& f : files) {
    SwapStep step;
    step.parts = split_path(f.rel);
    auto target = open_parent(prefix, step.parts);
    auto source = open_parent(staged, step.parts);
    bool ok = target && source;
    if (ok) {
      auto st = fs::stat_at(target->get(), step.parts.back(), fs::Follow::No);
      if (st) {
        step.old_name = std::to_string(index);
        ok = S_ISREG(st->st_mode) && posix::rename_between(target->get(), step.parts.back(),
                                                            old_dir->get(), step.old_name);
        step.had_old = ok;
      } else {
        ok = st.error().is_not_found();
      }
    }
    if (ok) {
      ok = posix::rename_between(source->get(), step.parts.back(), target->get(),
                                 step.parts.back())
               .has_value();
      step.new_in_place = ok;
    }
    steps.push_back(std::move(step));
    if (!ok) {
      roll_back(prefix, staged, old_dir->get(), steps);
      return install_failure();
    }
    (void)fs::fsync_directory(target->get());
    ++index;
  }
  return {};
}

// The install prefix must take new files: a temporary file created and removed there.
bool prefix_writable(const std::filesystem::path& prefix) {
  auto dir = fs::open_directory(prefix);
  if (!dir) return false;
  const std::string probe = fs::temporary_name(".tamberlyn-write-test");
  auto fd = posix::create_new_file_at(dir->get(), probe, 0600);
  if (!fd) return false;
  fd->reset();
  return fs::unlink_at(dir->get(), probe).has_value();
}

}  // namespace

std::optional<std::filesystem::path> running_executable(const UpdaterSettings& settings) {
  if (settings.executable) return settings.executable;
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || path.empty()) return std::nullopt;
  return path;
}

std::optional<std::filesystem::path> installed_prefix(const std::filesystem::path& executable) {
  if (!platform::is_installed_in_applications(executable)) return std::nullopt;
  return executable.parent_path().parent_path();
}

bool is_installed_in_applications(const UpdaterSettings& settings) {
  auto executable = running_executable(settings);
  return executable && installed_prefix(*executable).has_value();
}

std::expected<void, std::string> check_release_archive(const std::filesystem::path& archive) {
  auto fd = fs::open_regular_read(archive);
  if (!fd) return install_failure();
  auto st = fs::stat_fd(fd->get());
  if (!st) return install_failure();
  auto reader = vault::ZipReader::open(fd->get(), static_cast<std::uint64_t>(st->st_size), {});
  if (!reader) return install_failure();
  std::uint64_t total = 0;
  for (const vault::ZipEntry& entry : reader->entries()) {
    if (__builtin_add_overflow(total, entry.uncompressed_size, &total) ||
        total > kMaxUnpackedBytes) {
      return install_failure();
    }
    if (!safe_entry_name(entry.name)) return install_failure();
  }
  return {};
}

std::expected<std::string, std::string> bundle_file_list(const std::filesystem::path& bundle) {
  auto files = bundle_files(bundle);
  if (!files) return std::unexpected(std::move(files).error());
  std::string list;
  for (const ListedFile& f : *files) {
    auto bytes = fs::read_regular_file(bundle / f.rel, kMaxUnpackedBytes);
    if (!bytes) return install_failure();
    list += octal_mode(f.mode);
    list += ' ';
    list += archive_sha256_hex(*bytes);
    list += ' ';
    list += f.rel;
    list += '\n';
  }
  return list;
}

std::expected<void, std::string> run_verification_command(const std::vector<std::string>& argv,
                                                          std::chrono::milliseconds timeout) {
  if (argv.empty()) return install_failure();
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return install_failure();
  for (int stream = 0; stream < 3; ++stream) {
    posix_spawn_file_actions_addopen(&actions, stream, "/dev/null",
                                     stream == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return install_failure();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto kill_and_reap = [pid] {
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  };
  while (true) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      kill_and_reap();
      return install_failure();
    }
    if (r == pid) {
      if (status == 0) return {};
      return install_failure();
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill_and_reap();
      return install_failure();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::expected<void, std::string> verify_new_bundle(const Trust& trust,
                                                   const UpdaterSettings& settings,
                                                   const std::filesystem::path& bundle) {
  if (!trust.linux_bundle_key) return install_failure();
  auto key = decode_public_key(*trust.linux_bundle_key);
  if (!key) return install_failure();
  auto list = bundle_file_list(bundle);
  if (!list) return std::unexpected(std::move(list).error());
  auto signature_text = fs::read_regular_file(bundle / kBundleSignatureName, 256);
  if (!signature_text) return install_failure();
  auto signature = base64_decode(
      std::string_view(reinterpret_cast<const char*>(signature_text->data()),
                       signature_text->size()),
      Base64Variant::Standard);
  if (!signature || signature->size() != 64) return install_failure();
  if (!verify_ed25519(*key, *signature, settings.bundle_context,
                      std::span(reinterpret_cast<const std::uint8_t*>(list->data()),
                                list->size()))) {
    return install_failure();
  }
  return run_verification_command({(bundle / kInstalledProgram).string(), "--self-test"},
                                  settings.verification_timeout);
}

std::expected<void, std::string> install_release_bundle(UpdaterState& state,
                                                        const Manifest& manifest) {
  auto trust = parse_trust_anchor(state.settings.trust_json);
  if (!trust) return std::unexpected(std::move(trust).error());
  auto executable = running_executable(state.settings);
  if (!executable) return install_failure();
  auto prefix = installed_prefix(*executable);
  if (!prefix || !prefix_writable(*prefix)) return install_failure();
  auto offered = parse_release_version(manifest.version);
  auto running = parse_release_version(state.settings.running_version);
  if (!offered || !running || !version_newer(*offered, *running)) return install_failure();

  // The archive comes from pending.bin, read once and checked again, then kept where no one
  // else writes while it is unpacked.
  auto archive = read_file_limited(state.file(kPendingArchiveFile), kMaxArchiveBytes);
  if (!archive || archive_sha256_hex(*archive) != manifest.sha256) return install_failure();
  auto work = WorkFolder::create(*prefix);
  if (!work) return std::unexpected(std::move(work).error());
  auto work_dir = fs::open_directory(work->path());
  if (!work_dir) return install_failure();
  {
    auto fd = posix::create_new_file_at(work_dir->get(), "archive.zip", 0600);
    if (!fd || !fs::write_all(fd->get(), *archive) || !fs::close_fd(*fd)) return install_failure();
  }
  archive->clear();
  archive->shrink_to_fit();
  if (auto checked = check_release_archive(work->path() / "archive.zip"); !checked) return checked;

  auto archive_fd = fs::open_regular_read(work->path() / "archive.zip");
  if (!archive_fd) return install_failure();
  auto st = fs::stat_fd(archive_fd->get());
  if (!st) return install_failure();
  auto reader =
      vault::ZipReader::open(archive_fd->get(), static_cast<std::uint64_t>(st->st_size), {});
  if (!reader) return install_failure();
  if (::mkdirat(work_dir->get(), "bundle", 0700) != 0 || ::mkdirat(work_dir->get(), "old", 0700) != 0) {
    return install_failure();
  }
  const std::filesystem::path bundle = work->path() / "bundle";
  {
    auto bundle_dir = fs::open_directory(bundle);
    if (!bundle_dir) return install_failure();
    if (auto unpacked = unpack_bundle(*reader, bundle_dir->get()); !unpacked) return unpacked;
  }
  auto program = fs::stat_path(bundle / kInstalledProgram, fs::Follow::No);
  if (!program || !S_ISREG(program->st_mode) || (program->st_mode & S_IXUSR) == 0) {
    return install_failure();
  }
  if (auto verified = verify_new_bundle(*trust, state.settings, bundle); !verified) return verified;
  auto files = bundle_files(bundle);
  if (!files) return std::unexpected(std::move(files).error());
  return swap_in(*prefix, bundle, work->path() / "old", std::move(*files));
}

std::expected<InstallOutcome, std::string> install_staged_update(
    UpdaterState& state, bool check_only, const std::optional<std::string>& expected_version) {
  auto apply = state.apply_lock.try_lock();
  if (!apply) return std::unexpected(std::string(kUpdateBusyText));
  auto staged = read_staged_update(state);
  if (!staged) return std::unexpected(std::move(staged).error());
  if (!*staged) return InstallOutcome{state.settings.running_version, false};
  const Manifest& manifest = **staged;
  if (expected_version && *expected_version != manifest.version) {
    return std::unexpected(std::string(kVersionChangedText));
  }
  if (check_only) return InstallOutcome{manifest.version, false};
  {
    auto preferences = state.preferences.lock();
    if (!preferences) return install_failure();
    Preferences copy = **preferences;
    copy.last_apply_sha = manifest.sha256;
    (*preferences)->last_apply_sha = manifest.sha256;
    if (auto stored = store_preferences(state, copy); !stored) {
      return std::unexpected(std::move(stored).error());
    }
  }
  if (auto installed = install_release_bundle(state, manifest); !installed) {
    return std::unexpected(std::move(installed).error());
  }
  return InstallOutcome{manifest.version, true};
}

}  // namespace tamberlyn::updater
