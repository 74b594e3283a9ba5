// Launching, capturing and ending runs with real child processes: the child's streams,
// environment, descriptors, signals and process group; what was hashed is what runs; the
// 1 MiB capture; polling, live logs and termination of whole process groups; bounded ends when
// a process that left the group holds the pipes; the WSL kill helper.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/sandbox.h"
#include "common/uuid.h"
#include "relay/tool/run_records.h"
#include "relay/tool/running_tool.h"
#include "relay/tool/session_runs.h"
#include "support/temp_dir.h"

namespace tamberlyn::relay::tool {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string python() {
  const char* p = std::getenv("TAMBERLYN_PYTHON");
  return p != nullptr ? p : "/usr/bin/python3";
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::filesystem::path& path, const std::string& content, mode_t mode) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
  }
  ::chmod(path.c_str(), mode);
}

std::vector<pid_t> all_pids() {
  std::vector<pid_t> out;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return out;
  while (dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (end != e->d_name && *end == '\0') out.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(dir);
  return out;
}

// Processes of the group that have not exited (zombies are dead, whoever reaps them).
std::vector<pid_t> live_members(pid_t pgid) {
  std::vector<pid_t> out;
  for (pid_t pid : all_pids()) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    long ppid = 0, pgrp = 0;
    rest >> state >> ppid >> pgrp;
    if (pgrp == pgid && state != 'Z' && state != 'X') out.push_back(pid);
  }
  return out;
}

bool process_alive(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && stat[close + 2] != 'Z';
}

std::vector<pid_t> processes_with_env(const std::string& entry) {
  std::vector<pid_t> out;
  for (pid_t pid : all_pids()) {
    const std::string env = read_file("/proc/" + std::to_string(pid) + "/environ");
    std::size_t at = 0;
    while (at < env.size()) {
      const std::size_t end = env.find('\0', at);
      if (env.compare(at, (end == std::string::npos ? env.size() : end) - at, entry) == 0) {
        out.push_back(pid);
        break;
      }
      if (end == std::string::npos) break;
      at = end + 1;
    }
  }
  return out;
}

