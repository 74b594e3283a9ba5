#include "common/sandbox.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string_view>
#include <thread>

namespace tamberlyn::sandbox {
namespace {

// Only the system's own copy: one found in PATH could be anyone's.
constexpr const char* kCandidates[] = {"/usr/bin/bwrap", "/bin/bwrap"};
constexpr auto kCheckWait = std::chrono::seconds(10);

struct State {
  std::mutex mutex;
  bool checked = false;
  std::optional<std::string> program;
  std::vector<std::filesystem::path> private_folders;
};

State& state() {
  static State s;
  return s;
}

bool is_folder(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Starts `argv` with every standard stream on the null device and waits for it: true when it
// exited with 0 in time.
bool runs_cleanly(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) return false;
  bool ok = true;
  for (int fd : {0, 1, 2}) {
    ok = ok && ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                                  fd == 0 ? O_RDONLY : O_WRONLY, 0) == 0;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  char* no_env[] = {nullptr};
  pid_t pid = -1;
  ok = ok && ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), no_env) == 0;
  ::posix_spawn_file_actions_destroy(&actions);
  if (!ok) return false;
  const auto deadline = std::chrono::steady_clock::now() + kCheckWait;
  // Woken by the exit itself: this check runs on the first launch's road, and sleeps in
  // growing steps would add up to their last step to it.
  const int exit_fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      if (exit_fd >= 0) ::close(exit_fd);
      return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    if (r < 0 && errno != EINTR) {
      if (exit_fd >= 0) ::close(exit_fd);
      return false;
    }
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) break;
    if (exit_fd >= 0) {
      pollfd ready{exit_fd, POLLIN, 0};
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
      (void)::poll(&ready, 1, static_cast<int>(ms));
    } else {
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
  }
  if (exit_fd >= 0) ::close(exit_fd);
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return false;
}

std::optional<std::string> find_program() {
  const char* shell = "/bin/sh";
  for (const char* candidate : kCandidates) {
    if (::access(candidate, X_OK) != 0) continue;
    std::vector<std::string> argv = sandbox_arguments(candidate, {});
    argv.insert(argv.end(), {shell, "-c", "exit 0"});
    if (runs_cleanly(argv)) return std::string(candidate);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> sandbox_program() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (!s.checked) {
    s.program = find_program();
    s.checked = true;
  }
  return s.program;
}

void set_sandbox_program(std::optional<std::string> program) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.program = std::move(program);
  s.checked = true;
}

std::vector<std::string> sandbox_arguments(const std::string& program, const SandboxView& view) {
  // The whole file system as it is, devices included, then a /proc of the namespace's own.
  std::vector<std::string> out = {
      program, "--unshare-pid", "--die-with-parent", "--dev-bind", "/", "/", "--proc", "/proc"};
  std::vector<std::filesystem::path> hidden;
  for (const auto& folder : view.hidden) {
    if (folder.is_absolute() && is_folder(folder)) hidden.push_back(folder.lexically_normal());
  }
  // An outer folder first: covering it later would cover what was made inside.
  std::sort(hidden.begin(), hidden.end(),
            [](const auto& a, const auto& b) { return a.native().size() < b.native().size(); });
  hidden.erase(std::unique(hidden.begin(), hidden.end()), hidden.end());
  for (const auto& folder : hidden) out.insert(out.end(), {"--tmpfs", folder.string()});
  for (const auto& folder : view.shown) {
    if (!folder.is_absolute() || !is_folder(folder)) continue;
    out.insert(out.end(), {"--bind", folder.string(), folder.string()});
  }
  out.push_back("--");
  return out;
}

bool can_exec(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0) {
    return false;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;  // executable without being readable: only the kernel can tell
  char head[256];
  const ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  if (n < 2 || head[0] != '#' || head[1] != '!') return true;
  std::string_view line(head + 2, static_cast<std::size_t>(n) - 2);
  line = line.substr(0, line.find('\n'));
  const auto start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) return false;
  line = line.substr(start);
  const std::string interpreter(line.substr(0, line.find_first_of(" \t")));
  return ::access(interpreter.c_str(), X_OK) == 0;
}

void set_private_folders(std::vector<std::filesystem::path> folders) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.private_folders = std::move(folders);
}

std::vector<std::filesystem::path> private_folders() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.private_folders;
}

}  // namespace tamberlyn::sandbox
