// The relay's approval table: requests waiting for the user's decision, kept under the table's
// own mutex. Lock order: the vault mutex, when needed, is always taken before this one.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "ai/broker_codes.h"
#include "common/uuid.h"
#include "vault/model/ai.h"

namespace tamberlyn::relay {

// The wire vocabulary lives with the other broker codes, below the relay, so the bridge can read
// it without linking the relay.
using ApprovalStatus = ai::ApprovalStatus;

// One request waiting for approval, keyed by its connection and its id.
struct ApprovalRequest {
  Uuid id;
  Uuid connection_id;
  std::uint64_t lock_epoch = 0;  // the vault's lock epoch when it was queued
  ApprovalStatus status = ApprovalStatus::Pending;
  // The revisions of the fields as they were shown to the user, when recorded.
  std::optional<std::vector<vault::FieldRevision>> field_revisions;

  bool operator==(const ApprovalRequest&) const = default;
};

// The table, in queue order. Thread-safe through lock().
class ApprovalTable {
 public:
  // Exclusive access to the entries while it lives.
  class Guard {
   public:
    std::vector<ApprovalRequest>& entries() noexcept { return *entries_; }
    // The entry with this connection and id, or null.
    ApprovalRequest* find(const Uuid& connection_id, const Uuid& id) noexcept;

   private:
    friend class ApprovalTable;
    Guard(std::unique_lock<std::mutex> lock, std::vector<ApprovalRequest>& entries) noexcept
        : lock_(std::move(lock)), entries_(&entries) {}
    std::unique_lock<std::mutex> lock_;
    std::vector<ApprovalRequest>* entries_;
  };

  // None when the mutex cannot be taken (the system refused it).
  [[nodiscard]] std::optional<Guard> lock() noexcept;

 private:
  std::mutex mutex_;
  std::vector<ApprovalRequest> entries_;
};

}  // namespace tamberlyn::relay
