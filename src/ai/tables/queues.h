// The relay's in-memory lists that the window reads: the approval queue (requests waiting for
// the user's decision, oldest first), the run log (the 32 most recent runs) and the connection
// request log (the most recent bridge request of each connection in the current lock epoch, at
// most 64). Each list has its own mutex; none is persisted, so each is empty after a start.
//
// Thread-safe. Lock order: the vault mutex, when held, is taken before any of these; two of
// them are never held together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "ai/approval_request.h"
#include "ai/connection_request.h"
#include "ai/run_log.h"
#include "ai/tables/request_table.h"
#include "common/poison_mutex.h"

namespace tamberlyn::relay {

inline constexpr std::size_t kMaxToolRunLogs = 32;
inline constexpr std::size_t kMaxConnectionRequests = 64;

using ApprovalQueue = PoisonMutex<std::vector<ai::ApprovalRequest>>;
using RunLogHistory = PoisonMutex<std::vector<ai::ToolRunLog>>;
using ConnectionRequestLog = PoisonMutex<std::vector<ai::ConnectionRequest>>;

// The relay's in-memory tables, owned together by the relay's context for the life of the
// process: the approval queue, the request table, the run log and the connection request log.
struct RelayQueues {
  ApprovalQueue approvals;
  RequestTable requests;
  RunLogHistory run_logs;
  ConnectionRequestLog connection_requests;
};

// Appends the entry, first removing the oldest while 32 or more are held. A poisoned history
// drops the entry.
void record_tool_run_log(RunLogHistory& history, ai::ToolRunLog entry);

// Copies of every entry, newest first; none when the history is poisoned.
[[nodiscard]] std::optional<std::vector<ai::ToolRunLog>> tool_run_logs_newest_first(
    RunLogHistory& history);

// Records the answer of one broker request made under `entry.lock_epoch` while the vault's
// lock epoch is `current_epoch`: entries of another epoch are removed; a request of an older
// epoch is not recorded; the connection's previous entry is removed; the oldest is removed
// while 64 or more remain; the entry is appended. A poisoned log records nothing.
void record_connection_request(ConnectionRequestLog& log, ai::ConnectionRequest entry,
                               std::uint64_t current_epoch);

// Copies of the entries of this lock epoch (none: of no epoch), newest first; none when the log
// is poisoned.
[[nodiscard]] std::optional<std::vector<ai::ConnectionRequest>> connection_requests_newest_first(
    ConnectionRequestLog& log, std::optional<std::uint64_t> lock_epoch);

}  // namespace tamberlyn::relay
