#include "relay/tool/running_tool.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <utility>

extern char** environ;

namespace tamberlyn::relay::tool {
namespace {

// How long the WSL kill helper may run: starting a distribution and scanning its processes
// can take seconds.
constexpr std::chrono::seconds kKillHelperWait{30};

MonoTime now() { return std::chrono::steady_clock::now(); }

// Moves a descriptor of ours to 3 or above (still close-on-exec), so that none of them sits
// where the child's standard streams are put, whatever the application's own are.
bool lift(fs::UniqueFd& fd) {
  if (fd.get() >= 3) return true;
  const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return false;
  fd.reset(moved);
  return true;
}

struct Pipe {
  fs::UniqueFd read;
  fs::UniqueFd write;
};

std::optional<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  Pipe pipe{fs::UniqueFd(fds[0]), fs::UniqueFd(fds[1])};
  if (!lift(pipe.read) || !lift(pipe.write)) return std::nullopt;
  return pipe;
}

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// The child's "NAME=VALUE" strings in one zeroizing block (values may be secret), and the
// pointer array over it.
class EnvironmentBlock {
 public:
  static std::optional<EnvironmentBlock> build(BaseEnvironment base,
                                               std::span<const EnvEntry> entries) {
    EnvironmentBlock env;
    std::vector<std::size_t> offsets;
    // Without a value, `name` is an inherited "NAME=VALUE" taken as it is.
    auto add = [&](std::string_view name, std::optional<std::string_view> value) {
      offsets.push_back(env.block_.size());
      env.block_.insert(env.block_.end(), name.begin(), name.end());
      if (value) {
        env.block_.push_back('=');
        env.block_.insert(env.block_.end(), value->begin(), value->end());
      }
      env.block_.push_back('\0');
    };
    auto named = [&](std::string_view name) {
      return std::any_of(entries.begin(), entries.end(),
                         [&](const EnvEntry& e) { return e.name == name; });
    };
    if (base == BaseEnvironment::Inherit) {
      for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string_view entry(*e);
        if (named(entry.substr(0, entry.find('=')))) continue;
        add(entry, std::nullopt);
      }
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const EnvEntry& entry = entries[i];
      const bool later =
          std::any_of(entries.begin() + static_cast<std::ptrdiff_t>(i) + 1, entries.end(),
                      [&](const EnvEntry& e) { return e.name == entry.name; });
      if (later) continue;
      if (entry.name.empty() || entry.name.find('=') != std::string::npos || has_nul(entry.name) ||
          has_nul(entry.value.view())) {
        return std::nullopt;
      }
      add(entry.name, entry.value.view());
    }
    env.pointers_.reserve(offsets.size() + 1);
    for (std::size_t offset : offsets) {
      env.pointers_.push_back(reinterpret_cast<char*>(env.block_.data() + offset));
    }
    env.pointers_.push_back(nullptr);
    return env;
  }

  char* const* get() const noexcept { return pointers_.data(); }

 private:
  ZeroizingVector block_;
  std::vector<char*> pointers_;
};

class FileActions {
 public:
  FileActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  ~FileActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  bool ok() const noexcept { return ok_; }
  posix_spawn_file_actions_t* get() noexcept { return &actions_; }
  void check(int rc) noexcept { ok_ = ok_ && rc == 0; }

 private:
  posix_spawn_file_actions_t actions_;
  bool ok_ = false;
};

// Its own process group, every signal at its default disposition and none blocked: the
// application ignores SIGPIPE and may block signals in its threads, which a program must not
// inherit.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    ok_ = ::posix_spawnattr_init(&attr_) == 0;
    if (!ok_) return;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    ok_ = ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                 POSIX_SPAWN_SETSIGDEF) == 0 &&
          ::posix_spawnattr_setpgroup(&attr_, 0) == 0 &&
          ::posix_spawnattr_setsigmask(&attr_, &none) == 0 &&
          ::posix_spawnattr_setsigdefault(&attr_, &all) == 0;
  }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  bool ok() const noexcept { return ok_; }
  const posix_spawnattr_t* get() const noexcept { return &attr_; }

 private:
  posix_spawnattr_t attr_;
  bool ok_ = false;
};