// Waits until `done` holds (killed processes take a moment to go).
template <class Done>
bool eventually(Done done) {
  const auto deadline = Clock::now() + 5s;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Starts a sleep that leaves the run's process group and session (and so outlives a kill of the
// group) while holding the run's pipes, and waits until it has left.
constexpr const char* kEscape =
    "setsid sleep 600 & p=$!; "
    "until [ \"$(cut -d' ' -f5 /proc/$p/stat)\" = \"$p\" ]; do :; done; ";

class RunningToolTest : public testing::Test {
 protected:
  void TearDown() override {
    // Whatever a test let escape (a process that left its group) goes with the test.
    for (pid_t pid : processes_with_env("TMBL_TEST_TAG=" + tag_)) ::kill(pid, SIGKILL);
  }

  EnvEntry tag_entry() const { return EnvEntry{"TMBL_TEST_TAG", SecretBytes(as_bytes(tag_))}; }

  ToolCommand sh(const std::string& script) const {
    ToolCommand c;
    c.program = std::string("/bin/sh");
    c.args = {"-c", script};
    c.environment.push_back(tag_entry());
    return c;
  }

  RunningTool spawn(ToolCommand command, std::vector<std::string> values = {},
                    std::optional<PreparedCarriers> carriers = std::nullopt,
                    std::string marker = "0123456789abcdef",
                    std::optional<std::string> distro = std::nullopt) {
    std::vector<SecretBytes> secrets;
    for (const std::string& v : values) secrets.emplace_back(as_bytes(v));
    auto run = spawn_tool_child(std::move(command), std::move(secrets), std::move(carriers),
                                std::move(marker), std::move(distro));
    if (!run) {
      ADD_FAILURE() << run.error();
      std::abort();
    }
    return std::move(*run);
  }

  static ToolRunResult wait_for_exit(RunningTool& run) {
    const auto deadline = Clock::now() + 20s;
    while (Clock::now() < deadline) {
      if (auto result = poll_tool_run(run)) return std::move(*result);
      std::this_thread::sleep_for(5ms);
    }
    ADD_FAILURE() << "the run did not end";
    return terminate_tool_run(std::move(run), RunStop::Stopped);
  }

  // Polls the live log until it holds `text`.
  static ToolRunResult wait_for_log(RunningTool& run, const std::string& text) {
    const auto deadline = Clock::now() + 20s;
    ToolRunResult r = read_redacted_run_log(run);
    while (r.full_log.find(text) == std::string::npos && Clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
      r = read_redacted_run_log(run);
    }
    return r;
  }

  std::string tag_ = Uuid::v4().to_string();
};

TEST_F(RunningToolTest, ChildGetsNullInputPipesAndItsOwnProcessGroup) {
  RunningTool run = spawn(
      sh("cat; echo \"stdin rc=$?\"; read -r _ _ _ _ pgrp _ < /proc/$$/stat; echo \"$$ $pgrp\"; "
         "exit 3"));
  const pid_t pid = run.pid();
  const ToolRunResult r = wait_for_exit(run);
  EXPECT_EQ(r.result.exit_code, 3);
  EXPECT_FALSE(r.result.timed_out);
  EXPECT_FALSE(r.result.truncated);
  const std::string both = std::to_string(pid) + " " + std::to_string(pid);
  EXPECT_EQ(r.full_log, "stdin rc=0\n" + both + "\n");
}

TEST_F(RunningToolTest, ExitStatusAndSignals) {
  RunningTool killed = spawn(sh("echo 'on stderr' >&2; kill -9 $$"));
  const ToolRunResult k = wait_for_exit(killed);
  EXPECT_EQ(k.result.exit_code, std::nullopt);
  EXPECT_EQ(k.full_log, "on stderr\n");

  RunningTool ok = spawn(sh("exit 0"));
  EXPECT_EQ(wait_for_exit(ok).result.exit_code, 0);
}

TEST_F(RunningToolTest, EnvironmentIsInheritedOrClearedAndLaterEntriesWin) {
  ::setenv("TMBL_TEST_INHERITED", "from-parent", 1);
  ToolCommand inherit = sh("echo \"$TMBL_TEST_INHERITED|$HOME|$DUP|$SECRET_TOKEN\"");
  inherit.environment.push_back(EnvEntry{"HOME", SecretBytes(as_bytes("/override"))});
  inherit.environment.push_back(EnvEntry{"DUP", SecretBytes(as_bytes("first"))});
  inherit.environment.push_back(EnvEntry{"DUP", SecretBytes(as_bytes("second"))});
  inherit.environment.push_back(EnvEntry{"SECRET_TOKEN", SecretBytes(as_bytes("sk-12345678"))});
  RunningTool a = spawn(std::move(inherit), {"sk-12345678"});
  EXPECT_EQ(wait_for_exit(a).full_log, "from-parent|/override|second|***\n");

  // A bare name is looked up in PATH; nothing of the application's environment reaches it.
  ToolCommand clear;
  clear.program = std::string("env");
  clear.base = BaseEnvironment::Clear;
  clear.environment.push_back(tag_entry());
  clear.environment.push_back(EnvEntry{"ONLY", SecretBytes(as_bytes("this"))});
  RunningTool b = spawn(std::move(clear));
  EXPECT_EQ(wait_for_exit(b).full_log, "TMBL_TEST_TAG=" + tag_ + "\nONLY=this\n");
  ::unsetenv("TMBL_TEST_INHERITED");

  // A NUL cannot reach the child: the start is refused rather than the value cut.
  ToolCommand nul = sh("true");
  nul.environment.push_back(EnvEntry{"BAD", SecretBytes(as_bytes(std::string("a\0b", 3)))});
  auto refused = spawn_tool_child(std::move(nul), {}, std::nullopt, "00", std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kCouldNotStartExecutable);
}

TEST_F(RunningToolTest, WorkingDirectoryIsSet) {
  test::TempDir dir;
  ToolCommand c = sh("pwd");
  c.cwd = std::filesystem::canonical(dir.path()).string();
  RunningTool run = spawn(std::move(c));
  EXPECT_EQ(wait_for_exit(run).full_log, std::filesystem::canonical(dir.path()).string() + "\n");
}

TEST_F(RunningToolTest, OnlyTheStandardStreamsCrossTheExec) {
  // Descriptors this test process itself was given without close-on-exec are not ours.
  std::set<int> inherited;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    const int flags = ::fcntl(fd, F_GETFD);
    if (fd > 2 && flags >= 0 && (flags & FD_CLOEXEC) == 0) inherited.insert(fd);
  }
  // Another run's pipes are open while this one starts.
  RunningTool other = spawn(sh("sleep 30"));
  ToolCommand list;
  list.program = std::string("/bin/ls");
  list.args = {"-l", "/proc/self/fd"};
  RunningTool run = spawn(std::move(list));
  const ToolRunResult r = wait_for_exit(run);
  std::istringstream lines(r.full_log);
  std::set<int> seen;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    const std::size_t space = line.rfind(' ', arrow - 1);
    const int fd = std::stoi(line.substr(space + 1, arrow - space - 1));
    const std::string target = line.substr(arrow + 4);
    seen.insert(fd);
    if (fd == 0) {
      EXPECT_EQ(target, "/dev/null");
    } else if (fd <= 2) {
      EXPECT_TRUE(target.starts_with("pipe:")) << target;
    } else if (!target.ends_with("/fd")) {  // not ls's own descriptor of what it lists
      EXPECT_TRUE(inherited.count(fd)) << fd << " " << target;
    }
  }
  EXPECT_TRUE(seen.count(0) && seen.count(1) && seen.count(2)) << r.full_log;
  (void)terminate_tool_run(std::move(other), RunStop::Stopped);
}

