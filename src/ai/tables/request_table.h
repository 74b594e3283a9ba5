// The relay's request table: one record per bridge request, keyed by its connection and request
// id, that remembers the request's lock epoch, the field revisions read for it and where it
// stands (new, waiting for an approval request, denied by the user, invalidated, accepted).
// A resent request finds its record; a denial in the window marks the records that wait for
// that approval request, so the next resend is answered as denied.
//
// Functions take the record list of a locked table. Lock order: the vault mutex, when held, is
// taken before the table's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/bytes.h"
#include "common/crypto.h"
#include "common/poison_mutex.h"
#include "common/time.h"
#include "common/uuid.h"
#include "vault/model/ai.h"

namespace tamberlyn::relay {

enum class RequestState : std::uint8_t {
  New = 0,
  AwaitingApproval = 1,
  Denied = 2,       // the user denied the approval request it waited for
  Invalidated = 3,  // its fields changed after it was shown to the user
  Accepted = 4,
};

struct RequestRecord {
  Uuid connection_id;
  Uuid request_id;
  std::uint64_t lock_epoch = 0;  // the vault's lock epoch when the record was made
  RequestState state = RequestState::New;
  std::optional<Uuid> approval_id;  // set with AwaitingApproval
  // The revisions of the request's fields when the record was made; none when reading failed.
  std::optional<std::vector<vault::FieldRevision>> field_revisions;
  // SHA-256 of the request's canonical command: a resend must carry the same input.
  Digest32 input_digest{};
  // When the bridge first and last asked while it waited for the approval request: its call
  // waits only while it keeps resending.
  MonoTime awaiting_since{};
  MonoTime last_asked{};

  bool operator==(const RequestRecord& o) const {
    return connection_id == o.connection_id && request_id == o.request_id &&
           lock_epoch == o.lock_epoch && state == o.state && approval_id == o.approval_id &&
           field_revisions == o.field_revisions && awaiting_since == o.awaiting_since &&
           last_asked == o.last_asked && crypto::constant_time_equal(input_digest, o.input_digest);
  }
};

using RequestTable = PoisonMutex<std::vector<RequestRecord>>;

// The record of this connection and request id, or null.
[[nodiscard]] RequestRecord* find_request_record(std::vector<RequestRecord>& records,
                                                 const Uuid& connection_id,
                                                 const Uuid& request_id) noexcept;

// Marks Denied every record of this connection and lock epoch that waits for `approval_id`.
// Returns how many.
std::size_t deny_requests_awaiting(std::vector<RequestRecord>& records, const Uuid& connection_id,
                                   std::uint64_t lock_epoch, const Uuid& approval_id) noexcept;

// How binding a request to a queued approval request went.
enum class BindOutcome : std::uint8_t {
  Bound,        // the record now waits for the approval request
  Missing,      // no record, or one of another lock epoch
  Denied,       // the user denied it
  Invalidated,  // its fields changed
  Accepted,     // accepted meanwhile
};

// Makes the record wait for `approval_id` unless it is missing, of another epoch, or already
// denied, invalidated or accepted (then it is left as it is), and notes `now` as its last ask
// (and as the start of its wait when it did not wait before).
[[nodiscard]] BindOutcome bind_approval_to_request(std::vector<RequestRecord>& records,
                                                   const Uuid& connection_id,
                                                   const Uuid& request_id, std::uint64_t lock_epoch,
                                                   const Uuid& approval_id, MonoTime now) noexcept;

// Whether a bridge call of this connection and lock epoch still waits for `approval_id` at
// `now`: one of its records waits for it, asked within two resend intervals, and its
// bridge will ask again, since its approval wait had not run out at that ask.
[[nodiscard]] bool call_awaits_approval(const std::vector<RequestRecord>& records,
                                        const Uuid& connection_id, std::uint64_t lock_epoch,
                                        const Uuid& approval_id, MonoTime now) noexcept;

}  // namespace tamberlyn::relay
