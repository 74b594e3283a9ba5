// One finished run of a program for an AI connection, as the window's "recent runs" list shows
// it: who asked, what ran, how it ended and its redacted log.
//
// Plain value and a pure writer; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/uuid.h"

namespace tamberlyn::json {
class Writer;
}  // namespace tamberlyn::json

namespace tamberlyn::ai {

struct ToolRunLog {
  Uuid attempt_id;
  std::string client_name;  // empty when the connection could not be found
  std::string program;
  std::vector<std::string> args;
  std::optional<std::int32_t> exit_code;  // none: the run ended without one
  std::string log;                        // already redacted of every secret value
  bool log_to_ai = false;                 // false when the log was withheld from the AI client
  bool timed_out = false;
  std::uint64_t created_ms = 0;

  bool operator==(const ToolRunLog&) const = default;
};

// attempt_id, client_name, program, args, exit_code (or null), log, log_to_ai, timed_out,
// created_ms: every member always, in this order.
void write_tool_run_log_json(json::Writer& out, const ToolRunLog& entry);

}  // namespace tamberlyn::ai