TEST_F(RunningToolTest, SignalsAreAtTheirDefaultsAndUnblocked) {
  struct sigaction ignore {
  }, old_pipe{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old_pipe);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &block, &old_mask);
  RunningTool run = spawn(sh("grep -E '^(SigBlk|SigIgn):' /proc/self/status"));
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
  // The C library's own two real-time signals (32 and 33) stay ignored across its spawn; every
  // signal a program knows by name is at its default.
  const std::string status = wait_for_exit(run).full_log;
  unsigned long long blocked = ~0ull, ignored = ~0ull;
  ASSERT_EQ(std::sscanf(status.c_str(), "SigBlk:\t%llx\nSigIgn:\t%llx", &blocked, &ignored), 2)
      << status;
  EXPECT_EQ(blocked, 0u);
  EXPECT_EQ(ignored & 0x7fffffffull, 0u) << status;
}

TEST_F(RunningToolTest, AFailedStartReleasesTheCarriers) {
  test::TempDir dir;
  const auto carrier_dir = dir.path() / "tmbl-0011223344556677";
  std::filesystem::create_directory(carrier_dir);
  write_file(carrier_dir / "api_token", "secret", 0600);
  PreparedCarriers carriers;
  carriers.temporary_directory = carrier_dir;
  ToolCommand c;
  c.program = (dir.path() / "missing").string();
  auto run = spawn_tool_child(std::move(c), {}, std::move(carriers), "00", std::nullopt);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), kCouldNotStartExecutable);
  EXPECT_FALSE(std::filesystem::exists(carrier_dir));
}

TEST_F(RunningToolTest, WhatWasHashedIsWhatRunsEvenWhenThePathIsReplaced) {
  // Started directly, and inside a namespace, where bwrap gets the descriptor.
  std::vector<std::optional<ToolSandbox>> roads = {std::nullopt};
  if (auto program = sandbox::sandbox_program()) roads.push_back(ToolSandbox{*program, {}});
  for (const auto& road : roads) {
    SCOPED_TRACE(road ? "in a namespace" : "direct");
    test::TempDir dir;
    ExecutableIdentityCache cache;
    const auto script = dir.path() / "tool.sh";
    const auto binary = dir.path() / "tool";
    const auto swap = dir.path() / "swap";
    write_file(script, "#!/bin/sh\necho \"original $1\"\n", 0755);
    std::filesystem::copy_file("/bin/echo", binary);
    ::chmod(binary.c_str(), 0755);

    for (const auto& path : {script, binary}) {
      auto opened = open_executable_identity(path.string(), cache);
      ASSERT_TRUE(opened) << opened.error();
      EXPECT_EQ(opened->interpreted, path == script);
      // Replaced after it was measured: the run must still start what was measured.
      write_file(swap, "#!/bin/sh\necho replaced\n", 0755);
      std::filesystem::rename(swap, path);
      ToolCommand c;
      c.program = std::move(*opened);
      c.args = {"arg"};
      c.environment.push_back(tag_entry());
      c.sandbox = road;
      RunningTool run = spawn(std::move(c));
      const ToolRunResult r = wait_for_exit(run);
      EXPECT_EQ(r.full_log, path == script ? "original arg\n" : "arg\n") << path;
      EXPECT_EQ(r.result.exit_code, 0);
    }
  }
}

