// Request and receipt lines of the execution channel come from other processes: any input must
// end in a record or a reader error, and an accepted record must write canonical text that
// reads back to the same record and writes the same text again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "broker/project_action_json.h"
#include "broker/receipt.h"
#include "broker/request.h"
#include "broker/request_json.h"
#include "common/json.h"

using namespace tamberlyn;

namespace {

std::string_view view(const SecretString& s) { return {s.data(), s.size()}; }

template <class T, class Write, class Read>
void check_round_trip(const T& record, Write write, Read read) {
  json::Writer first;
  write(first, record);
  const SecretString text = first.take();
  auto again = read(view(text));
  if (!again || !(*again == record)) std::abort();
  json::Writer second;
  write(second, *again);
  if (view(second.take()) != view(text)) std::abort();
}

template <class Read>
auto value_reader(Read read) {
  return [read](std::string_view text) -> decltype(read(std::declval<const json::Value&>())) {
    auto value = json::parse(text);
    if (!value) std::abort();
    return read(*value);
  };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  if (auto request = broker::parse_execution_request(line)) {
    check_round_trip(*request, broker::write_execution_request, broker::parse_execution_request);
  }
  if (auto receipt = broker::parse_execution_receipt(line)) {
    check_round_trip(*receipt, broker::write_execution_receipt, broker::parse_execution_receipt);
  }
  auto value = json::parse(line);
  if (!value) return 0;
  if (auto command = broker::read_execution_command(*value)) {
    check_round_trip(*command, broker::write_execution_command,
                     value_reader(broker::read_execution_command));
  }
  if (auto action = broker::read_project_action(*value)) {
    check_round_trip(*action, broker::write_project_action,
                     value_reader(broker::read_project_action));
  }
  if (auto tool = broker::read_tool_request(*value)) {
    check_round_trip(*tool, broker::write_tool_request_json,
                     value_reader(broker::read_tool_request));
  }
  return 0;
}
