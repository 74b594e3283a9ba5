// The per-use part of an AI operation, as the relay receives it and the bridge sends it: the
// arguments of a run or the whole HTTPS request of a send, and their one canonical JSON form.
// The canonical bytes feed the one-shot grant MAC, so equal inputs must always give the same
// bytes: members always present, in a fixed order, no white space.
//
// Plain values and pure writers; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vault/model/scopes.h"

namespace tamberlyn::json {
class Writer;
}  // namespace tamberlyn::json

namespace tamberlyn::ai {

// One HTTPS request of a send, exactly as the AI client gave it (the value's placeholder
// included). Headers keep the client's order and spelling.
struct SendRequest {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // name, value
  std::optional<std::string> body;

  bool operator==(const SendRequest&) const = default;
};

// The arguments of a run.
struct RunInput {
  std::vector<std::string> args;
  bool session = false;

  bool operator==(const RunInput&) const = default;
};

// The request of a send.
struct SendInput {
  SendRequest request;

  bool operator==(const SendInput&) const = default;
};

// One operation's input: run or send.
struct OperationWireInput {
  std::variant<RunInput, SendInput> value;

  static OperationWireInput run(std::vector<std::string> args, bool session) {
    return OperationWireInput{RunInput{std::move(args), session}};
  }
  static OperationWireInput send(SendRequest request) {
    return OperationWireInput{SendInput{std::move(request)}};
  }

  bool is_run() const noexcept { return value.index() == 0; }
  bool is_send() const noexcept { return value.index() == 1; }
  // Require the matching variant.
  const RunInput& run_input() const { return std::get<RunInput>(value); }
  const SendInput& send_input() const { return std::get<SendInput>(value); }

  bool operator==(const OperationWireInput&) const = default;
};

// Whether the input is of the scope's kind: a run input for a run scope, a send input for a
// send scope.
bool operation_matches_scope_kind(const OperationWireInput& input,
                                  const vault::OperationScope& scope) noexcept;

// Every text of the input is well-formed UTF-8. Only such an input has a canonical form: the
// writer would replace invalid bytes, and two different inputs would then write the same bytes.
bool operation_texts_are_valid_utf8(const OperationWireInput& input) noexcept;

// The canonical object: {"operation":"run","args":[...],"session":b} or
// {"operation":"send","request":{...}}. Strings are escaped the standard way (", \, \b \t \n \f
// \r, other characters below U+0020 as \u00xx), everything else as raw UTF-8.
// The send request's object is {"method":...,"url":...,"headers":[[name,value],...],"body":text
// or null}.
void write_operation_wire_input(json::Writer& out, const OperationWireInput& input);

}  // namespace tamberlyn::ai