// What the child side of a launch needs, all made ready by the parent. The child runs in our
// memory on a stack of its own until it execs (as posix_spawn's does), so it makes nothing but
// system calls: no allocation, no lock, no signal handler of ours.
struct ChildPlan {
  pid_t parent = -1;
  int out_fd = -1;
  int err_fd = -1;
  int keep_fd = -1;  // made inheritable: the interpreter reopens the script through it
  const char* cwd = nullptr;
  const char* const* candidates = nullptr;  // the paths to exec, in order
  std::size_t candidate_count = 0;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  int error = 0;  // set by the child when it could not exec
};

// The kernel's own sigaction, for setting a disposition without the C library.
struct KernelSigaction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  unsigned long mask;
};

// The child of a launch, before it becomes the program: every signal at its default
// disposition, its own process group, killed when the launching thread (which lives as long as
// the relay) or the application dies, the standard streams in place, then the exec. Not
// instrumented: it runs on the parent's memory with a borrowed stack.
[[noreturn]] __attribute__((no_sanitize("address", "undefined"))) void child_failed(ChildPlan* plan,
                                                                                    int error) {
  plan->error = error != 0 ? error : EINVAL;
  for (;;) ::syscall(SYS_exit_group, 127);
}

__attribute__((no_sanitize("address", "undefined"))) int launch_child(void* arg) {
  ChildPlan* plan = static_cast<ChildPlan*>(arg);
  KernelSigaction fallback{SIG_DFL, 0, nullptr, 0};
  for (int sig = 1; sig < _NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    (void)::syscall(SYS_rt_sigaction, sig, &fallback, nullptr, sizeof(unsigned long));
  }
  if (::syscall(SYS_setpgid, 0, 0) != 0) child_failed(plan, errno);
  if (::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) child_failed(plan, errno);
  // The application died before the signal was armed: nothing would end this child.
  if (static_cast<pid_t>(::syscall(SYS_getppid)) != plan->parent) child_failed(plan, ESRCH);
  const long null_fd = ::syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDONLY);
  if (null_fd < 0) child_failed(plan, errno);
  if (null_fd != 0) {
    if (::syscall(SYS_dup3, null_fd, 0, 0) < 0) child_failed(plan, errno);
    (void)::syscall(SYS_close, null_fd);
  }
  if (::syscall(SYS_dup3, plan->out_fd, 1, 0) < 0) child_failed(plan, errno);
  if (::syscall(SYS_dup3, plan->err_fd, 2, 0) < 0) child_failed(plan, errno);
  if (plan->keep_fd >= 0 && ::syscall(SYS_fcntl, plan->keep_fd, F_SETFD, 0) < 0)
    child_failed(plan, errno);
  if (plan->cwd != nullptr && ::syscall(SYS_chdir, plan->cwd) != 0) child_failed(plan, errno);
  const unsigned long none = 0;
  if (::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none) != 0)
    child_failed(plan, errno);
  int error = ENOENT;
  for (std::size_t i = 0; i < plan->candidate_count; ++i) {
    (void)::syscall(SYS_execve, plan->candidates[i], plan->argv, plan->envp);
    const int e = errno;
    // As a search in PATH does: a name not found or not ours to run tries the next place.
    if (e != ENOENT && e != ENOTDIR && e != EACCES) {
      error = e;
      break;
    }
    if (e == EACCES || error != EACCES) error = e;
  }
  child_failed(plan, error);
  return 127;
}

