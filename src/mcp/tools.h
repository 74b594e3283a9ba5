// The bodies of the eleven MCP tools: each checks what its reader could not (identifiers,
// carrier names, the run and send request rules), answers a failed check with its own refusal
// receipt without contacting the application, and otherwise sends its command through the
// BrokerCalls it is given. Every outcome is one receipt's JSON text.
//
// Bodies run on the server's pool for blocking work; they share nothing between calls.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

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
  // The process environment as the run tool reads it; none for an unset variable.
  std::function<std::optional<std::string>(const char* name)> getenv;
};

// The process environment.
[[nodiscard]] std::optional<std::string> process_getenv(const char* name);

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

// TAMBERLYN_WSL_DISTRO's value when it is set (`tamberlyn_distro`), else WSL_DISTRO_NAME's.
[[nodiscard]] std::optional<std::string> read_wsl_distro_name(
    const std::optional<std::string>& tamberlyn_distro, const ToolCallContext& ctx);

// A version 7 UUID of the RFC 4122 variant: what a run or send request id must be.
[[nodiscard]] bool is_time_ordered_request_id(const Uuid& id) noexcept;

}  // namespace tamberlyn::mcp
