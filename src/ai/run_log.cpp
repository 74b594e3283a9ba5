#include "ai/run_log.h"

#include "common/json.h"
#include "common/record_codec.h"

namespace tamberlyn::ai {

namespace {

// Only written, for the page.
constexpr json::Member<ToolRunLog> kRunLogMembers[] = {
    json::field<&ToolRunLog::attempt_id>("attempt_id", json::uuid),
    json::field<&ToolRunLog::client_name>("client_name", json::text),
    json::field<&ToolRunLog::program>("program", json::text),
    json::field<&ToolRunLog::args>("args", json::text_list),
    json::field<&ToolRunLog::exit_code>("exit_code", json::nullable(json::i32)),
    json::field<&ToolRunLog::log>("log", json::text),
    json::field<&ToolRunLog::log_to_ai>("log_to_ai", json::boolean),
    json::field<&ToolRunLog::timed_out>("timed_out", json::boolean),
    json::field<&ToolRunLog::created_ms>("created_ms", json::u64)};
constexpr json::Record<ToolRunLog> kRunLogRecord{"struct ToolRunLog", kRunLogMembers};

}  // namespace

void write_tool_run_log_json(json::Writer& out, const ToolRunLog& entry) {
  json::write_record(out, entry, kRunLogRecord);
}

}  // namespace tamberlyn::ai
