// The arguments of a page command come from the web view: any call must be read or refused with
// an argument error, and every argument the reader accepted must then be readable as the type
// its command declares (a mismatch aborts).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "app/core/args.h"
#include "app/core/dispatch.h"
#include "common/json.h"

using namespace tamberlyn;
using namespace tamberlyn::commands;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto table = command_table();
  const CommandSpec& spec = table[data[0] % table.size()];
  auto value = json::parse(std::span<const std::uint8_t>(data + 1, size - 1));
  if (!value) return 0;
  auto args = read_command_args(spec.name, spec.args, std::move(*value));
  if (!args) {
    if (args.error().empty()) std::abort();
    return 0;
  }
  for (const ArgSpec& arg : spec.args) {
    const bool required = arg.presence == ArgPresence::Required;
    switch (arg.type) {
      case ArgType::Bool:
        if (required)
          (void)args->boolean(arg.key);
        else
          (void)args->optional_boolean(arg.key);
        break;
      case ArgType::U64:
        if (required)
          (void)args->u64(arg.key);
        else
          (void)args->optional_u64(arg.key);
        break;
      case ArgType::Text:
        if (required)
          (void)args->text(arg.key);
        else
          (void)args->optional_text(arg.key);
        break;
      case ArgType::Secret:
        if (required)
          (void)args->take_secret(arg.key);
        else
          (void)args->take_optional_secret(arg.key);
        break;
      case ArgType::Uuid:
        if (required)
          (void)args->uuid(arg.key);
        else
          (void)args->optional_uuid(arg.key);
        break;
      case ArgType::UuidList:
        (void)args->uuid_list(arg.key);
        break;
      case ArgType::TextList:
        (void)args->text_list(arg.key);
        break;
      case ArgType::Array:
      case ArgType::Json:
        (void)args->json(arg.key);
        break;
    }
  }
  return 0;
}
