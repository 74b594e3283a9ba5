// Accepting an `execute` and answering `result`: whether an approved run or send may start,
// its entry in the attempt results table, and later whatever the execution task stored there,
// or the live log of a session run still going. All three run on the broker's listener thread.
//
// Lock order: the vault mutex, then the request table, then the attempt results, then the
// session-run table; released in reverse, the lock clean-up called after all are released.
// Vault error texts are dropped: only the status reaches the client.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>

#include "ai/operation.h"
#include "ai/status.h"
#include "broker/receipt.h"
#include "common/bytes.h"
#include "common/time.h"
#include "common/uuid.h"
#include "relay/execution/context.h"

namespace tamberlyn::relay::execution {

// What identifies one `execute`.
struct ExecuteRequest {
  std::optional<MonoTime> deadline;  // none: no deadline
  Uuid request_id;
  Uuid connection_id;
  std::uint64_t lock_epoch = 0;  // the request's
  Digest32 token_digest{};
  Uuid grant_id;
  const ai::OperationWireInput* operation = nullptr;  // required
};

// The first check of an `execute`: true when this request id was already accepted with the
// same grant and input (answer ACCEPTED, start nothing). UNAVAILABLE (poisoned vault), EXPIRED
// (deadline reached) or DENIED (stale epoch, failed approval check).
[[nodiscard]] std::expected<bool, ai::BrokerStatusCode> check_execute_command(
    vault::SharedVault& vault, const LockCleanup& lock_cleanup, const ExecuteRequest& request,
    const MonotonicClock& clock = system_monotonic_clock());

// Why an acceptance was refused.
struct DispatchRefusal {
  ai::BrokerStatusCode code = ai::BrokerStatusCode::Denied;
  bool user_denied = false;  // DENIED because the user denied the request in the window
  bool operator==(const DispatchRefusal&) const = default;
};

// The acceptance proper, for a caller that holds an execution slot: false when a new execution
// must be started (the attempt is recorded in the vault and in the attempt results, pending),
// true when it was accepted earlier. RATE_LIMITED when 2,048 live entries are held after
// pruning.
[[nodiscard]] std::expected<bool, DispatchRefusal> accept_operation_dispatch(
    RelayContext& context, const ExecuteRequest& request,
    const MonotonicClock& clock = system_monotonic_clock());

// Starts the execution task of an accepted `execute`; the task keeps the slot's permit until it
// ends (a session run gives it back once its program runs).
using StartExecutionTask = std::function<void(ExecutionSlots::Permit)>;

struct ExecuteAnswer {
  ai::BrokerStatusCode code = ai::BrokerStatusCode::Accepted;
  bool user_denied = false;  // DENIED because the user denied the request in the window
};

// An `execute` from its first check to its start: ACCEPTED at once when it was accepted before;
// otherwise one execution slot is taken without waiting (none free: RATE_LIMITED), the
// execution is accepted, and `start` receives the slot. Any refusal gives the slot back.
[[nodiscard]] ExecuteAnswer accept_execute(RelayContext& context, const ExecuteRequest& request,
                                           const StartExecutionTask& start,
                                           const MonotonicClock& clock = system_monotonic_clock());

// What identifies one `result`.
struct ResultRequest {
  std::optional<MonoTime> deadline;
  Uuid request_id;  // of the `result` request, echoed in the receipt
  Uuid connection_id;
  std::uint64_t lock_epoch = 0;
  Digest32 token_digest{};
  Uuid attempt_id;
};

// The receipt of a `result`: OK with the outcome (CHECK_REQUIRED for an unknown entry or a
// pending one past its deadline) and the stored result, or a session run's live log (running,
// withheld when a value is in it). UNAVAILABLE, EXPIRED or DENIED (the attempt does not check
// out, a stale epoch included).
[[nodiscard]] std::expected<broker::ExecutionReceipt, ai::BrokerStatusCode> read_attempt_result(
    RelayContext& context, const ResultRequest& request,
    const MonotonicClock& clock = system_monotonic_clock());

// Whether the entry is no longer pending or a live session run answers for it: the dispatcher
// stops waiting on `result` then. False while the tables cannot be locked.
[[nodiscard]] bool attempt_result_settled(RelayContext& context, const Uuid& connection_id,
                                          const Uuid& attempt_id);

}  // namespace tamberlyn::relay::execution
