// The bodies of the eleven MCP tools: each checks what its reader could not (identifiers,
// carrier names, the run and send request rules), answers a failed check with its own refusal
// receipt without contacting the application, and otherwise sends its command through the
// BrokerCalls it is given. Every outcome is one receipt's JSON text. Each body lives with its
// tool's declaration and argument record in its family's file (tools_*.cpp).
//
// Bodies run on the server's pool for blocking work; they share nothing between calls. Their
// broker exchanges run on a pool of their own, so a cancelled call stops waiting at once.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ai/status.h"
#include "common/time.h"
#include "common/uuid.h"
#include "mcp/broker_calls.h"
#include "mcp/runtime.h"
#include "vault/model/scopes.h"

namespace tamberlyn::mcp {

struct ProjectArgs;
struct OperationsArgs;
struct SharedValueArgs;
struct FieldsArgs;
struct RunArgs;
struct SendArgs;
struct StopArgs;
struct ResultArgs;

// What a body gets besides its arguments.
struct ToolCallContext {
  std::optional<Uuid> connection_id;  // the one given with --connection
  std::shared_ptr<BrokerCalls> broker;
  CancelToken cancel;  // set when the client cancels the call or the session ends
  // Where the broker exchanges run; none: on the body's own thread.
  std::shared_ptr<Runtime> exchanges = {};
  // The deadlines of the approval and outcome waits.
  const MonotonicClock* clock = &system_monotonic_clock();
  // The pause between approval resends; false when the call was cancelled meanwhile. None:
  // cancel.sleep_for.
  std::function<bool(std::chrono::milliseconds)> sleep = {};
};

// Approval wait of the run and send tools: resends while APPROVAL_REQUIRED, as the relay expects
// it to when it tells the window whether a call still waits.
inline constexpr std::chrono::seconds kApprovalResendInterval = ai::kApprovalResendInterval;
inline constexpr std::chrono::seconds kApprovalWait = ai::kApprovalWait;

// One command through ctx.broker on the exchange pool, waited for while the call is not
// cancelled. A cancelled call or a lost exchange gives UNAVAILABLE under the caller's id (a fresh
// version 4 one without).
[[nodiscard]] broker::ExecutionReceipt call_broker_blocking(
    const ToolCallContext& ctx, const broker::ExecutionCommand& command,
    const std::optional<Uuid>& request_id = std::nullopt);

[[nodiscard]] std::string tamberlyn_projects(const ToolCallContext& ctx);
[[nodiscard]] std::string tamberlyn_project(const ProjectArgs& args, const ToolCallContext& ctx);
[[nodiscard]] std::string tamberlyn_shared_fields(const OperationsArgs& args,
                                                  const ToolCallContext& ctx);
[[nodiscard]] std::string tamberlyn_read_shared_field(const SharedValueArgs& args,
                                                      const ToolCallContext& ctx);
[[nodiscard]] std::string tamberlyn_status(const ToolCallContext& ctx);
[[nodiscard]] std::string tamberlyn_fields(const FieldsArgs& args, const ToolCallContext& ctx);
[[nodiscard]] std::string tamberlyn_operations(const OperationsArgs& args,
                                               const ToolCallContext& ctx);
[[nodiscard]] std::string tamberlyn_run(const RunArgs& args, const ToolCallContext& ctx);
[[nodiscard]] std::string tamberlyn_send(const SendArgs& args, const ToolCallContext& ctx);
[[nodiscard]] std::string tamberlyn_stop(const StopArgs& args, const ToolCallContext& ctx);
[[nodiscard]] std::string tamberlyn_result(const ResultArgs& args, const ToolCallContext& ctx);

// "env", "file", "proxy", "agent", exactly; absent is env; anything else is none.
[[nodiscard]] std::optional<vault::Carrier> parse_carrier_name(
    const std::optional<std::string>& name);

// A version 7 UUID of the RFC 4122 variant: what a run or send request id must be.
[[nodiscard]] bool is_time_ordered_request_id(const Uuid& id) noexcept;

}  // namespace tamberlyn::mcp
