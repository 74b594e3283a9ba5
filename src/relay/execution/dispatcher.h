// The relay's single entry for the broker: one decoded execution request in, one receipt out.
// It runs the checks every command shares (deadline, protocol, connection authorisation),
// routes the twelve commands to their handlers, answers connection_status and stop itself,
// turns an approved run or send into an execute and dispatches that again, and stamps the
// connection into the receipt and into the connection request log the window shows.
//
// Thread-safe: the broker calls it from several workers at once; every table it touches has its
// own lock (vault mutex first, as the context's lock order says). Never fails: every outcome is
// a receipt with a code, protocol 6 and the request's id.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "broker/receipt.h"
#include "broker/request.h"
#include "relay/execution/context.h"
#include "relay/execution/task.h"
#include "relay/execution/vault_frame.h"

namespace tamberlyn::relay::execution {

inline constexpr std::uint64_t kMaxResultWaitMs = 15'000;
inline constexpr std::chrono::milliseconds kResultPollInterval{250};

// Answers projects and project commands of an authorised connection in place of the relay's
// own project handling. Empty: the relay's own.
using ProjectRequestHandler =
    std::function<broker::ExecutionReceipt(const broker::ExecutionRequest& request,
                                           const Digest32& token_digest, const Deadline& deadline)>;

struct DispatcherOptions {
  ProjectRequestHandler projects;
  std::size_t max_session_runs = kMaxSessionRuns;
  // How runs receive their values (the run proxy's starter among them).
  CarrierOptions carriers;
  // The ticks of a run's wait (the lock epoch every 4th, activity every 60th) and the longest
  // sleep of a result's wait; either wait also ends as soon as what it waits for happens.
  std::chrono::milliseconds run_poll_interval = kRunPollInterval;
  std::chrono::milliseconds result_poll_interval = kResultPollInterval;
  // Tests: called on the launching thread once a run's program runs, before the run is filed.
  std::function<void()> launched;
  // The clocks of deadlines and of the connection request log's stamps.
  const MonotonicClock* monotonic_clock = &system_monotonic_clock();
  const WallClock* wall_clock = &system_wall_clock();
};

class RelayDispatcher {
 public:
  explicit RelayDispatcher(std::shared_ptr<RelayContext> context, DispatcherOptions options = {});

  [[nodiscard]] const std::shared_ptr<RelayContext>& context() const noexcept { return context_; }
  [[nodiscard]] const SessionRunGate& session_runs() const noexcept { return session_gate_; }

 private:
  friend broker::ExecutionReceipt dispatch_relay_request(RelayDispatcher& dispatcher,
                                                         broker::ExecutionRequest request,
                                                         const Deadline& deadline);

  // A routed request's receipt, and whether its connection was authorised on the way.
  struct Routed {
    broker::ExecutionReceipt receipt;
    bool authorised = false;
  };

  Routed route(broker::ExecutionRequest& request, const Deadline& deadline);
  broker::ExecutionReceipt route_authorised(broker::ExecutionRequest& request,
                                            const Digest32& digest, const Deadline& deadline);
  broker::ExecutionReceipt stop(const broker::ExecutionRequest& request, const Digest32& digest,
                                const Uuid& attempt_id);
  broker::ExecutionReceipt run_or_send(broker::ExecutionRequest& request, const Digest32& digest,
                                       const Deadline& deadline);
  broker::ExecutionReceipt execute(broker::ExecutionRequest& request, const Digest32& digest,
                                   const Deadline& deadline);
  broker::ExecutionReceipt result(const broker::ExecutionRequest& request, const Digest32& digest,
                                  const Deadline& deadline);
  broker::ExecutionReceipt query(const broker::ExecutionRequest& request, const Digest32& digest,
                                 const Deadline& deadline);
  void wait_for_result(const Uuid& connection_id, const Uuid& attempt_id, std::uint64_t wait_ms);
  void refresh_activity();
  void finish(const broker::ExecutionRequest& request, Routed& routed);
  [[nodiscard]] VaultAccess access() const;

  std::shared_ptr<RelayContext> context_;
  DispatcherOptions options_;
  SessionRunGate session_gate_;
  std::shared_ptr<RunLabels> labels_ = std::make_shared<RunLabels>();
};

// Consumes the request (its tokens are wiped as it goes).
[[nodiscard]] broker::ExecutionReceipt dispatch_relay_request(
    RelayDispatcher& dispatcher, broker::ExecutionRequest request,
    const Deadline& deadline = std::nullopt);

// The broker's handler: a shared callable owning the dispatcher, which calls it with no
// deadline. An empty context gives an empty handler (the broker then answers UNAVAILABLE).
[[nodiscard]] std::function<broker::ExecutionReceipt(broker::ExecutionRequest)>
make_relay_execution_handler(std::shared_ptr<RelayContext> context, DispatcherOptions options = {});

}  // namespace tamberlyn::relay::execution
