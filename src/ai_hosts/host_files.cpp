#include "ai_hosts/host_files.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "ai_bridge_install/installer.h"
#include "common/fs.h"
#include "common/unicode.h"
#include "common/uuid.h"
#include "platform/data_dirs.h"

extern char** environ;

namespace tamberlyn::ai_hosts {

namespace {

using vault::VaultError;

using failure::fail;

// The folder of a host file, links followed: the folders are the user's own (a configuration
// folder may well be a link into a dotfiles checkout); only the file itself must not be one.
std::expected<fs::UniqueFd, fs::FsError> open_parent(const std::filesystem::path& path) {
  const std::filesystem::path parent = path.parent_path();
  if (parent.empty() || !path.has_filename()) return std::unexpected(fs::FsError{EINVAL, "open"});
  return fs::open_directory(parent, fs::Follow::Yes);
}

// The variables every tool run gets besides the program's own environment.
constexpr std::pair<std::string_view, std::string_view> kToolEnvironment[] = {
    {"DISABLE_AUTOUPDATER", "1"},
    {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
};

std::vector<std::string> tool_environment(const HostCommand& command) {
  std::vector<std::pair<std::string, std::string>> added;
  for (const auto& [name, value] : kToolEnvironment) added.emplace_back(name, value);
  for (const auto& variable : command.env) added.push_back(variable);

  std::vector<std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    const bool replaced = std::any_of(added.begin(), added.end(),
                                      [&](const auto& variable) { return variable.first == name; });
    if (!replaced) out.emplace_back(text);
  }
  for (const auto& [name, value] : added) out.push_back(name + "=" + value);
  return out;
}

void kill_and_reap(pid_t pid) {
  (void)::kill(-pid, SIGKILL);
  (void)::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::optional<std::filesystem::path> home_folder() {
  auto home = platform::DirsEnvironment::from_process().home;
  if (!home || home->empty()) return std::nullopt;
  return std::filesystem::path(*home);
}

std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::expected<std::filesystem::path, VaultError> bridge_executable_path() {
  auto base = ai_bridge_install::bridge_install_dir();
  if (!base) return std::unexpected(ai_bridge_install::bridge_install_error_message(base.error()));
  return *base / ai_bridge_install::kBridgeDirName / ai_bridge_install::kBridgeFileName;
}

std::expected<std::string, VaultError> path_text(const std::filesystem::path& path,
                                                 std::string_view message) {
  if (!unicode::is_valid_utf8(path.native())) return fail(message);
  return path.native();
}

bool HostFileBytes::same_as(const HostFileBytes& other) const noexcept {
  return exists == other.exists && bytes.size() == other.bytes.size() &&
         std::equal(bytes.span().begin(), bytes.span().end(), other.bytes.span().begin());
}

std::expected<HostFileBytes, VaultError> read_host_file(const std::filesystem::path& path,
                                                        std::string_view message) {
  auto st = fs::stat_path(path, fs::Follow::No);
  if (!st) {
    if (st.error().is_not_found()) return HostFileBytes{};
    return fail(message);
  }
  if (S_ISLNK(st->st_mode) || !S_ISREG(st->st_mode)) return fail(message);
  auto dir = open_parent(path);
  if (!dir) return fail(message);
  // The read itself refuses a link, a non-regular file and a size over the limit again, on the
  // descriptor it reads from.
  auto bytes = fs::read_secret_file_at(dir->get(), path.filename().string(), kMaxHostConfigBytes);
  if (!bytes) {
    if (bytes.error().is_not_found()) return HostFileBytes{};
    return fail(message);
  }
  return HostFileBytes{true, std::move(*bytes)};
}

std::expected<void, VaultError> backup_host_config(const std::filesystem::path& config_path,
                                                   std::span<const std::uint8_t> bytes,
                                                   std::string_view message) {
  if (bytes.empty()) return {};
  auto dir = open_parent(config_path);
  if (!dir) return fail(message);
  auto backups = fs::ensure_private_directory_at(dir->get(), std::string(kHostBackupFolder));
  if (!backups) return fail(message);
  const bool codex = config_path.filename() == "config.toml";
  const std::string name = std::string(codex ? "codex-" : "claude-") + Uuid::v4().to_string() +
                           (codex ? ".toml" : ".json");
  auto file = fs::create_private_at(backups->get(), name, fs::Existing::Refuse);
  if (!file) return fail(message);
  if (!fs::write_all(file->get(), bytes) || !fs::fsync_fd(file->get())) return fail(message);
  file->reset();
  if (!fs::fsync_directory(backups->get())) return fail(message);
  return {};
}

std::expected<void, VaultError> replace_host_config(const std::filesystem::path& path,
                                                    std::span<const std::uint8_t> contents,
                                                    const HostFileBytes& as_read,
                                                    mode_t new_file_mode,
                                                    std::string_view message,
                                                    const HostOptions& options) {
  auto dir = open_parent(path);
  if (!dir) return fail(message);
  const std::string name = path.filename().string();
  struct ::stat st {};
  bool existing = false;
  if (auto found = fs::stat_at(dir->get(), name, fs::Follow::No)) {
    if (!S_ISREG(found->st_mode)) return fail(message);
    st = *found;
    existing = true;
  } else if (!found.error().is_not_found()) {
    return fail(message);
  }

  auto temp = fs::TemporaryFile::create_umasked(dir->get(), name, existing ? 0600 : new_file_mode);
  if (!temp) return fail(message);
  if (existing) {
    // The owner can only be kept where the system lets us give the file away (otherwise the
    // new file stays the user's own); the mode always.
    (void)fs::set_owner(temp->fd(), st.st_uid, st.st_gid);
    if (!fs::set_mode(temp->fd(), st.st_mode & 07777)) return fail(message);
  }
  if (!fs::write_all(temp->fd(), contents) || !temp->close_synced()) return fail(message);

  // The last look before the move: an edit made since the caller read the file is kept.
  before_unchanged_check(options);
  auto now = read_host_file(path, message);
  if (!now || !now->same_as(as_read)) return fail(message);
  if (!temp->place(fs::Replace::Allow)) return fail(message);
  if (!fs::fsync_directory(dir->get())) return fail(message);
  return {};
}

std::expected<void, VaultError> run_host_cli(const HostCommand& command,
                                             const std::filesystem::path& config_path,
                                             std::string_view message,
                                             const HostOptions& options) {
  const std::filesystem::path cwd = config_path.parent_path();
  if (cwd.empty() || !command.program.is_absolute()) return fail(message);

  std::vector<std::string> argv_text;
  argv_text.push_back(command.program.native());
  argv_text.insert(argv_text.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = tool_environment(command);
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // Its own process group, so that a tool that outlives the deadline is stopped with whatever it
  // started; signal dispositions and mask as a fresh process has them.
  sigset_t no_signals;
  sigset_t all_signals;
  sigemptyset(&no_signals);
  sigfillset(&all_signals);
  sigdelset(&all_signals, SIGKILL);
  sigdelset(&all_signals, SIGSTOP);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                      POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setsigmask(&attr, &no_signals);
  posix_spawnattr_setsigdefault(&attr, &all_signals);

  pid_t pid = -1;
  const int started =
      ::posix_spawn(&pid, command.program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (started != 0) return fail(message);

  const auto deadline = std::chrono::steady_clock::now() + options.tool_deadline;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
      return fail(message);
    }
    if (done < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kHostToolPoll);
  }
  kill_and_reap(pid);
  return fail(message);
}

bool is_valid_distro_name(std::string_view name) noexcept {
  if (name.empty() || name.size() > 64) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_';
  });
}

std::optional<std::filesystem::path> canonical_regular_file(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path resolved = std::filesystem::canonical(path, ec);
  if (ec) return std::nullopt;
  if (!std::filesystem::is_regular_file(resolved, ec) || ec) return std::nullopt;
  return resolved;
}

std::vector<std::filesystem::path> search_path_folders() {
  std::vector<std::filesystem::path> out;
  const auto path = environment_value("PATH");
  if (!path) return out;
  std::string_view rest = *path;
  for (;;) {
    const std::size_t colon = rest.find(':');
    const std::string_view part = rest.substr(0, colon);
    if (!part.empty() && part.front() == '/') out.emplace_back(part);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return out;
}

}  // namespace tamberlyn::ai_hosts
