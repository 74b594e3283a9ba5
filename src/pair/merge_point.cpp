#include "pair/merge_point.h"

#include <string>

namespace tamberlyn::pair {

void record_peer_merge_point(vault::VaultDocument& document, std::string_view peer,
                             std::uint64_t at_ms) {
  for (vault::MergePoint& point : document.merge_points) {
    if (point.peer == peer) {
      point.at_ms = at_ms;
      return;
    }
  }
  vault::MergePoint point;
  point.peer = std::string(peer);
  point.at_ms = at_ms;
  document.merge_points.push_back(std::move(point));
}

}  // namespace tamberlyn::pair
