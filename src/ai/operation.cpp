#include "ai/operation.h"

#include "common/json.h"
#include "common/unicode.h"

namespace tamberlyn::ai {

bool operation_matches_scope_kind(const OperationWireInput& input,
                                  const vault::OperationScope& scope) noexcept {
  return input.is_run() == scope.is_run();
}

bool operation_texts_are_valid_utf8(const OperationWireInput& input) noexcept {
  if (input.is_run()) {
    for (const std::string& arg : input.run_input().args) {
      if (!unicode::is_valid_utf8(arg)) return false;
    }
    return true;
  }
  const SendRequest& request = input.send_input().request;
  if (!unicode::is_valid_utf8(request.method) || !unicode::is_valid_utf8(request.url)) {
    return false;
  }
  for (const auto& [name, value] : request.headers) {
    if (!unicode::is_valid_utf8(name) || !unicode::is_valid_utf8(value)) return false;
  }
  return !request.body || unicode::is_valid_utf8(*request.body);
}

void write_operation_wire_input(json::Writer& out, const OperationWireInput& input) {
  out.begin_object();
  if (input.is_run()) {
    const RunInput& run = input.run_input();
    out.key("operation");
    out.string("run");
    out.key("args");
    out.begin_array();
    for (const std::string& arg : run.args) out.string(arg);
    out.end_array();
    out.key("session");
    out.boolean(run.session);
  } else {
    out.key("operation");
    out.string("send");
    write_send_request_json(out, input.send_input().request);
  }
  out.end_object();
}

void write_send_request_json(json::Writer& out, const SendRequest& request) {
  out.key("request");
  out.begin_object();
  out.key("method");
  out.string(request.method);
  out.key("url");
  out.string(request.url);
  out.key("headers");
  out.begin_array();
  for (const auto& [name, value] : request.headers) {
    out.begin_array();
    out.string(name);
    out.string(value);
    out.end_array();
  }
  out.end_array();
  out.key("body");
  if (request.body) {
    out.string(*request.body);
  } else {
    out.null();
  }
  out.end_object();
}

}  // namespace tamberlyn::ai
