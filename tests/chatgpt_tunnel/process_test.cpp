// The tunnel client's process record: once the client has been reaped its number is forgotten,
// so that a later stop never signals whatever process the kernel gave that number next.
#include "chatgpt_tunnel/process.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace tamberlyn::chatgpt_tunnel {
namespace {

pid_t spawn_in_own_group(const char* program, const char* arg) {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  char* argv[] = {const_cast<char*>(program), const_cast<char*>(arg), nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, program, nullptr, &attr, argv, environ) != 0) pid = -1;
  posix_spawnattr_destroy(&attr);
  return pid;
}

// Runs inside a fresh process namespace, as its first process: there only this code makes
// processes, so the next one can be given the number the client had.
int reuse_scenario() {
  std::optional<TunnelProcess> slot(std::in_place);
  slot->pid = spawn_in_own_group("/bin/true", nullptr);
  if (slot->pid <= 0) return 10;
  const pid_t client = slot->pid;
  // The status poll sees the client gone and reaps it.
  for (int i = 0; i < 500 && poll_tunnel_child(slot->pid) == ChildState::Running; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The next process of the namespace takes the client's number: another child of ours.
  const int last = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
  if (last < 0) return 11;
  const std::string previous = std::to_string(client - 1);
  const bool written =
      ::write(last, previous.data(), previous.size()) == static_cast<ssize_t>(previous.size());
  ::close(last);
  if (!written) return 11;
  const pid_t other = spawn_in_own_group("/bin/sleep", "30");
  if (other != client) return 12;

  // The stop at lock or quit must leave that process alone.
  if (!stop_chatgpt_connector(slot)) return 13;
  int status = 0;
  const bool alive = ::waitpid(other, &status, WNOHANG) == 0;
  ::kill(other, SIGKILL);
  return alive ? 0 : 1;
}

TEST(TunnelProcessTest, AStopAfterTheClientWasReapedLeavesTheNextOwnerOfItsNumberAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "a process namespace needs root";
  const pid_t outer = ::fork();
  ASSERT_GE(outer, 0);
  if (outer == 0) {
    if (::unshare(CLONE_NEWPID) != 0) ::_exit(20);
    const pid_t first = ::fork();
    if (first < 0) ::_exit(21);
    if (first == 0) ::_exit(reuse_scenario());
    int status = 0;
    while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 22);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(outer, &status, 0), outer);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1: the stop killed the process that took the client's number; 1x/2x: set-up failed";
}

}  // namespace
}  // namespace tamberlyn::chatgpt_tunnel
