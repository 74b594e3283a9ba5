#include "ai/tables/connections.h"

#include <algorithm>

namespace tamberlyn::relay {

bool find_bound_ai_connection(std::span<const vault::AiConnection> connections,
                              const Uuid& connection_id, std::string_view device_id,
                              const Uuid& vault_id) {
  return std::any_of(connections.begin(), connections.end(), [&](const vault::AiConnection& c) {
    return c.id == connection_id && c.device_id == device_id && c.vault_id == vault_id;
  });
}

std::vector<Uuid> collect_binding_field_ids(std::span<const vault::ToolBinding> bindings) {
  std::vector<Uuid> ids;
  ids.reserve(bindings.size());
  for (const vault::ToolBinding& binding : bindings) ids.push_back(binding.field_id);
  return ids;
}

}  // namespace tamberlyn::relay
