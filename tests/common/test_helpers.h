// Small helpers shared by the tests: a private temporary directory, a child process with piped
// standard streams and a changed environment, and the free-memory probe (support/free_probe.h,
// for the test programs that link tamberlyn_free_probe).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include "support/free_probe.h"
#include "support/temp_dir.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace tamberlyn::test {

inline std::string python_path() {
  const char* p = std::getenv("TAMBERLYN_PYTHON");
  return p != nullptr && *p != '\0' ? p : "/usr/bin/python3";
}

struct ChildResult {
  int exit_code = -1;  // -1 when the child did not exit normally
  std::string out;
};

// How a child differs from us: `set` entries ("NAME=value") replace or add variables, names in
// `unset` are removed; standard error joins the output when `merge_stderr`.
struct ChildOptions {
  std::vector<std::string> set = {};
  std::vector<std::string> unset = {};
  bool merge_stderr = false;
};

// Our environment changed as `options` say, as "NAME=value" entries.
inline std::vector<std::string> child_environment(const ChildOptions& options) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    bool drop = false;
    for (const auto& u : options.unset) drop = drop || u == name;
    for (const auto& s : options.set) drop = drop || s.substr(0, s.find('=')) == name;
    if (!drop) env.push_back(entry);
  }
  env.insert(env.end(), options.set.begin(), options.set.end());
  return env;
}

// Runs argv[0] (no shell) with `input` on its standard input; returns its standard output.
// The input goes through a temporary file so a chatty child can never deadlock us.
inline ChildResult run_child(const std::vector<std::string>& argv, std::string_view input,
                             const ChildOptions& options = {}) {
  ChildResult result;
  TempDir dir;
  const auto in_path = dir.path() / "stdin";
  {
    int fd = ::open(in_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return result;
    std::size_t done = 0;
    while (done < input.size()) {
      ssize_t n = ::write(fd, input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
  if (options.merge_stderr) posix_spawn_file_actions_adddup2(&actions, pipefd[1], 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env = child_environment(options);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipefd[1]);
  if (rc != 0) {
    ::close(pipefd[0]);
    return result;
  }
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(pipefd[0], buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(pipefd[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

// Waits until the child `pid` has written `file` (a peer announcing its port), or has ended;
// a child that ended is reaped and `pid` set to -1. No deadline of its own: a loaded machine
// starts an interpreter slowly, and ctest's timeout ends a child that hangs.
inline bool wait_for_child_file(pid_t& pid, const std::filesystem::path& file) {
  while (pid > 0) {
    if (std::filesystem::exists(file)) return true;
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) pid = -1;
    if (pid > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::filesystem::exists(file);
}

// This test program, to run again as a child.
inline std::string self_exe() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// A child's gtest output, safe to print: ctest would read its skip marker as ours.
inline std::string quoted_child_output(std::string out) {
  for (std::size_t at; (at = out.find("[  SKIPPED ]")) != std::string::npos;) {
    out.replace(at, 12, "[ (skipped) ]");
  }
  return out;
}

inline ChildResult run_python(const std::string& script, std::string_view input) {
  return run_child({python_path(), "-c", script}, input);
}

}  // namespace tamberlyn::test