// A run in a namespace ends whole, whatever its program started: children that left the group
// and the session, and one that dropped the run's variables. Stopped, or ended by its program's
// exit.
TEST_F(RunningToolTest, ARunInANamespaceEndsWithEverythingItStarted) {
  auto program = sandbox::sandbox_program();
  if (!program) GTEST_SKIP() << "no PID namespace can be made here (bubblewrap, user namespaces)";
  const std::string escape =
      "setsid sleep 601 & setsid sh -c 'sleep 602 & wait' & "
      "env -u TMBL_RUN setsid sleep 603 & ";
  const std::string tagged = "TMBL_TEST_TAG=" + tag_;
  const auto started = [&] { return processes_with_env(tagged).size() >= 6; };
  {
    ToolCommand c = sh(escape + "echo started; exec sleep 600");
    c.sandbox = ToolSandbox{*program, {}};
    RunningTool run = spawn(std::move(c));
    (void)wait_for_log(run, "started");
    ASSERT_TRUE(eventually(started));
    const ToolRunResult r = terminate_tool_run(std::move(run), RunStop::Stopped);
    EXPECT_EQ(r.full_log, "started\n");
    EXPECT_EQ(r.result.exit_code, std::nullopt);
    EXPECT_TRUE(eventually([&] { return processes_with_env(tagged).empty(); }));
  }
  {
    test::TempDir dir;
    const std::string go = (dir.path() / "go").string();
    ToolCommand c =
        sh(escape + "until [ -e '" + go + "' ]; do sleep 0.01; done; echo done; exit 4");
    c.sandbox = ToolSandbox{*program, {}};
    RunningTool run = spawn(std::move(c));
    ASSERT_TRUE(eventually(started));
    write_file(go, "", 0600);
    const ToolRunResult r = wait_for_exit(run);
    EXPECT_EQ(r.full_log, "done\n");
    EXPECT_EQ(r.result.exit_code, 4);
    EXPECT_TRUE(eventually([&] { return processes_with_env(tagged).empty(); }));
  }
}

TEST_F(RunningToolTest, TwoMebibytesKeepTheFirstMebibyteAndNoPartOfAValueAcrossTheCut) {
  const std::string value = "Zq81LmP0vRt7WcY2kN5sQ9aB";
  const std::size_t drop = 4 * (value.size() / 3) - 1;  // its base64 is the longest encoding
  // Lines of filler, the value starting 10 bytes before the cut, then another mebibyte.
  const std::string program =
      "import sys\n"
      "v = sys.argv[1].encode()\n"
      "line = b'y' * 63 + b'\\n'\n"
      "head = (line * 20000)[:1048576 - 10]\n"
      "sys.stdout.buffer.write(head + v + b'\\n' + line * 16384)\n"
      "sys.stdout.flush()\n";
  ToolCommand c;
  c.program = python();
  c.args = {"-c", program, value};
  c.environment.push_back(tag_entry());
  RunningTool run = spawn(std::move(c), {value});
  const ToolRunResult r = wait_for_exit(run);
  EXPECT_EQ(r.result.exit_code, 0);  // it was never blocked on its pipe
  EXPECT_TRUE(r.result.truncated);
  // The value starts in what the cut drops: nothing of it is kept, and nothing counts.
  EXPECT_FALSE(r.result.value_in_output);
  EXPECT_EQ(r.full_log.size(), kCaptureLimitBytes - drop + 3);
  EXPECT_TRUE(r.full_log.ends_with("y***"));
  for (std::size_t len = 4; len <= value.size(); ++len) {
    for (std::size_t at = 0; at + len <= value.size(); ++at) {
      const std::string part = value.substr(at, len);
      ASSERT_EQ(r.full_log.find(part), std::string::npos) << part;
      ASSERT_EQ(r.result.log.find(part), std::string::npos) << part;
    }
  }
}