// Where a program named without a '/' is looked for: the application's PATH, as a search by
// posix_spawnp would.
std::vector<std::string> search_candidates(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string_view dirs = path != nullptr ? path : "/bin:/usr/bin";
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = dirs.find(':', start);
    std::string dir(dirs.substr(start, end == std::string_view::npos ? end : end - start));
    out.push_back(dir.empty() ? name : dir + "/" + name);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

// Starts the child of `plan`; its pid once it runs the program, none when it could not (a child
// that could not exec is reaped here). Like posix_spawn, it shares our memory until the exec
// and this thread waits for that; every signal is blocked meanwhile, so no handler of ours runs
// on the child's stack.
std::optional<pid_t> start_child(ChildPlan& plan) {
  constexpr std::size_t kChildStack = 64 * 1024;
  void* stack = ::mmap(nullptr, kChildStack, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return std::nullopt;
  sigset_t all;
  sigset_t old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &old);
  plan.parent = ::getpid();
  plan.error = 0;
  const pid_t pid = ::clone(launch_child, static_cast<char*>(stack) + kChildStack,
                            CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::munmap(stack, kChildStack);
  if (pid <= 0) return std::nullopt;
  if (plan.error != 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return std::nullopt;
  }
  return pid;
}

// Reaps a child that is gone or going on a thread of its own, so that no zombie stays.
void reap_in_background(pid_t pid) {
  if (pid <= 0) return;
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
  }
}

// A descriptor this process inherited without close-on-exec (from whatever started it) must not
// reach a run: every descriptor above the standard streams is marked close-on-exec before a
// spawn. Ours are close-on-exec already, so only such strays change.
void mark_descriptors_close_on_exec() {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return;
  const int own = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || fd < 3 || fd == own) continue;
    const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) {
      (void)::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
    }
  }
  ::closedir(dir);
}

bool is_run_marker(std::string_view marker) {
  return !marker.empty() && std::all_of(marker.begin(), marker.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
}

// Runs `argv` (searched in PATH) with every standard stream on the null device and waits for it
// within `limit`; a helper still running then is killed.
void run_helper(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  FileActions actions;
  actions.check(::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0));
  actions.check(::posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0));
  actions.check(::posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0));
  SpawnAttributes attr;
  if (!actions.ok() || !attr.ok()) return;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, args[0], actions.get(), attr.get(), args.data(), environ) != 0) return;
  const MonoTime deadline = now() + limit;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) return;
    if (now() >= deadline) break;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
  ::kill(-pid, SIGKILL);
  reap_in_background(pid);
}

}  // namespace

CarrierResource::~CarrierResource() = default;

PreparedCarriers::PreparedCarriers(PreparedCarriers&& other) noexcept
    : environment(std::move(other.environment)),
      temporary_directory(std::exchange(other.temporary_directory, std::nullopt)),
      run_proxy(std::move(other.run_proxy)),
      record(std::move(other.record)) {}

PreparedCarriers& PreparedCarriers::operator=(PreparedCarriers&& other) noexcept {
  if (this != &other) {
    release();
    environment = std::move(other.environment);
    temporary_directory = std::exchange(other.temporary_directory, std::nullopt);
    run_proxy = std::move(other.run_proxy);
    record = std::move(other.record);
  }
  return *this;
}

void PreparedCarriers::release() noexcept {
  run_proxy.reset();
  if (temporary_directory) {
    std::error_code ignored;
    std::filesystem::remove_all(*temporary_directory, ignored);
    temporary_directory.reset();
  }
  environment.clear();
  record.remove();  // last: the directory is gone
}

RunningTool::RunningTool(RunningTool&& other) noexcept
    : carriers_(std::exchange(other.carriers_, std::nullopt)),
      values_(std::move(other.values_)),
      marker_(std::move(other.marker_)),
      distro_(std::move(other.distro_)),
      pid_(std::exchange(other.pid_, -1)),
      reaped_(std::exchange(other.reaped_, true)),
      wait_status_(other.wait_status_),
      started_(other.started_),
      capture_(std::move(other.capture_)),
      readers_(std::move(other.readers_)),
      live_output_(other.live_output_),
      record_(std::move(other.record_)) {}

RunningTool& RunningTool::operator=(RunningTool&& other) noexcept {
  if (this != &other) {
    release();
    carriers_ = std::exchange(other.carriers_, std::nullopt);
    values_ = std::move(other.values_);
    marker_ = std::move(other.marker_);
    distro_ = std::move(other.distro_);
    pid_ = std::exchange(other.pid_, -1);
    reaped_ = std::exchange(other.reaped_, true);
    wait_status_ = other.wait_status_;
    started_ = other.started_;
    capture_ = std::move(other.capture_);
    readers_ = std::move(other.readers_);
    live_output_ = other.live_output_;
    record_ = std::move(other.record_);
  }
  return *this;
}

RunningTool::~RunningTool() { release(); }

