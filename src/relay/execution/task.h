// The execution task: what happens to an approved operation once its execute was accepted. A
// run claims its attempt, reads its bound values, checks that the program is byte for byte the
// one approved, launches it, watches it (every 500 ms; the lock epoch every 2 s; activity every
// 30 s; at most 24 h) and records its outcome where `result` finds it; a send performs its
// request. Also the vault-side steps the task shares with the dispatcher.
//
// Tasks run detached on the relay's runtime: the launch on its blocking pool, the watching on
// timers of its workers, so a waiting run holds no thread. Besides its ticks the wait wakes
// when the program exits, so its result is there at once and its duration is its own. Once
// all AI work was stopped no launch completes: one that raced the stop is ended and reaped.
// The session-run table and the run log are never held together with the vault mutex.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "broker/request.h"
#include "common/bytes.h"
#include "relay/execution/carriers.h"
#include "relay/execution/context.h"
#include "relay/execution/slots.h"
#include "relay/execution/vault_frame.h"
#include "vault/model/error.h"

namespace tamberlyn::relay::execution {

inline constexpr std::string_view kToolChangedMessage =
    "The executable or script changed after approval, so it was not run. Request again to "
    "obtain a new approval.";
inline constexpr std::string_view kToolChangedAudit = "ai-tool-changed";

// Session runs give their execution slot back once their program runs, so nothing else bounds
// them; each holds a process and two reader threads. Past this many at once a new one is
// refused RATE_LIMITED.
inline constexpr std::size_t kMaxSessionRuns = 16;

inline constexpr std::chrono::milliseconds kRunPollInterval{500};
inline constexpr std::uint64_t kEpochCheckPolls = 4;
inline constexpr std::uint64_t kActivityRefreshPolls = 60;
inline constexpr std::chrono::seconds kRunTimeLimit{86'400};

// Counts the session runs in progress, from acceptance to the task's end.
class SessionRunGate {
 public:
  // Held by one session run's task; leaving gives the place back. Move-only.
  class Ticket {
   public:
    Ticket(Ticket&& other) noexcept : gate_(std::move(other.gate_)) {}
    Ticket& operator=(Ticket&& other) noexcept {
      if (this != &other) {
        leave();
        gate_ = std::move(other.gate_);
      }
      return *this;
    }
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    ~Ticket() { leave(); }

   private:
    void leave() noexcept;
    friend class SessionRunGate;
    explicit Ticket(std::shared_ptr<std::atomic<std::size_t>> gate) noexcept
        : gate_(std::move(gate)) {}
    std::shared_ptr<std::atomic<std::size_t>> gate_;
  };

  explicit SessionRunGate(std::size_t limit = kMaxSessionRuns) : limit_(limit) {}
  // A ticket while fewer than the limit are held; none otherwise.
  [[nodiscard]] std::optional<Ticket> try_enter();
  [[nodiscard]] std::size_t held() const noexcept { return count_->load(); }

 private:
  std::size_t limit_;
  std::shared_ptr<std::atomic<std::size_t>> count_ = std::make_shared<std::atomic<std::size_t>>(0);
};

// The program and arguments of each launched run, for the run log of a stopped run: the
// session-run table holds the process, not what it was asked to run.
struct RunLabel {
  std::string program;
  std::vector<std::string> args;
};
using RunLabels = PoisonMutex<std::map<AttemptKey, RunLabel>>;

// What the dispatcher hands a task; the task owns it and releases it at its end.
struct ExecutionTaskInput {
  broker::ExecutionRequest request;  // an execute command
  Deadline deadline;
  Digest32 token_digest{};
  std::optional<ExecutionSlots::Permit> slot;
  std::optional<SessionRunGate::Ticket> session_ticket;
  std::shared_ptr<RunLabels> labels;  // may be null
  CarrierOptions carriers;
  // The run's wait looks at it on every tick and as soon as its program exits.
  std::chrono::milliseconds run_poll_interval = kRunPollInterval;
  std::function<void()> launched;  // tests: between the program's start and the run's filing
};

// Runs the task detached on the context's runtime; returns at once. Without a runtime the
// operation is recorded "ai-tool-not-run" (a run) or "ai-send-failed" (a send) at once.
void run_execution_task(const std::shared_ptr<RelayContext>& context, ExecutionTaskInput input);

// The caller holds the vault mutex: the access gate at the manager's monotonic now (the idle
// policy may lock), then, within 12 h of the unlock, the last-activity and AI-activity instants
// set to now.
[[nodiscard]] std::expected<void, vault::VaultError> refresh_activity_stamps(
    vault::VaultManager& manager);

// Audits the refusal of a changed program (agent, denied, the request id, "ai-tool-changed")
// and saves at once; errors are ignored.
void record_tool_changed(const VaultAccess& access, const Uuid& request_id);

}  // namespace tamberlyn::relay::execution