TEST_F(RunningToolTest, LiveLogIsRedactedAndHidesAValueStillBeingWritten) {
  const std::string value = "Zq81LmP0vRt7WcY2kN5s";
  // One write: the whole value on a line, then the start of it at the end of the output.
  RunningTool run = spawn(
      sh("printf 'whole " + value + "\\nhalf " + value.substr(0, 12) + "'; sleep 30"), {value});
  // The last 27 bytes (the value's base64 less one) are held back, the whole value is
  // replaced, and the cut is marked.
  const ToolRunResult r = wait_for_log(run, "whole ******");
  EXPECT_EQ(r.full_log, "whole ******");
  EXPECT_TRUE(r.result.value_in_output);
  EXPECT_EQ(r.result.exit_code, std::nullopt);
  EXPECT_FALSE(poll_tool_run(run));  // still running
  const ToolRunResult end = terminate_tool_run(std::move(run), RunStop::TimedOut);
  EXPECT_TRUE(end.result.timed_out);
  EXPECT_EQ(end.full_log, "whole ******");
}

// A program that never holds the value (its run is redacted against it, but nothing gives it
// to the program) ends its output on a guess at the value's beginning, where the output is cut:
// a right guess and a wrong one must give the assistant the same result, or the value can be
// read off a byte at a time.
TEST_F(RunningToolTest, AGuessAtACutEndCannotBeCheckedByTheResult) {
  const std::string value = "ghp_Zq81LmP0vRt7WcY2kN5sQ9aB";
  const std::string right = value.substr(0, 5), wrong = "ghp_Y";
  // One write, so that once "ready" shows in the live log all of it has been captured.
  const std::string waits =
      "import os, sys, time\n"
      "os.write(1, b'ready\\n' + b'.' * 100 + sys.argv[1].encode())\n"
      "time.sleep(600)\n";
  // The guess ends exactly at the 1 MiB limit; more follows.
  const std::string floods =
      "import sys\n"
      "g = sys.argv[1].encode()\n"
      "sys.stdout.buffer.write(b'y' * (1048576 - len(g)) + g + b'z' * 100000)\n";
  enum class End { LiveLog, CaptureLimit, Stop, TimeOut };
  const struct {
    const char* name;
    End end;
  } rows[] = {{"live_log", End::LiveLog},
              {"capture_limit", End::CaptureLimit},
              {"stop", End::Stop},
              {"time_out", End::TimeOut}};
  for (const auto& row : rows) {
    auto result_for = [&](const std::string& guess) {
      ToolCommand c;
      c.program = python();
      c.args = {"-c", row.end == End::CaptureLimit ? floods : waits, guess};
      c.environment.push_back(tag_entry());
      RunningTool run = spawn(std::move(c), {value});
      if (row.end == End::CaptureLimit) return wait_for_exit(run);
      ToolRunResult live = wait_for_log(run, "ready");
      if (row.end == End::LiveLog) {
        (void)terminate_tool_run(std::move(run), RunStop::Stopped);
        return live;
      }
      return terminate_tool_run(std::move(run),
                                row.end == End::TimeOut ? RunStop::TimedOut : RunStop::Stopped);
    };
    ToolRunResult a = result_for(right);
    ToolRunResult b = result_for(wrong);
    EXPECT_NE(a.full_log.find(row.end == End::CaptureLimit ? "yyy" : "ready"), std::string::npos)
        << row.name;
    // The ends, where a difference would be; the whole result after them.
    const auto end_of = [](const std::string& log) {
      return log.substr(log.size() - std::min<std::size_t>(log.size(), 40));
    };
    EXPECT_EQ(end_of(a.result.log), end_of(b.result.log)) << row.name;
    EXPECT_TRUE(a.full_log == b.full_log) << row.name;
    a.result.duration_ms = b.result.duration_ms = 0;
    EXPECT_TRUE(a.result == b.result) << row.name;
  }
}

TEST_F(RunningToolTest, TerminateKillsTheWholeProcessGroup) {
  RunningTool run = spawn(sh("sleep 600 & sleep 600 & echo started; sleep 600"));
  const pid_t pgid = run.pid();
  (void)wait_for_log(run, "started");
  ASSERT_GE(live_members(pgid).size(), 3u);
  const auto start = Clock::now();
  const ToolRunResult r = terminate_tool_run(std::move(run), RunStop::Stopped);
  EXPECT_LT(Clock::now() - start, kOutputDrainWait);  // every writer is gone at once
  EXPECT_EQ(r.full_log, "started\n");
  EXPECT_EQ(r.result.exit_code, std::nullopt);
  EXPECT_TRUE(eventually([&] { return live_members(pgid).empty(); }));
}

