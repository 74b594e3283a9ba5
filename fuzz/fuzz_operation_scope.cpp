// Scope objects arrive from vault bodies and from AI clients: any input must end in a scope or
// a reader error, and a scope read back from its own writing must be the same scope.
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
  auto scope = vault::read_operation_scope(*value);
  if (!scope) return 0;
  json::Writer writer;
  vault::write_operation_scope_json(writer, *scope);
  const SecretString text = writer.take();
  auto again = json::parse(std::string_view(text.data(), text.size()));
  if (!again) std::abort();
  auto back = vault::read_operation_scope(*again);
  if (!back || !(*back == *scope)) std::abort();
  return 0;
}
