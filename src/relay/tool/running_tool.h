// A program launched for an AI connection, from its spawn to its end: the child (leader of its
// own process group), its two output readers, its secret values (for redaction), the resources
// its value carriers left (temporary directory, run proxy) and its run marker.
//
// A run ends in one of three ways: `poll_tool_run` finds it exited, `terminate_tool_run` ends
// it, or it is dropped. Ending a run kills its process group, reaps the child, lets the readers
// finish (within a bound: a process that left the group may hold the pipes) and releases the
// carriers, in that order; then the result is built from what was captured. Every wait on the
// way is bounded.
//
// A RunningTool is owned by one table entry or task at a time; it is not thread-safe itself.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "common/bytes.h"
#include "common/sandbox.h"
#include "common/time.h"
#include "relay/tool/capture.h"
#include "relay/tool/identity.h"
#include "relay/tool/redaction.h"
#include "relay/tool/run_records.h"

namespace tamberlyn::relay::tool {

inline constexpr std::string_view kCouldNotStartExecutable = "Could not start the executable";

// After a run's process group is gone, how long its readers may take to reach the end of their
// pipes before they are told to stop; and how long stopped readers, or a killed child's reaping,
// may take before they are left to finish on their own.
inline constexpr std::chrono::milliseconds kOutputDrainWait{1000};
inline constexpr std::chrono::milliseconds kReaderStopWait{1000};
inline constexpr std::chrono::milliseconds kReapWait{2000};

// One environment variable for the child. The value may be secret.
struct EnvEntry {
  std::string name;
  SecretBytes value;
};

// Something a run's carriers started that must stop with the run (the run proxy). Stopping
// happens in the destructor.
class CarrierResource {
 public:
  virtual ~CarrierResource();
};

// What preparing a run's value carriers left behind. Released in this order: the run proxy
// (stopped), the temporary directory (removed with its contents), the environment entries
// (wiped).
class PreparedCarriers {
 public:
  PreparedCarriers() = default;
  PreparedCarriers(PreparedCarriers&& other) noexcept;
  PreparedCarriers& operator=(PreparedCarriers&& other) noexcept;
  PreparedCarriers(const PreparedCarriers&) = delete;
  PreparedCarriers& operator=(const PreparedCarriers&) = delete;
  ~PreparedCarriers() { release(); }

  void release() noexcept;

  std::vector<EnvEntry> environment;  // in insertion order
  std::optional<std::filesystem::path> temporary_directory;
  std::unique_ptr<CarrierResource> run_proxy;
  // Names the temporary directory for the next start, should this process die first; the run
  // takes it over when it starts.
  RunRecord record;
};

enum class BaseEnvironment {
  Inherit,  // the application's environment, then the command's entries
  Clear,    // the command's entries only
};

// A PID namespace of its own for the program (common/sandbox.h): `program` is bwrap.
struct ToolSandbox {
  std::string program;
  sandbox::SandboxView view;
};

// What to start. A program given as a path is started by that path (searched in PATH when it
// holds no '/'); an opened executable is started through its descriptor, so that what was
// hashed is what runs.
struct ToolCommand {
  std::variant<std::string, OpenedExecutable> program;
  std::vector<std::string> args;   // after argv[0], which is the program's path
  std::optional<std::string> cwd;  // none: the application's own
  BaseEnvironment base = BaseEnvironment::Inherit;
  std::vector<EnvEntry> environment;  // applied in order: a later entry of a name wins
  // Set: the program runs inside a namespace that bwrap, our child, makes; the whole namespace
  // ends with bwrap. A program given by name is looked for here, as without it; an opened
  // executable crosses into the namespace as its descriptor and runs as /proc/self/fd/N.
  std::optional<ToolSandbox> sandbox;
};

class RunningTool {
 public:
  RunningTool(RunningTool&& other) noexcept;
  RunningTool& operator=(RunningTool&& other) noexcept;
  RunningTool(const RunningTool&) = delete;
  RunningTool& operator=(const RunningTool&) = delete;
  // Dropping tells the readers to stop and leaves them to end, wipes the values and releases
  // the carriers. It does not kill the child; a child not yet reaped is reaped in the background
  // once it exits.
  ~RunningTool();

