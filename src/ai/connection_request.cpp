#include "ai/connection_request.h"

#include "common/json.h"
#include "common/json_members.h"

namespace tamberlyn::ai {

void write_connection_request_json(json::Writer& out, const ConnectionRequest& entry) {
  out.begin_object();
  json::write_json_uuid_field(out, "registration_id", entry.registration_id);
  json::write_json_uuid_field(out, "request_id", entry.request_id);
  json::write_json_u64_field(out, "last_request_ms", entry.last_request_ms);
  write_json_status_code(out, entry.code);
  write_json_denial_reason(out, entry.reason);
  out.end_object();
}

}  // namespace tamberlyn::ai
