#include "ai/run_log.h"

#include "common/json.h"
#include "common/json_members.h"

namespace tamberlyn::ai {

void write_tool_run_log_json(json::Writer& out, const ToolRunLog& entry) {
  out.begin_object();
  json::write_json_uuid_field(out, "attempt_id", entry.attempt_id);
  json::write_json_string_field(out, "client_name", entry.client_name);
  json::write_json_string_field(out, "program", entry.program);
  json::write_json_string_list_field(out, "args", entry.args);
  out.key("exit_code");
  if (entry.exit_code) {
    out.i64(*entry.exit_code);
  } else {
    out.null();
  }
  json::write_json_string_field(out, "log", entry.log);
  json::write_json_bool_field(out, "log_to_ai", entry.log_to_ai);
  json::write_json_bool_field(out, "timed_out", entry.timed_out);
  json::write_json_u64_field(out, "created_ms", entry.created_ms);
  out.end_object();
}

}  // namespace tamberlyn::ai
