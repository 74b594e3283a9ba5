// The records that broker replies carry inside them: an approved operation (AiOperationView),
// an AI-enabled field (AgentFieldView), a field whose value may be read (SharedField), one chunk
// of such a value (SharedValue), the state or result of a run (ToolResult) or of a send
// (SendResult), and the registration a reply concerns (ConnectionInfo). The vault fills the
// first two; the relay fills the others.
//
// Plain values; the writers are pure and thread-safe and write the members in their fixed
// order. The readers, over a parsed JSON value, are in views_json.h.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/uuid.h"
#include "vault/model/records.h"
#include "vault/model/scopes.h"

namespace tamberlyn::json {
class Writer;
}  // namespace tamberlyn::json

namespace tamberlyn::broker {

// One operation that an active grant allows.
struct AiOperationView {
  Uuid grant_id;
  Uuid field_id;
  std::string name;         // the field's label
  std::string description;  // the field's description
  std::string record;       // the label of the record holding the field
  vault::OperationScope scope;

  bool operator==(const AiOperationView&) const = default;
};

// One field with AI access on.
struct AgentFieldView {
  Uuid id;  // the field's handle
  std::string name;
  std::string description;
  vault::FieldKind kind = vault::FieldKind::Text;
  std::string record;
  std::optional<Uuid> record_id;

  bool operator==(const AgentFieldView&) const = default;
};

// One field whose value the user lets AI connections read.
struct SharedField {
  Uuid id;
  Uuid revision;  // a read of the value must name it
  std::string name;
  std::string record;
  vault::FieldKind kind = vault::FieldKind::Text;

  bool operator==(const SharedField&) const = default;
};

// One chunk of a shared field's value. `value` is the secret itself: it is overwritten with
// zeroes whenever a SharedValue (or any copy) is released.
struct SharedValue {
  Uuid field_id;
  Uuid revision;
  std::uint64_t offset = 0;
  std::optional<std::uint64_t> next_offset;  // none on the last chunk
  std::uint64_t total_bytes = 0;
  std::string encoding;  // "utf8" or "base64"
  std::optional<std::string> media_type;
  SecretString value;

  SharedValue() = default;
  SharedValue(const SharedValue&) = default;
  SharedValue(SharedValue&&) noexcept = default;
  SharedValue& operator=(const SharedValue&) = default;
  SharedValue& operator=(SharedValue&&) noexcept = default;
  ~SharedValue();

  bool operator==(const SharedValue&) const = default;
};

// The state or outcome of one run.
struct ToolResult {
  std::optional<std::int32_t> exit_code;
  std::string log;  // redacted, shortened when long
  bool truncated = false;
  bool timed_out = false;
  bool log_withheld = false;
  std::optional<std::string> withheld_reason;
  std::uint64_t duration_ms = 0;
  std::uint64_t log_bytes = 0;
  bool value_in_output = false;
  bool running = false;

  bool operator==(const ToolResult&) const = default;
};

// The outcome of one send.
struct SendResult {
  std::uint16_t status = 0;
  std::optional<std::string> content_type;
  std::string body;  // redacted and capped
  bool truncated = false;
  std::uint64_t duration_ms = 0;
  bool value_in_response = false;

  bool operator==(const SendResult&) const = default;
};

// Unknown: the sender could not establish the registration's state.
enum class ConnectionState : std::uint8_t { Approved = 0, Pending = 1, Unknown = 2, Denied = 3 };

inline constexpr std::string_view kConnectionStateNames[] = {"approved", "pending", "unknown",
                                                             "denied"};
std::string_view connection_state_name(ConnectionState state) noexcept;

struct ConnectionInfo {
  Uuid registration_id;
  ConnectionState state = ConnectionState::Unknown;

  bool operator==(const ConnectionInfo&) const = default;
};

// Each writer writes one object, every member the record always writes included. Writing to
// memory cannot fail.

// {"grant_id":...,"field_id":...,"name":...,"description":...,"record":...,"scope":{...}};
// its written length bounds a page of operations.
void write_operation_view(json::Writer& out, const AiOperationView& view);
void write_agent_field_view(json::Writer& out, const AgentFieldView& view);
void write_shared_field(json::Writer& out, const SharedField& field);
void write_shared_value(json::Writer& out, const SharedValue& value);
void write_tool_result(json::Writer& out, const ToolResult& result);
void write_send_result(json::Writer& out, const SendResult& result);

}  // namespace tamberlyn::broker
