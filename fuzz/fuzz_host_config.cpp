// The assistant hosts' configuration files are written by the hosts and by their users: any
// input must end in a configuration or a refusal. A Codex document the program rewrites must
// read back with every value as it was (the rewrite keeps values, not layout), and a Claude
// desktop configuration written pretty must read back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "ai_hosts/codex_toml.h"
#include "ai_hosts/host_json.h"
#include "common/bytes.h"
#include "common/json.h"
#include "common/uuid.h"

using namespace tamberlyn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const Uuid id = *Uuid::parse("0e4f9f5c-4a28-4c51-9a5c-5c9a0d4d1d7b");
  const std::filesystem::path bridge = "/home/u/.local/share/com.wendrop.tamberlyn/ai-bridge/x";

  if (auto document = ai_hosts::parse_codex_config(bytes)) {
    const SecretString text = ai_hosts::write_codex_config(*document);
    auto again = ai_hosts::parse_codex_config(as_bytes(std::string_view(text.data(), text.size())));
    if (!again || !ai_hosts::toml_equal(*again, *document)) std::abort();
  }

  auto value = json::parse(bytes);
  if (!value || !value->is_object()) return 0;
  const json::Value* servers = ai_hosts::json_member(*value, ai_hosts::kServersMember);
  if (servers != nullptr && !servers->is_object()) return 0;
  auto expected = ai_hosts::claude_code_server_entry(bridge, id);
  if (!expected) std::abort();
  auto own = ai_hosts::find_own_registrations(*value, *expected, id, "m");
  auto name = ai_hosts::choose_server_entry_name(*value, *expected, id, "m");
  if (own.has_value() != name.has_value()) std::abort();
  if (name && !ai_hosts::is_own_server_entry(*name, id)) std::abort();
  (void)ai_hosts::list_claude_code_registrations(*value, bridge);
  const SecretString pretty = ai_hosts::write_pretty_json(*value);
  auto reread = json::parse(std::string_view(pretty.data(), pretty.size()));
  if (!reread || !ai_hosts::json_equal(*reread, *value)) std::abort();
  return 0;
}
