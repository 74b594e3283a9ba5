// How the relay ties a request to a registered AI connection and to the fields of a run: the
// binding of a connection to this device and vault, and the fields bound into a run.
//
// Pure functions over lists the caller reads under the vault mutex.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "common/uuid.h"
#include "vault/model/ai.h"
#include "vault/model/scopes.h"

namespace tamberlyn::relay {

// Some connection, scanned in order, has this id, this device and this vault. The user's
// decision on the connection is not looked at.
[[nodiscard]] bool find_bound_ai_connection(std::span<const vault::AiConnection> connections,
                                            const Uuid& connection_id, std::string_view device_id,
                                            const Uuid& vault_id);

// The field of each binding, in order.
[[nodiscard]] std::vector<Uuid> collect_binding_field_ids(
    std::span<const vault::ToolBinding> bindings);

}  // namespace tamberlyn::relay
