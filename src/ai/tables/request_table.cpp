#include "ai/tables/request_table.h"

#include "ai/status.h"

namespace tamberlyn::relay {

RequestRecord* find_request_record(std::vector<RequestRecord>& records, const Uuid& connection_id,
                                   const Uuid& request_id) noexcept {
  for (RequestRecord& record : records) {
    if (record.connection_id == connection_id && record.request_id == request_id) return &record;
  }
  return nullptr;
}

std::size_t deny_requests_awaiting(std::vector<RequestRecord>& records, const Uuid& connection_id,
                                   std::uint64_t lock_epoch, const Uuid& approval_id) noexcept {
  std::size_t denied = 0;
  for (RequestRecord& record : records) {
    if (record.connection_id == connection_id && record.lock_epoch == lock_epoch &&
        record.state == RequestState::AwaitingApproval && record.approval_id == approval_id) {
      record.state = RequestState::Denied;
      ++denied;
    }
  }
  return denied;
}

BindOutcome bind_approval_to_request(std::vector<RequestRecord>& records, const Uuid& connection_id,
                                     const Uuid& request_id, std::uint64_t lock_epoch,
                                     const Uuid& approval_id, MonoTime now) noexcept {
  RequestRecord* record = find_request_record(records, connection_id, request_id);
  if (record == nullptr || record->lock_epoch != lock_epoch) return BindOutcome::Missing;
  switch (record->state) {
    case RequestState::Denied:
      return BindOutcome::Denied;
    case RequestState::Invalidated:
      return BindOutcome::Invalidated;
    case RequestState::Accepted:
      return BindOutcome::Accepted;
    case RequestState::New:
    case RequestState::AwaitingApproval:
      break;
  }
  if (record->state != RequestState::AwaitingApproval || record->approval_id != approval_id) {
    record->awaiting_since = now;
  }
  record->state = RequestState::AwaitingApproval;
  record->approval_id = approval_id;
  record->last_asked = now;
  return BindOutcome::Bound;
}

bool call_awaits_approval(const std::vector<RequestRecord>& records, const Uuid& connection_id,
                          std::uint64_t lock_epoch, const Uuid& approval_id,
                          MonoTime now) noexcept {
  // A resend reaches the relay a little after the bridge's pause: the exchange and a loaded
  // machine take their time.
  constexpr auto slack = std::chrono::seconds(3);
  for (const RequestRecord& record : records) {
    if (record.connection_id != connection_id || record.lock_epoch != lock_epoch ||
        record.state != RequestState::AwaitingApproval || record.approval_id != approval_id) {
      continue;
    }
    if (record.last_asked < record.awaiting_since) continue;
    // An ask stamped after `now` (another reading of the clock) has just come.
    if (now > record.last_asked && now - record.last_asked > ai::kApprovalResendInterval + slack) {
      continue;
    }
    if (record.last_asked - record.awaiting_since >= ai::kApprovalWait) continue;
    return true;
  }
  return false;
}

}  // namespace tamberlyn::relay
