// Two records of the broker's wire format that the vault fills for AI clients: an approved
// operation (AiOperationView) and an AI-enabled field (AgentFieldView), and the writer of the
// operation record, whose written length bounds a page of operations.
//
// Plain values; the writer is pure and thread-safe.
#pragma once

#include <optional>
#include <string>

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

// {"grant_id":...,"field_id":...,"name":...,"description":...,"record":...,"scope":{...}},
// compact, every member always written. Writing to memory cannot fail.
void write_operation_view(json::Writer& out, const AiOperationView& view);

}  // namespace tamberlyn::broker