void RunningTool::release() noexcept {
  if (capture_) capture_->request_stop();
  for (std::thread& reader : readers_) {
    if (reader.joinable()) reader.detach();
  }
  const bool live = pid_ > 0 && !reaped_;
  if (live) reap_in_background(pid_);
  pid_ = -1;
  reaped_ = true;
  values_.clear();
  carriers_.reset();
  capture_.reset();
  // A run dropped while its program may still run stays on record for the next start.
  if (live) {
    record_.keep();
  } else {
    record_.remove();
  }
}

// The steps that end runs, shared by polling and termination.
struct RunEnding {
  static void kill_tree(RunningTool& run) {
    // Once the leader is reaped its group id may belong to someone else.
    if (run.reaped_ && !run.distro_) return;
    kill_tool_process_tree(run.distro_, run.pid_, run.marker_);
  }

  static void kill_child(RunningTool& run) {
    if (!run.reaped_ && run.pid_ > 1) ::kill(run.pid_, SIGKILL);
  }

  // True once there is nothing left to wait for.
  static bool try_reap(RunningTool& run) {
    if (run.reaped_ || run.pid_ <= 0) return true;
    int status = 0;
    const pid_t r = ::waitpid(run.pid_, &status, WNOHANG);
    if (r == run.pid_) {
      run.reaped_ = true;
      run.wait_status_ = status;
      return true;
    }
    if (r < 0 && errno != EINTR) {
      run.reaped_ = true;  // not our child any more: nothing to reap
      return true;
    }
    return false;
  }

  static void reap_all(std::span<RunningTool* const> runs, MonoTime deadline) {
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
      bool all = true;
      for (RunningTool* run : runs) all = try_reap(*run) && all;
      if (all) return;
      if (now() >= deadline) break;
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(10));
    }
    // Stuck in the kernel: whoever waits next must not wait on it.
    for (RunningTool* run : runs) {
      if (run->reaped_) continue;
      reap_in_background(run->pid_);
      run->reaped_ = true;
    }
  }

  static int started_readers(const RunningTool& run) {
    return static_cast<int>(std::count_if(run.readers_.begin(), run.readers_.end(),
                                          [](const std::thread& t) { return t.joinable(); }));
  }

  // Gives the readers a bounded time to reach the end of their pipes, then stops those that
  // did not and gives them a bounded time more. Returns, per run, whether its readers had to
  // be stopped (its output may end inside something it was writing).
  static std::vector<bool> finish_readers(std::span<RunningTool* const> runs) {
    std::vector<bool> stopped(runs.size(), false);
    std::vector<bool> done(runs.size(), true);
    const MonoTime drain_deadline = now() + kOutputDrainWait;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      RunningTool& run = *runs[i];
      if (run.capture_) done[i] = run.capture_->wait_readers(started_readers(run), drain_deadline);
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
      if (done[i]) continue;
      stopped[i] = true;
      runs[i]->capture_->request_stop();
    }
    const MonoTime stop_deadline = now() + kReaderStopWait;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      if (done[i]) continue;
      RunningTool& run = *runs[i];
      done[i] = run.capture_->wait_readers(started_readers(run), stop_deadline);
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
      for (std::thread& reader : runs[i]->readers_) {
        if (!reader.joinable()) continue;
        if (done[i]) {
          reader.join();
        } else {
          reader.detach();
        }
      }
    }
    return stopped;
  }

  // `stop`: why the run was ended; none when its program exited by itself.
  static ToolRunResult finish(RunningTool& run, std::optional<std::int32_t> exit_code,
                              std::optional<RunStop> stop, OutputEnd end) {
    run.carriers_.reset();
    run.record_.remove();  // its group is gone, its child reaped, its directory removed
    std::optional<ZeroizingVector> output;
    if (run.capture_) output = run.capture_->snapshot();
    const ZeroizingVector empty;
    return build_tool_result(run, output ? *output : empty, exit_code, stop == RunStop::TimedOut,
                             end);
  }
};