  // The child's process id, which is also its process group's id.
  [[nodiscard]] pid_t pid() const noexcept { return pid_; }
  [[nodiscard]] const std::string& run_marker() const noexcept { return marker_; }
  [[nodiscard]] const std::optional<std::string>& wsl_distribution() const noexcept {
    return distro_;
  }
  [[nodiscard]] MonoTime started() const noexcept { return started_; }
  [[nodiscard]] bool has_carriers() const noexcept { return carriers_.has_value(); }
  // While set, the result query answers with the run's live log.
  [[nodiscard]] bool live_output() const noexcept { return live_output_; }
  void set_live_output(bool live) noexcept { live_output_ = live; }

 private:
  RunningTool() = default;
  void release() noexcept;

  friend std::expected<RunningTool, std::string> spawn_tool_child(
      ToolCommand command, std::vector<SecretBytes> values,
      std::optional<PreparedCarriers> carriers, std::string marker,
      std::optional<std::string> distribution);
  friend struct RunEnding;
  friend std::optional<ToolRunResult> poll_tool_run(RunningTool& run);
  friend ToolRunResult read_redacted_run_log(RunningTool& run);
  friend ToolRunResult build_tool_result(const RunningTool& run,
                                         std::span<const std::uint8_t> output,
                                         std::optional<std::int32_t> exit_code, bool timed_out,
                                         OutputEnd end);

  std::optional<PreparedCarriers> carriers_;
  std::vector<SecretBytes> values_;
  std::string marker_;
  std::optional<std::string> distro_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::optional<int> wait_status_;  // once reaped
  MonoTime started_{};
  std::shared_ptr<OutputCapture> capture_;
  std::array<std::thread, 2> readers_;
  bool live_output_ = false;
  RunRecord record_;
};

// Starts the command: standard input from the null device, standard output and error into one
// capture, the child leading a new process group, every signal at its default disposition and
// none blocked, and killed (SIGKILL) should the launching thread or the application die first.
// The run is recorded (run_records.h) until it ends. Only the child's standard streams (and,
// for an interpreted opened executable or one started in a namespace, its descriptor) cross the
// exec; every descriptor of ours
// is close-on-exec. Fails with "Could not start the executable"; the values are then wiped and
// the carriers released.
[[nodiscard]] std::expected<RunningTool, std::string> spawn_tool_child(
    ToolCommand command, std::vector<SecretBytes> values, std::optional<PreparedCarriers> carriers,
    std::string marker, std::optional<std::string> distribution);

// Non-blocking: none while the child runs (the run is untouched). Once it has exited: its
// process group is killed, the child reaped, the readers finished and the carriers released;
// the result has the exit status of a normal exit (none after a signal) and timed_out false.
// The run is spent afterwards.
[[nodiscard]] std::optional<ToolRunResult> poll_tool_run(RunningTool& run);

// Why a run is ended before its program exits: its result says whether it timed out.
enum class RunStop { Stopped, TimedOut };

// Ends the run: process group and child killed, child reaped, readers finished, carriers
// released; the result has no exit code.
[[nodiscard]] ToolRunResult terminate_tool_run(RunningTool run, RunStop why);

// The same for several runs at once, within one set of bounds rather than one per run.
[[nodiscard]] std::vector<ToolRunResult> terminate_tool_runs(std::vector<RunningTool> runs,
                                                             RunStop why);

// The output so far as a result; the run keeps running. An empty output when the buffer is
// poisoned.
[[nodiscard]] ToolRunResult read_redacted_run_log(RunningTool& run);

// build_tool_result with the run's values, start instant and truncated flag, at the monotonic
// clock's now.
[[nodiscard]] ToolRunResult build_tool_result(const RunningTool& run,
                                              std::span<const std::uint8_t> output,
                                              std::optional<std::int32_t> exit_code, bool timed_out,
                                              OutputEnd end);

// Kills what is left of a run: without a distribution its whole process group (SIGKILL); with
// one, every process inside that distribution whose environment holds the marker (through
// wsl.exe, waited for within a bound). Failures are ignored. Call it only while the run's child
// is not yet reaped: until then its process id cannot name another group.
void kill_tool_process_tree(const std::optional<std::string>& distribution, pid_t pid,
                            std::string_view marker);

}  // namespace tamberlyn::relay::tool
