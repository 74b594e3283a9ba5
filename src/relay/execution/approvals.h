// Finding the grant that lets a connection carry out exactly this run or send on exactly these
// fields, creating the missing ones at once under automatic approval, or queuing one approval
// request for the user and answering APPROVAL_REQUIRED, so the bridge resends until the user
// has decided. Shared by the run and send preparations.
//
// The lookup half runs under the vault mutex the preparation holds; the decision half takes the
// vault mutex, the request table and the approval queue itself. Lock order: the vault mutex,
// then the request table; the queue is taken with the vault mutex released, and the request
// table may be taken inside it. The approval notification runs after the queue is released.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "ai/approval_request.h"
#include "ai/operation.h"
#include "ai/tables/queues.h"
#include "ai/tables/request_table.h"
#include "broker/receipt.h"
#include "common/bytes.h"
#include "common/time.h"
#include "common/uuid.h"
#include "relay/execution/vault_frame.h"
#include "vault/model/scopes.h"

namespace tamberlyn::relay::execution {

inline constexpr std::string_view kUserDeniedDetail =
    "The user denied this operation request. It was not executed. Do not retry automatically. "
    "Only if the user explicitly asks to try again, omit request_id to start a new approval "
    "request. The rejected request_id stays denied in this vault session.";

// The relay's tables that the intake of a run or send uses. The relay context owns them.
struct GrantIntake {
  VaultAccess access;
  RequestTable& requests;
  ApprovalQueue& approvals;
  // Called with no lock held with each newly queued request; may be empty.
  std::function<void(const ai::ApprovalRequest&)> notify_approval_requested;
  const WallClock& wall_clock = system_wall_clock();
};

// The request being prepared.
struct IntakeRequest {
  Uuid request_id;
  Uuid connection_id;
  std::uint64_t lock_epoch = 0;
  Digest32 token_digest{};
  // Its arguments: a one-shot grant covers only the ones it was approved for.
  ai::OperationWireInput operation;
};

// One field's grant, or none yet, with the names its approval card shows.
struct FieldGrant {
  Uuid field_id;
  std::optional<Uuid> grant_id;
  std::string client_name;
  std::string record;
  std::string field;
};

// What the decision needs from a preparation that found every field's standing.
struct GrantQuestion {
  vault::OperationScope scope;
  std::vector<FieldGrant> fields;               // the primary field first
  std::vector<vault::FieldRevision> revisions;  // as check_request_record read them
  // Every carrier is proxy or agent (a send counts as such): no test of service binding.
  bool values_hidden = false;
  // The card's details: extra_fields, tool, args, interpreter for a run; send for a send.
  ai::ApprovalRequest card;
};

// A grant id to go on with, or the finished answer.
using GrantAnswer = std::variant<Uuid, broker::ExecutionReceipt>;

// The fixed answer to a request the user denied.
[[nodiscard]] broker::ExecutionReceipt reply_operation_denied(const Uuid& request_id);

// The receipt of an error code: DENIED carries access_denied and its text.
[[nodiscard]] broker::ExecutionReceipt error_receipt(const Uuid& request_id,
                                                     ai::BrokerStatusCode code);

// Under the vault mutex: the request's record must be of its epoch, neither denied nor
// invalidated, and the fields unchanged since it was made (a change invalidates it). DENIED or
// UNAVAILABLE.
[[nodiscard]] StatusOr<std::vector<vault::FieldRevision>> check_request_record(
    vault::VaultManager& manager, RequestTable& requests, const IntakeRequest& request,
    std::span<const Uuid> field_ids);

// Under the vault mutex: the field's grant for the scope (or none) and the card's names.
// DENIED on any vault refusal.
[[nodiscard]] StatusOr<FieldGrant> look_up_field_grant(vault::VaultManager& manager,
                                                       const IntakeRequest& request,
                                                       const Uuid& field_id,
                                                       const vault::OperationScope& scope);

// With the vault mutex released: every field granted gives the primary's grant; otherwise
// automatic approval, otherwise the approval queue (one entry per identical request, at most 16
// pending per connection).
[[nodiscard]] GrantAnswer find_or_request_grant(const GrantIntake& intake,
                                                const IntakeRequest& request,
                                                GrantQuestion question);

// Automatic approval: none when it is off, else the primary field's grant (found or created
// for each field lacking one); DENIED or UNAVAILABLE when a check or a creation fails.
[[nodiscard]] StatusOr<std::optional<Uuid>> try_auto_approve(const GrantIntake& intake,
                                                             const IntakeRequest& request,
                                                             std::span<const Uuid> field_ids,
                                                             const vault::OperationScope& scope,
                                                             bool values_hidden);

// Whether the field has a send grant in any state: such a value may go only to its service.
// The vault's errors pass through.
[[nodiscard]] std::expected<bool, vault::VaultError> field_bound_to_service(
    vault::VaultManager& manager, const Uuid& field_id);

}  // namespace tamberlyn::relay::execution