std::expected<RunningTool, std::string> spawn_tool_child(ToolCommand command,
                                                         std::vector<SecretBytes> values,
                                                         std::optional<PreparedCarriers> carriers,
                                                         std::string marker,
                                                         std::optional<std::string> distribution) {
  // On every failure the values and the carriers go with this frame: wiped and released.
  const auto failed = [] { return std::unexpected(std::string(kCouldNotStartExecutable)); };
  auto capture = OutputCapture::create();
  if (!capture) return failed();
  auto out = make_pipe();
  auto err = make_pipe();
  if (!out || !err) return failed();

  std::string program_path;
  std::string exec_path;
  bool search = false;
  int keep_fd = -1;
  if (auto* path = std::get_if<std::string>(&command.program)) {
    program_path = *path;
    exec_path = *path;
    search = !path->empty() && path->find('/') == std::string::npos;
  } else {
    OpenedExecutable& exe = std::get<OpenedExecutable>(command.program);
    if (!exe.fd || !lift(exe.fd)) return failed();
    program_path = exe.path;
    // The descriptor's own file, whatever the path names by now.
    exec_path = "/proc/self/fd/" + std::to_string(exe.fd.get());
    // Inside a namespace bwrap execs it: the descriptor must reach bwrap.
    if (exe.interpreted || command.sandbox) keep_fd = exe.fd.get();
  }
  if (program_path.empty() || has_nul(program_path) ||
      std::any_of(command.args.begin(), command.args.end(), has_nul) ||
      (command.cwd && has_nul(*command.cwd))) {
    return failed();
  }
  std::vector<std::string> words;  // bwrap's, when the program runs inside a namespace
  if (command.sandbox) {
    std::string target = exec_path;
    if (search) {
      // Found here, in our PATH, as the search without a namespace would.
      target.clear();
      for (const std::string& candidate : search_candidates(exec_path)) {
        if (sandbox::can_exec(candidate)) {
          target = candidate;
          break;
        }
      }
      if (target.empty()) return failed();
      search = false;
    } else if (target.starts_with('/') && !sandbox::can_exec(target)) {
      return failed();  // bwrap would only say so in the run's output
    }
    // The child changes into `cwd` before bwrap starts, and bwrap keeps it (naming it in PWD).
    words = sandbox::sandbox_arguments(command.sandbox->program, command.sandbox->view);
    words.push_back(std::move(target));
    for (std::string& arg : command.args) words.push_back(std::move(arg));
    if (std::any_of(words.begin(), words.end(), has_nul)) return failed();
    exec_path = command.sandbox->program;
  }
  std::vector<char*> argv;
  if (command.sandbox) {
    for (std::string& word : words) argv.push_back(word.data());
  } else {
    argv.reserve(command.args.size() + 2);
    argv.push_back(program_path.data());
    for (std::string& arg : command.args) argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  auto env = EnvironmentBlock::build(command.base, command.environment);
  if (!env) return failed();

  const std::vector<std::string> paths =
      search ? search_candidates(exec_path) : std::vector<std::string>{exec_path};
  std::vector<const char*> candidates;
  for (const std::string& p : paths) candidates.push_back(p.c_str());
  ChildPlan plan;
  plan.out_fd = out->write.get();
  plan.err_fd = err->write.get();
  plan.keep_fd = keep_fd;
  plan.cwd = command.cwd ? command.cwd->c_str() : nullptr;
  plan.candidates = candidates.data();
  plan.candidate_count = candidates.size();
  plan.argv = argv.data();
  plan.envp = env->get();

  RunRecord record =
      carriers && carriers->record.active() ? std::move(carriers->record) : RunRecord::open();
  record.note_marker(marker);
  mark_descriptors_close_on_exec();
  // Read before the spawn: the child may run for a while before this thread is back.
  const MonoTime spawned_at = now();
  const std::optional<pid_t> started = start_child(plan);
  if (!started) return failed();
  const pid_t pid = *started;
  record.note_group(pid);

  RunningTool run;
  run.started_ = spawned_at;
  run.pid_ = pid;
  run.values_ = std::move(values);
  run.carriers_ = std::move(carriers);
  run.marker_ = std::move(marker);
  run.distro_ = std::move(distribution);
  run.capture_ = *capture;
  run.record_ = std::move(record);
  out->write.reset();
  err->write.reset();
  try {
    std::array<fs::UniqueFd*, 2> ends{&out->read, &err->read};
    for (std::size_t i = 0; i < ends.size(); ++i) {
      run.readers_[i] = std::thread([capture = run.capture_, fd = std::move(*ends[i])]() mutable {
        try {
          pump_child_output(std::move(fd), *capture);
        } catch (...) {
          // Out of memory while appending: the buffer is poisoned, what was captured stays.
        }
        capture->reader_finished();
      });
    }
  } catch (const std::system_error&) {
    // The child runs already: end it like any run, then report the failure.
    (void)terminate_tool_run(std::move(run), RunStop::Stopped);
    return failed();
  }
  return run;
}

std::optional<ToolRunResult> poll_tool_run(RunningTool& run) {
  if (run.reaped_ || run.pid_ <= 0) return std::nullopt;
  siginfo_t info{};
  // WNOWAIT: the exited child stays a zombie, holding its group id while the group is killed.
  if (::waitid(P_PID, static_cast<id_t>(run.pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return std::nullopt;
  }
  if (info.si_pid == 0) return std::nullopt;
  RunEnding::kill_tree(run);
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(run.pid_, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  run.reaped_ = true;
  if (r == run.pid_) run.wait_status_ = status;
  RunningTool* runs[] = {&run};
  const bool stopped = RunEnding::finish_readers(runs)[0];
  std::optional<std::int32_t> exit_code;
  if (run.wait_status_ && WIFEXITED(*run.wait_status_)) exit_code = WEXITSTATUS(*run.wait_status_);
  return RunEnding::finish(run, exit_code, std::nullopt,
                           stopped ? OutputEnd::Cut : OutputEnd::Complete);
}

ToolRunResult terminate_tool_run(RunningTool run, RunStop why) {
  std::vector<RunningTool> runs;
  runs.push_back(std::move(run));
  return std::move(terminate_tool_runs(std::move(runs), why).front());
}

std::vector<ToolRunResult> terminate_tool_runs(std::vector<RunningTool> runs, RunStop why) {
  std::vector<RunningTool*> ptrs;
  ptrs.reserve(runs.size());
  for (RunningTool& run : runs) ptrs.push_back(&run);
  for (RunningTool* run : ptrs) RunEnding::kill_tree(*run);
  for (RunningTool* run : ptrs) RunEnding::kill_child(*run);
  RunEnding::reap_all(ptrs, now() + kReapWait);
  (void)RunEnding::finish_readers(ptrs);
  std::vector<ToolRunResult> results;
  results.reserve(runs.size());
  // A killed run may have been cut inside a value it was writing.
  for (RunningTool* run : ptrs) {
    results.push_back(RunEnding::finish(*run, std::nullopt, why, OutputEnd::Cut));
  }
  return results;
}

ToolRunResult read_redacted_run_log(RunningTool& run) {
  std::optional<ZeroizingVector> output;
  if (run.capture_) output = run.capture_->snapshot();
  const ZeroizingVector empty;
  // The run is still writing: the snapshot may end inside a value.
  return build_tool_result(run, output ? *output : empty, std::nullopt, false, OutputEnd::Cut);
}

ToolRunResult build_tool_result(const RunningTool& run, std::span<const std::uint8_t> output,
                                std::optional<std::int32_t> exit_code, bool timed_out,
                                OutputEnd end) {
  const RunRedaction redaction{run.values_, run.started_,
                               run.capture_ != nullptr && run.capture_->truncated()};
  return build_tool_result(redaction, output, exit_code, timed_out, end, now());
}

void kill_tool_process_tree(const std::optional<std::string>& distribution, pid_t pid,
                            std::string_view marker) {
  if (!distribution) {
    // Never 0 or -1 here: those would reach our own group or every process we may signal.
    if (pid > 1) ::kill(-pid, SIGKILL);
    return;
  }
  // The marker goes into a shell script: only our own form of it is accepted.
  if (!is_run_marker(marker)) return;
  std::string script = "for d in /proc/[0-9]*; do grep -qz 'TMBL_RUN=";
  script += marker;
  script += "' \"$d/environ\" 2>/dev/null && kill -9 \"${d#/proc/}\" 2>/dev/null; done; true";
  run_helper({"wsl.exe", "-d", *distribution, "-e", "sh", "-c", script}, kKillHelperWait);
}

}  // namespace tamberlyn::relay::tool
