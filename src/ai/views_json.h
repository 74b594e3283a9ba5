// Readers of the records inside broker replies, from a parsed JSON value, and the declarations
// they and the writers come from; shared by the execution receipt and the agent channel's reply.
// Each reads an object (keys exact, each at most once, none undeclared, required members present,
// null only where a member may be null) or an array of its members in declaration order.
// Enumeration words are exact.
//
// Includes the generic JSON value (nlohmann); include from .cpp files only. Pure functions.
#pragma once

#include <vector>

#include "ai/status.h"
#include "ai/views.h"
#include "common/json.h"
#include "common/json_members.h"
#include "common/record_codec.h"

namespace tamberlyn::broker {

[[nodiscard]] json::ReadResult<AiOperationView> read_operation_view(const json::Value& value);
[[nodiscard]] json::ReadResult<AgentFieldView> read_agent_field_view(const json::Value& value);
[[nodiscard]] json::ReadResult<SharedField> read_shared_field(const json::Value& value);
[[nodiscard]] json::ReadResult<SharedValue> read_shared_value(const json::Value& value);
[[nodiscard]] json::ReadResult<ToolResult> read_tool_result(const json::Value& value);
[[nodiscard]] json::ReadResult<SendResult> read_send_result(const json::Value& value);
[[nodiscard]] json::ReadResult<ConnectionInfo> read_connection_info(const json::Value& value);

// The declarations the readers and writers come from, for the records that hold these.
extern const json::Record<AiOperationView> kOperationViewRecord;
extern const json::Record<AgentFieldView> kAgentFieldViewRecord;
extern const json::Record<SharedField> kSharedFieldRecord;
extern const json::Record<SharedValue> kSharedValueRecord;
extern const json::Record<ToolResult> kToolResultRecord;
extern const json::Record<SendResult> kSendResultRecord;
extern const json::Record<ConnectionInfo> kConnectionInfoRecord;

// Exactly "text", "image" or "file".
[[nodiscard]] json::ReadResult<vault::FieldKind> read_field_kind(const json::Value& value);

}  // namespace tamberlyn::broker
