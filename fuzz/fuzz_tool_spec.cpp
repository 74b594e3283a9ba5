// Tool specs, bindings and carriers arrive in run requests from AI clients: any input must end
// in a record or a reader error, and a record read back from its own writing must be the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "common/json.h"
#include "vault/model/scopes.h"
#include "vault/model/scopes_json.h"

using namespace tamberlyn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto value = json::parse(std::span<const std::uint8_t>(data, size));
  if (!value) return 0;
  (void)vault::read_tool_bindings_from_content(*value);
  (void)vault::read_carrier_from_content(*value);
  (void)vault::uuid_from_content(*value);
  auto tool = vault::read_tool_spec_from_content(*value);
  if (!tool) return 0;
  json::Writer writer;
  vault::write_tool_spec_json(writer, *tool);
  const SecretString text = writer.take();
  auto again = json::parse(std::string_view(text.data(), text.size()));
  if (!again) std::abort();
  auto back = vault::read_tool_spec_from_content(*again);
  if (!back || !(*back == *tool)) std::abort();
  return 0;
}
