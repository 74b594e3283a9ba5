#include "relay/approvals.h"

#include <system_error>

namespace tamberlyn::relay {

ApprovalRequest* ApprovalTable::Guard::find(const Uuid& connection_id, const Uuid& id) noexcept {
  for (ApprovalRequest& entry : *entries_) {
    if (entry.connection_id == connection_id && entry.id == id) return &entry;
  }
  return nullptr;
}

std::optional<ApprovalTable::Guard> ApprovalTable::lock() noexcept {
  try {
    std::unique_lock<std::mutex> lock(mutex_);
    return Guard(std::move(lock), entries_);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

}  // namespace tamberlyn::relay
