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
#include "updater/tree_swap.h"
#include "vault/backup/zip.h"

extern char** environ;

namespace tamberlyn::updater {

namespace {

std::unexpected<Refusal> install_failure() { return std::unexpected(Refusal(kGenericFailureText)); }

// The Unix mode an entry declares (high half of its external attributes); 0 when none.
mode_t entry_mode(const vault::ZipEntry& entry) {
  return static_cast<mode_t>(entry.external_attributes >> 16);
}

constexpr mode_t kForbiddenBits = S_ISUID | S_ISGID | S_IWOTH;

// Unpacks the entries under "<bundle>/" into `dest` (an empty private folder): folders and
// regular files only, with their modes, nothing set-id or world-writable.
std::expected<void, Refusal> unpack_bundle(const vault::ZipReader& reader, int dest) {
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
    const std::vector<std::string> parts = split_relative_path(rel);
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
    auto fd = fs::create_new_at(parent->get(), parts.back(), 0600);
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
std::expected<void, Refusal> walk_bundle(int dir, const std::string& base,
                                         std::vector<ListedFile>& out, int depth) {
  if (depth > 64) return install_failure();
  auto entries = fs::list_directory_at(dir);
  if (!entries) return install_failure();
  for (const fs::DirectoryEntry& e : *entries) {
    const std::string rel = base.empty() ? e.name : base + "/" + e.name;
    if (!safe_relative_path(rel)) return install_failure();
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

std::expected<std::vector<ListedFile>, Refusal> bundle_files(const std::filesystem::path& bundle) {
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

// The archive kept in the working folder, checked, its bundle unpacked and verified: the
// bundle's files, relative paths.
std::expected<std::vector<std::string>, Refusal> unpack_and_verify(
    const InstallWork& work, const Trust& trust, const UpdaterSettings& settings,
    std::vector<std::uint8_t> archive) {
  auto work_dir = fs::open_directory(work.dir());
  if (!work_dir) return install_failure();
  {
    auto fd = fs::create_new_at(work_dir->get(), "archive.zip", 0600);
    if (!fd || !fs::write_all(fd->get(), archive) || !fs::close_fd(*fd)) return install_failure();
  }
  archive.clear();
  archive.shrink_to_fit();
  const std::filesystem::path archive_path = work.dir() / "archive.zip";
  if (auto checked = check_release_archive(archive_path); !checked) {
    return std::unexpected(std::move(checked).error());
  }
  auto archive_fd = fs::open_regular_read(archive_path);
  if (!archive_fd) return install_failure();
  auto st = fs::stat_fd(archive_fd->get());
  if (!st) return install_failure();
  auto reader =
      vault::ZipReader::open(archive_fd->get(), static_cast<std::uint64_t>(st->st_size), {});
  if (!reader) return install_failure();
  const std::filesystem::path bundle = work.bundle();
  {
    auto bundle_dir = fs::open_directory(bundle);
    if (!bundle_dir) return install_failure();
    if (auto unpacked = unpack_bundle(*reader, bundle_dir->get()); !unpacked) {
      return std::unexpected(std::move(unpacked).error());
    }
  }
  auto program = fs::stat_path(bundle / kInstalledProgram, fs::Follow::No);
  if (!program || !S_ISREG(program->st_mode) || (program->st_mode & S_IXUSR) == 0) {
    return install_failure();
  }
  if (auto verified = verify_new_bundle(trust, settings, bundle); !verified) {
    return std::unexpected(std::move(verified).error());
  }
  auto files = bundle_files(bundle);
  if (!files) return std::unexpected(std::move(files).error());
  std::vector<std::string> out;
  for (ListedFile& file : *files) out.push_back(std::move(file.rel));
  return out;
}

// The install prefix must take new files: a temporary file created and removed there.
bool prefix_writable(const std::filesystem::path& prefix) {
  auto dir = fs::open_directory(prefix);
  if (!dir) return false;
  const std::string probe = fs::temporary_name(".tamberlyn-write-test");
  auto fd = fs::create_new_at(dir->get(), probe, 0600);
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

std::expected<void, Refusal> check_release_archive(const std::filesystem::path& archive) {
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
    if (!safe_relative_path(entry.name)) return install_failure();
  }
  return {};
}

std::expected<std::string, Refusal> bundle_file_list(const std::filesystem::path& bundle) {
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

std::expected<void, Refusal> run_verification_command(const std::vector<std::string>& argv,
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

std::expected<void, Refusal> verify_new_bundle(const Trust& trust, const UpdaterSettings& settings,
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

std::expected<std::filesystem::path, Refusal> install_release_bundle(UpdaterState& state,
                                                                     const Manifest& manifest) {
  auto trust = parse_trust_anchor(state.settings.trust_json);
  if (!trust) return std::unexpected(std::move(trust).error());
  auto executable = running_executable(state.settings);
  if (!executable) return install_failure();
  auto prefix = installed_prefix(*executable);
  if (!prefix || !prefix_writable(*prefix)) return install_failure();
  // An install an earlier process left unfinished comes first: whole, or undone.
  if (auto recovered = recover_interrupted_install(*prefix); !recovered) return install_failure();
  auto offered = parse_release_version(manifest.version);
  auto running = parse_release_version(state.settings.running_version);
  if (!offered || !running || !version_newer(*offered, *running)) return install_failure();

  // The archive comes from pending.bin, read once and checked again, then kept where no one
  // else writes while it is unpacked.
  auto archive = read_file_limited(state.file(kPendingArchiveFile), kMaxArchiveBytes);
  if (!archive || archive_sha256_hex(*archive) != manifest.sha256) return install_failure();
  auto work = create_install_work(*prefix);
  if (!work) return std::unexpected(std::move(work).error());
  const InstallStepHook& step = state.settings.install_step;
  if (step) step("work");
  auto verified = unpack_and_verify(*work, *trust, state.settings, std::move(*archive));
  if (step) step("verified");
  if (!verified) {
    discard_install_work(*work);
    return std::unexpected(std::move(verified).error());
  }
  if (auto swapped = swap_in_bundle(*work, std::move(*verified), step); !swapped) {
    return std::unexpected(std::move(swapped).error());
  }
  return *prefix / kInstalledProgram;
}

std::expected<void, Refusal> recover_installed_tree(UpdaterState& state) {
  auto apply = state.apply_lock.try_lock();
  if (!apply) return std::unexpected(kUpdateBusyText);
  auto executable = running_executable(state.settings);
  if (!executable) return {};
  // Not installed_prefix: an install cut short may have moved the launcher entry aside.
  const std::filesystem::path installed(kInstalledProgram);
  const std::filesystem::path bin = executable->parent_path();
  if (executable->filename() != installed.filename() || bin.filename() != installed.parent_path()) {
    return {};
  }
  return recover_interrupted_install(bin.parent_path(), state.settings.install_step);
}

std::expected<InstallOutcome, Refusal> install_staged_update(
    UpdaterState& state, CheckOnly check_only, const std::optional<std::string>& expected_version) {
  auto apply = state.apply_lock.try_lock();
  if (!apply) return std::unexpected(kUpdateBusyText);
  auto staged = read_staged_update(state);
  if (!staged) return std::unexpected(std::move(staged).error());
  if (!*staged) return InstallOutcome{state.settings.running_version, false, {}};
  const Manifest& manifest = **staged;
  if (expected_version && *expected_version != manifest.version) {
    return std::unexpected(kVersionChangedText);
  }
  if (check_only == CheckOnly::Yes) return InstallOutcome{manifest.version, false, {}};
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
  auto installed = install_release_bundle(state, manifest);
  if (!installed) return std::unexpected(std::move(installed).error());
  return InstallOutcome{manifest.version, true, std::move(*installed)};
}

}  // namespace tamberlyn::updater
