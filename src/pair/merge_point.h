// The merge point a device keeps for one pairing peer: when it last took the peer's changes or
// gave its vault to it, so that the next pairing of the two merges relative to that moment.
#pragma once

#include <cstdint>
#include <string_view>

#include "vault/model/document.h"

namespace tamberlyn::pair {

// The peer's point moves to `at_ms` (its settled list stays); a peer without one gets
// {peer, no settled items, at_ms} at the end of the list.
void record_peer_merge_point(vault::VaultDocument& document, std::string_view peer,
                             std::uint64_t at_ms);

}  // namespace tamberlyn::pair
