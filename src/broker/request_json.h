// Readers of the execution channel's request records from a parsed JSON value. Every record is
// an object (keys exact, each at most once, none undeclared, required members present) or an
// array of its members in declaration order with defaulted members left off the end. Tagged
// records name their variant by a member of the same object: `action` for a command (a word),
// `operation` for an execute input (a word or the variant's index number).
//
// Includes the generic JSON value (nlohmann); include from .cpp files only. Pure functions.
#pragma once

#include "broker/request.h"
#include "common/json.h"

namespace tamberlyn::broker {

[[nodiscard]] ReadResult<ExecutionRequest> read_execution_request(const json::Value& value);
[[nodiscard]] ReadResult<ExecutionCommand> read_execution_command(const json::Value& value);
[[nodiscard]] ReadResult<ToolRequest> read_tool_request(const json::Value& value);
[[nodiscard]] ReadResult<ai::SendRequest> read_send_request(const json::Value& value);
// A send input is validated on the way: one that breaks a send rule is wiped and refused with
// that rule's message.
[[nodiscard]] ReadResult<ai::OperationWireInput> read_operation_wire_input(
    const json::Value& value);

}  // namespace tamberlyn::broker