TEST_F(RunningToolTest, AProcessThatLeftTheGroupDoesNotHoldTheEndOfARun) {
  const auto bound = kOutputDrainWait + kReaderStopWait + 1500ms;
  // The shell exits at once; the escaped sleep keeps both pipes open.
  RunningTool polled = spawn(sh(std::string(kEscape) + "echo \"$p\""));
  auto start = Clock::now();
  const ToolRunResult p = wait_for_exit(polled);
  EXPECT_LT(Clock::now() - start, bound);
  EXPECT_EQ(p.result.exit_code, 0);
  const pid_t escaped = std::stoi(p.full_log);
  EXPECT_TRUE(process_alive(escaped));

  RunningTool terminated = spawn(sh(std::string(kEscape) + "echo \"$p\"; sleep 600"));
  (void)wait_for_log(terminated, "\n");
  start = Clock::now();
  const ToolRunResult t = terminate_tool_run(std::move(terminated), RunStop::Stopped);
  EXPECT_LT(Clock::now() - start, bound);
  EXPECT_FALSE(t.full_log.empty());
}

TEST_F(RunningToolTest, DroppingARunNeitherKillsNorWaits) {
  pid_t pid;
  {
    RunningTool run = spawn(sh("echo up; sleep 600"));
    pid = run.pid();
    (void)wait_for_log(run, "up");
  }
  EXPECT_TRUE(process_alive(pid));
  ::kill(-pid, SIGKILL);
}

TEST_F(RunningToolTest, WslKillReachesEveryProcessWithTheRunMarker) {
  // wsl.exe is absent here: a stand-in runs the kill script it is given in this machine's shell,
  // so the script itself is what is tested. Its grep is a shell function: a process per entry
  // of /proc costs seconds on a loaded machine.
  test::TempDir bin;
  write_file(
      bin.path() / "wsl.exe",
      "#!/bin/bash\n"
      "[ \"$1 $2 $3 $4 $5\" = '-d Debian -e sh -c' ] || exit 9\n"
      "grep() {\n"
      "  [ \"$1\" = -qz ] || return 2\n"
      "  local record\n"
      "  while IFS= read -r -d '' record; do [[ $record == *\"$2\"* ]] && return 0; done < \"$3\"\n"
      "  return 1\n"
      "}\n"
      "eval \"$6\"\n",
      0755);
  const std::string old_path = std::getenv("PATH");
  auto with_marker = [&](const std::string& marker) {
    ToolCommand c = sh("sleep 600 & sleep 600 & echo up; wait");
    c.environment.push_back(EnvEntry{"TMBL_RUN", SecretBytes(as_bytes(marker))});
    return spawn(std::move(c), {}, std::nullopt, marker, "Debian");
  };
  // Fresh markers: another run of this test elsewhere on the machine keeps its processes.
  auto fresh_marker = [] {
    std::string hex = Uuid::v4().to_string();
    std::erase(hex, '-');
    return hex.substr(0, 16);
  };
  const std::string mine_marker = fresh_marker(), other_marker = fresh_marker();
  RunningTool mine = with_marker(mine_marker);
  RunningTool other = with_marker(other_marker);
  (void)wait_for_log(mine, "up");
  (void)wait_for_log(other, "up");
  // A child in the middle of its exec shows no environment for a moment.
  ASSERT_TRUE(eventually([&] { return processes_with_env("TMBL_RUN=" + other_marker).size() == 3; }));
  ASSERT_TRUE(eventually([&] { return processes_with_env("TMBL_RUN=" + mine_marker).size() == 3; }));
  const std::size_t others = 3;

  ::setenv("PATH", (bin.path().string() + ":" + old_path).c_str(), 1);
  kill_tool_process_tree(std::string("Debian"), mine.pid(), mine.run_marker());
  ::setenv("PATH", old_path.c_str(), 1);
  EXPECT_TRUE(eventually([&] { return processes_with_env("TMBL_RUN=" + mine_marker).empty(); }));
  EXPECT_EQ(processes_with_env("TMBL_RUN=" + other_marker).size(), others);

  // Without any wsl.exe the helper fails to start and nothing waits.
  const auto start = Clock::now();
  kill_tool_process_tree(std::string("Debian"), other.pid(), other.run_marker());
  EXPECT_LT(Clock::now() - start, 1s);
  EXPECT_EQ(processes_with_env("TMBL_RUN=" + other_marker).size(), others);
  ::kill(-other.pid(), SIGKILL);
}

