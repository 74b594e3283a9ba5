// A request for the user's approval: what an AI connection asked to do with which fields, as
// the relay queues it and the window shows it, with the rules that keep the queue current
// (600 s lifetime, one entry per identical request, 16 pending entries per connection) and the
// plan of an approval (the scope, the grants' one-time binding and their expiry).
//
// Plain values and pure functions over a queue the caller has locked; thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/messages.h"
#include "ai/operation.h"
#include "ai/status.h"
#include "common/time.h"
#include "common/uuid.h"
#include "vault/model/ai.h"
#include "vault/model/error.h"
#include "vault/model/scopes.h"

namespace tamberlyn::json {
class Writer;
}  // namespace tamberlyn::json

namespace tamberlyn::ai {

inline constexpr std::chrono::seconds kApprovalRequestLifetime{600};
inline constexpr std::size_t kMaxPendingApprovalsPerConnection = 16;
// A once-approval's grants live at most this long (and this long without a duration).
inline constexpr std::uint64_t kOnceApprovalMaxMs = 600'000;
// No approval reaches further ahead.
inline constexpr std::uint64_t kMaxApprovalDurationMs = 31'622'400'000;

// A further field bound into the run, as the card shows it.
struct ApprovalExtraField {
  Uuid field_id;
  std::string record;
  std::string field;
  std::string env_name;  // the variable or file name the value is delivered under
  vault::Carrier carrier = vault::Carrier::Env;
  std::vector<std::string> hosts;

  bool operator==(const ApprovalExtraField&) const = default;
};

// What the card shows of a send.
struct ApprovalSend {
  std::vector<std::string> hosts;  // where the value may be sent
  std::string method;
  std::string url;
  std::vector<std::string> value_headers;  // headers that receive the value
  bool value_in_body = false;
  bool value_in_url = false;
  // The request exactly as the AI sent it, placeholder included: the binding of a once-approval.
  // Never shown.
  std::optional<SendRequest> request;

  bool operator==(const ApprovalSend&) const = default;
};

// One queued request. Exactly one of `tool` and `send` is present in a well-formed request.
// The last four members never leave the process.
struct ApprovalRequest {
  Uuid id;  // version 4; the page resolves the request by it
  Uuid connection_id;
  std::string client_name;
  Uuid field_id;  // the primary field
  std::string record;
  std::string field;
  std::vector<ApprovalExtraField> extra_fields;  // at most 64
  std::optional<vault::ToolSpec> tool;
  std::vector<std::string> args;
  // Whether the run was asked as a session: with the arguments, what a once-approval binds.
  // Never shown.
  bool session = false;
  std::optional<ApprovalSend> send;
  bool script_changed = false;  // an executable approved before has changed since
  bool interpreter = false;     // the program runs code given in its arguments
  std::uint64_t created_ms = 0;
  ApprovalStatus status = ApprovalStatus::Pending;

  std::vector<vault::FieldRevision> field_revisions;  // primary first, then the extra fields
  MonoTime queued_at{};
  std::uint64_t lock_epoch = 0;
  bool claimed = false;  // a resolution is in progress

  bool operator==(const ApprovalRequest&) const = default;
};

// The scope the request asks for: run with its tool, or send to its hosts; none when it has
// neither (or both).
[[nodiscard]] std::optional<vault::OperationScope> approval_request_scope(
    const ApprovalRequest& request);

// The primary field, then each extra field, in order.
[[nodiscard]] std::vector<Uuid> approval_request_field_ids(const ApprovalRequest& request);

// Removes the entries queued `kApprovalRequestLifetime` or longer before `now`. An entry
// queued after `now` (its age cannot be told) stays. Keeps the order of the others.
void prune_expired_approval_requests(std::vector<ApprovalRequest>& queue, MonoTime now);

// The queued entry for the same request: the same connection, primary field, scope (equal
// tool, or the same host list), lock epoch and field revisions. Null when there is none.
[[nodiscard]] ApprovalRequest* find_identical_approval_request(std::vector<ApprovalRequest>& queue,
                                                               const ApprovalRequest& candidate);

// The entries of this connection that are still Pending.
[[nodiscard]] std::size_t count_pending_approval_requests(const std::vector<ApprovalRequest>& queue,
                                                          const Uuid& connection_id);

// Overwrites every text of the request with zeroes over its whole capacity and empties it.
void wipe_send_request(SendRequest& request) noexcept;

// A send input passes validate_send_request, else its message is returned and the request's
// texts are overwritten with zeroes. A run input passes as it is.
[[nodiscard]] std::optional<std::string_view> validate_send_input(OperationWireInput& input);

// What approving a request writes: one grant per field (the primary, then the extra fields),
// each with this scope and expiry and, for a once-approval, the same one-time binding.
struct ApprovalPlan {
  vault::OperationScope scope;
  std::vector<Uuid> field_ids;
  std::optional<OperationWireInput> binding;  // once: the arguments every grant is bound to
  std::optional<std::uint64_t> duration_ms;   // none: the grants never expire

  bool operator==(const ApprovalPlan&) const = default;
};

// The plan of an approval. A run binds {args of the request, session false}; a send binds the
// stored request when it is present and valid, and nothing otherwise. Once: the duration is
// `duration_ms` held to 1 to 600,000 ms (600,000 without one); otherwise exactly `duration_ms`,
// or none. Refused with kApprovalCorruptMessage when the request has neither a tool nor a send.
[[nodiscard]] std::expected<ApprovalPlan, std::string_view> plan_approval(
    const ApprovalRequest& request, bool once, std::optional<std::uint64_t> duration_ms);

// The expiry of grants of `duration_ms` made at `now_ms` (none without a duration), checked
// again against `later_ms`, a second reading of the clock: it must lie after it and at most
// 31,622,400,000 ms ahead. A duration of 0, above that bound or overflowing the clock is
// InvalidInput kApprovalExpiryMessage.
[[nodiscard]] std::expected<std::optional<std::uint64_t>, vault::VaultError> approval_expiry(
    std::optional<std::uint64_t> duration_ms, std::uint64_t now_ms, std::uint64_t later_ms);

// One request as the page lists it: id, connection_id, client_name, field_id, record, field,
// extra_fields, tool (or null), args, send (or null, without the stored request),
// script_changed, interpreter, created_ms, status; every member always, in this order.
void write_approval_request_json(json::Writer& out, const ApprovalRequest& request);

}  // namespace tamberlyn::ai
