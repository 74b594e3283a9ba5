// Readers of the records inside broker replies, from a parsed JSON value; shared by the
// execution receipt and the agent channel's reply. Each reads an object (keys exact, each at
// most once, none undeclared, required members present, null only where a member may be null)
// or an array of its members in declaration order. Enumeration words are exact.
//
// Includes the generic JSON value (nlohmann); include from .cpp files only. Pure functions.
#pragma once

#include <vector>

#include "ai/status.h"
#include "broker/views.h"
#include "common/json.h"
#include "common/json_members.h"

namespace tamberlyn::broker {

[[nodiscard]] json::ReadResult<AiOperationView> read_operation_view(const json::Value& value);
[[nodiscard]] json::ReadResult<AgentFieldView> read_agent_field_view(const json::Value& value);
[[nodiscard]] json::ReadResult<SharedField> read_shared_field(const json::Value& value);
[[nodiscard]] json::ReadResult<SharedValue> read_shared_value(const json::Value& value);
[[nodiscard]] json::ReadResult<ToolResult> read_tool_result(const json::Value& value);
[[nodiscard]] json::ReadResult<SendResult> read_send_result(const json::Value& value);
[[nodiscard]] json::ReadResult<ConnectionInfo> read_connection_info(const json::Value& value);

// Lists: an array (null is refused).
[[nodiscard]] json::ReadResult<std::vector<AiOperationView>> read_operation_views(
    const json::Value& value);
[[nodiscard]] json::ReadResult<std::vector<AgentFieldView>> read_agent_field_views(
    const json::Value& value);
[[nodiscard]] json::ReadResult<std::vector<SharedField>> read_shared_fields(
    const json::Value& value);

// Optional records and words: null gives none (an absent member is the caller's none).
[[nodiscard]] json::ReadResult<std::optional<SharedValue>> read_optional_shared_value(
    const json::Value& value);
[[nodiscard]] json::ReadResult<std::optional<ToolResult>> read_optional_tool_result(
    const json::Value& value);
[[nodiscard]] json::ReadResult<std::optional<SendResult>> read_optional_send_result(
    const json::Value& value);
[[nodiscard]] json::ReadResult<std::optional<ConnectionInfo>> read_optional_connection_info(
    const json::Value& value);
[[nodiscard]] json::ReadResult<std::optional<ai::DenialReason>> read_optional_denial_reason(
    const json::Value& value);

// Exactly "text", "image" or "file".
[[nodiscard]] json::ReadResult<vault::FieldKind> read_field_kind(const json::Value& value);

}  // namespace tamberlyn::broker