TEST_F(RunningToolTest, SessionRunTableFilesAndTakesRuns) {
  SessionRuns runs;
  const RunKey key{Uuid::v4(), Uuid::v4()};
  auto started = [&](const char* word) {
    RunningTool run = spawn(sh(std::string("echo ") + word + "; sleep 600"));
    (void)wait_for_log(run, word);
    return run;
  };
  EXPECT_FALSE(file_session_run(runs, key, started("first")));
  auto displaced = file_session_run(runs, key, started("second"));
  ASSERT_TRUE(displaced);
  EXPECT_EQ(terminate_tool_run(std::move(*displaced), RunStop::Stopped).full_log, "first\n");
  EXPECT_FALSE(take_session_run(runs, RunKey{key.connection_id, Uuid::v4()}));
  auto taken = take_session_run(runs, key);
  ASSERT_TRUE(taken);
  EXPECT_TRUE(runs.empty());
  EXPECT_EQ(terminate_tool_run(std::move(*taken), RunStop::Stopped).full_log, "second\n");
}

TEST_F(RunningToolTest, StopAllEmptiesEveryTableInOrderAndEndsRunsWithinOneBound) {
  ConnectionRequestLog connections;
  ApprovalQueue approvals;
  SessionRunTable session_runs;
  (*connections.lock())->push_back(ai::ConnectionRequest{});
  (*approvals.lock())->push_back(ai::ApprovalRequest{});
  std::vector<pid_t> groups;
  {
    auto runs = session_runs.lock();
    for (int i = 0; i < 3; ++i) {
      // Each run has a process that left its group and holds the pipes.
      RunningTool run = spawn(sh(std::string(kEscape) + "echo up; sleep 600"));
      (void)wait_for_log(run, "up");
      groups.push_back(run.pid());
      (void)file_session_run(**runs, RunKey{Uuid::v4(), Uuid::v4()}, std::move(run));
    }
  }
  bool revoked = false;
  AiActivity activity{connections, approvals,
                      [&] {
                        revoked = true;
                        EXPECT_TRUE((*connections.lock())->empty());
                        EXPECT_TRUE((*approvals.lock())->empty());
                        EXPECT_EQ((*session_runs.lock())->size(), 3u);
                      },
                      session_runs};
  const auto start = Clock::now();
  stop_all_ai_activity(activity);
  EXPECT_LT(Clock::now() - start, kOutputDrainWait + kReaderStopWait + 1500ms);
  EXPECT_TRUE(revoked);
  EXPECT_TRUE((*session_runs.lock())->empty());
  for (pid_t pgid : groups) {
    EXPECT_TRUE(eventually([&] { return live_members(pgid).empty(); })) << pgid;
  }
}

TEST_F(RunningToolTest, AProgramDiesWithTheThreadThatLaunchedIt) {
  // The relay launches on threads that live as long as it does: a program never outlives them.
  std::optional<RunningTool> run;
  std::thread([&] { run.emplace(spawn(sh("exec sleep 600"))); }).join();
  ASSERT_TRUE(run);
  const ToolRunResult ended = wait_for_exit(*run);
  EXPECT_FALSE(ended.result.exit_code);  // killed by the signal
}

TEST_F(RunningToolTest, AStoppedTableHandsEveryLaterRunBack) {
  SessionRunTable table;
  stop_session_runs(table);
  const RunKey key{Uuid::v4(), Uuid::v4()};
  RunningTool late = spawn(sh("exec sleep 600"));
  const pid_t pid = late.pid();
  std::optional<RunningTool> back;
  {
    auto runs = table.lock();
    back = file_session_run(**runs, key, std::move(late));
    EXPECT_TRUE((*runs)->empty());
  }
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pid(), pid);
  (void)terminate_tool_run(std::move(*back), RunStop::Stopped);
  reopen_session_runs(table);
  auto runs = table.lock();
  EXPECT_FALSE(file_session_run(**runs, key, spawn(sh("exec sleep 600"))));
  EXPECT_EQ((*runs)->size(), 1u);
  (void)terminate_tool_run(std::move(*take_session_run(**runs, key)), RunStop::Stopped);
}

