// The request side of the execution channel (protocol 6): the envelope ExecutionRequest that a
// bridge sends for one AI connection, the ExecutionCommand it carries (tag `action`, twelve
// variants) and the run payload ToolRequest; their canonical writers, the line reader, and the
// digests the relay keys requests by.
//
// The command writer is the relay's canonical form: equal commands give equal bytes, members
// in a fixed order, defaults written or left out as each record fixes. Texts must be well-formed
// UTF-8, as every parsed record's are (the writer replaces invalid bytes, and two commands would
// then write the same text).
//
// Plain values and pure functions; thread-safe. The readers over a parsed JSON value are in
// request_json.h.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ai/operation.h"
#include "broker/project_action.h"
#include "common/bytes.h"
#include "common/json_members.h"
#include "common/uuid.h"
#include "vault/model/scopes.h"

namespace tamberlyn::json {
class Writer;
}  // namespace tamberlyn::json

namespace tamberlyn::broker {

inline constexpr std::uint32_t kExecutionProtocol = 6;

// A reader refusal; the text is for diagnosis only (or, for an execute input of a send that
// breaks a send rule, that rule's message).
using ReadError = json::ReadError;
template <class T>
using ReadResult = json::ReadResult<T>;

// What to run and how the primary value reaches the program.
struct ToolRequest {
  std::string program;
  std::vector<std::string> args;
  std::string cwd;
  std::string env_name;  // "TMBL_GROUP" for a run of a whole record
  std::vector<vault::ToolBinding> bindings;
  std::optional<std::string> distro;
  bool session = false;
  std::optional<Uuid> group;
  vault::Carrier carrier = vault::Carrier::Env;
  std::vector<std::string> hosts;

  bool operator==(const ToolRequest&) const = default;
};

struct ConnectionStatusCommand {
  bool request_approval = false;
  bool operator==(const ConnectionStatusCommand&) const = default;
};
struct ProjectsCommand {
  bool operator==(const ProjectsCommand&) const = default;
};
struct ProjectCommand {
  Uuid project_id;
  ProjectAction operation;
  bool operator==(const ProjectCommand&) const = default;
};
struct FieldsCommand {
  std::optional<Uuid> after;
  bool operator==(const FieldsCommand&) const = default;
};
struct SharedFieldsCommand {
  std::optional<Uuid> after;
  bool operator==(const SharedFieldsCommand&) const = default;
};
struct SharedValueCommand {
  Uuid field_id;
  Uuid revision;
  std::uint64_t offset = 0;
  bool operator==(const SharedValueCommand&) const = default;
};
struct OperationsCommand {
  std::optional<Uuid> after;  // a grant id
  bool operator==(const OperationsCommand&) const = default;
};
struct ExecuteCommand {
  Uuid grant_id;
  ai::OperationWireInput input;
  bool operator==(const ExecuteCommand&) const = default;
};
struct ResultCommand {
  Uuid attempt_id;
  std::uint64_t wait_ms = 0;
  bool operator==(const ResultCommand&) const = default;
};
struct RunCommand {
  Uuid field_id;
  ToolRequest tool;
  bool operator==(const RunCommand&) const = default;
};
struct SendCommand {
  Uuid field_id;
  ai::SendRequest request;
  bool operator==(const SendCommand&) const = default;
};
struct StopCommand {
  Uuid attempt_id;
  bool operator==(const StopCommand&) const = default;
};

enum class CommandKind : std::uint8_t {
  ConnectionStatus = 0,
  Projects = 1,
  Project = 2,
  Fields = 3,
  SharedFields = 4,
  SharedValue = 5,
  Operations = 6,
  Execute = 7,
  Result = 8,
  Run = 9,
  Send = 10,
  Stop = 11,
};

// The words of the tag `action`, in index order.
inline constexpr std::string_view kCommandNames[] = {
    "connection_status", "projects", "project", "fields", "shared_fields", "shared_value",
    "operations",        "execute",  "result",  "run",    "send",          "stop"};

// One command: the variant (its index is its CommandKind) and its members.
struct ExecutionCommand {
  std::variant<ConnectionStatusCommand, ProjectsCommand, ProjectCommand, FieldsCommand,
               SharedFieldsCommand, SharedValueCommand, OperationsCommand, ExecuteCommand,
               ResultCommand, RunCommand, SendCommand, StopCommand>
      value;

  CommandKind kind() const noexcept { return static_cast<CommandKind>(value.index()); }

  bool operator==(const ExecutionCommand&) const = default;
};

std::string_view command_name(CommandKind kind) noexcept;

// One request line. Its session token and connection token are secrets: both are overwritten
// with zeroes when the request (or any copy) is released.
struct ExecutionRequest {
  bool diagnostics = false;
  std::uint32_t protocol = kExecutionProtocol;
  Uuid request_id;
  Uuid connection_id;
  SecretString session_token;
  Key32 connection_token;
  std::uint64_t lock_epoch = 0;
  ExecutionCommand command;

  ExecutionRequest() = default;
  ExecutionRequest(const ExecutionRequest&) = default;
  ExecutionRequest(ExecutionRequest&&) noexcept = default;
  ExecutionRequest& operator=(const ExecutionRequest&) = default;
  ExecutionRequest& operator=(ExecutionRequest&&) noexcept = default;
  ~ExecutionRequest();

  // Every member; the tokens in constant time.
  bool operator==(const ExecutionRequest& other) const;
};

// The ToolRequest object: program, args, cwd, env_name, bindings, then distro when present,
// session, group when present, carrier unless env, hosts unless empty.
void write_tool_request_json(json::Writer& out, const ToolRequest& tool);

// The command as one compact object: "action" and the variant's members in their fixed order.
void write_execution_command(json::Writer& out, const ExecutionCommand& command);

// The request as one compact object, all eight members always written, in declaration order.
// The text holds both tokens: the caller wipes it (a SecretString buffer does so itself).
void write_execution_request(json::Writer& out, const ExecutionRequest& request);

// One request from a line without its newline: a JSON object (or array) and nothing after it
// but white space.
[[nodiscard]] ReadResult<ExecutionRequest> parse_execution_request(std::string_view line);

// SHA-256 of the 32-byte connection token, the digest every connection check compares.
[[nodiscard]] Digest32 connection_token_digest(const Key32& connection_token);

// SHA-256 of the command's canonical text (write_execution_command): the input digest that
// ties a request id to the exact command first seen with it.
[[nodiscard]] Digest32 execution_command_digest(const ExecutionCommand& command);

}  // namespace tamberlyn::broker