class RunRecordTest : public RunningToolTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(recover_run_records(folder_).records, 0u);
    set_run_record_folder(folder_);
  }
  void TearDown() override {
    set_run_record_folder(std::nullopt);
    RunningToolTest::TearDown();
  }
  std::size_t records() const {
    std::size_t n = 0;
    if (!std::filesystem::exists(folder_)) return n;
    for (const auto& e : std::filesystem::directory_iterator(folder_)) n += e.is_regular_file();
    return n;
  }

  test::TempDir dir_;
  const std::filesystem::path folder_ = dir_.path() / "runs";
};

TEST_F(RunRecordTest, ARunIsOnRecordUntilItEnds) {
  EXPECT_FALSE(std::filesystem::exists(folder_));
  RunningTool run = spawn(sh("exec sleep 600"));
  EXPECT_EQ(records(), 1u);
  EXPECT_EQ(std::filesystem::status(folder_).permissions(), std::filesystem::perms::owner_all);
  (void)terminate_tool_run(std::move(run), RunStop::Stopped);
  EXPECT_EQ(records(), 0u);
  RunningTool quick = spawn(sh("true"));
  (void)wait_for_exit(quick);
  EXPECT_EQ(records(), 0u);
  // Nothing of a clean stop is left in the runtime directory.
  EXPECT_FALSE(std::filesystem::exists(folder_));
}

TEST_F(RunRecordTest, TheNextStartEndsWhatAKilledApplicationLeft) {
  // A run whose application went away: its program and what that started, with its marker.
  constexpr std::string_view kMarker = "00112233445566ff";
  ToolCommand command = sh("sleep 600 & echo $!; wait");
  command.environment.push_back(EnvEntry{"TMBL_RUN", SecretBytes(as_bytes(kMarker))});
  std::optional<RunningTool> left(
      spawn(std::move(command), {}, std::nullopt, std::string(kMarker)));
  const pid_t leader = left->pid();
  const ToolRunResult up = wait_for_log(*left, "\n");
  const pid_t grandchild = static_cast<pid_t>(std::stol(up.full_log));
  left.reset();  // dropped alive: the record stays

  // Its carrier folder, and a folder that is not one (named in a record all the same).
  const auto carrier = dir_.path() / "tmbl-00112233445566ff";
  const auto other = dir_.path() / "keep-me";
  for (const auto& folder : {carrier, other}) {
    std::filesystem::create_directory(folder);
    write_file(folder / "api_token", "secret", 0600);
    RunRecord record = RunRecord::open();
    record.note_directory(folder);
    record.keep();
  }
  // A record whose group number now belongs to a process without the run's marker.
  ToolCommand stranger;
  stranger.program = std::string("/bin/sleep");
  stranger.args = {"600"};
  stranger.environment.push_back(tag_entry());
  set_run_record_folder(std::nullopt);
  RunningTool bystander = spawn(std::move(stranger), {}, std::nullopt, "00000000000000ee");
  set_run_record_folder(folder_);
  {
    RunRecord record = RunRecord::open();
    record.note_marker("0000000000000abc");
    record.note_group(bystander.pid());
    record.keep();
  }
  const std::size_t recorded = records();

  const RecoveredRuns recovered = recover_run_records(folder_);
  EXPECT_EQ(recovered.records, recorded);
  EXPECT_EQ(recorded, 4u);
  EXPECT_EQ(records(), 0u);
  EXPECT_TRUE(eventually([&] { return !process_alive(leader) && !process_alive(grandchild); }));
  EXPECT_EQ(recovered.folders_removed, 1u);
  EXPECT_FALSE(std::filesystem::exists(carrier));
  EXPECT_TRUE(std::filesystem::exists(other / "api_token"));
  EXPECT_TRUE(process_alive(bystander.pid()));
  (void)terminate_tool_run(std::move(bystander), RunStop::Stopped);
}

}  // namespace
}  // namespace tamberlyn::relay::tool
