// The two gates between a broker request and any work. authorize_relay_connection runs for
// every request: the vault unlocked, the request of the current lock epoch, the connection
// registered here with the presented credential and approved by the user; it also answers
// connection_status in full. accept_execution_attempt runs for run and send before they are
// prepared: it ties each (connection, request id) to the exact input first seen with it and to
// the field revisions of that moment, so a bridge may resend while the user decides but never
// swap the input under a known request id.
//
// Lock order: the vault mutex, then the request table, then the attempt results; all released
// before the lock clean-up runs. Called on the broker's threads.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "ai/tables/request_table.h"
#include "broker/receipt.h"
#include "broker/request.h"
#include "relay/execution/context.h"
#include "relay/execution/prepare_run.h"
#include "relay/execution/vault_frame.h"

namespace tamberlyn::relay::execution {

inline constexpr std::size_t kMaxRequestRecords = 2'048;

// The connection may go on.
struct Authorised {};

using Authorisation = std::variant<ai::BrokerStatusCode, broker::ExecutionReceipt, Authorised>;

[[nodiscard]] Authorisation authorize_relay_connection(const VaultAccess& access,
                                                       const broker::ExecutionRequest& request,
                                                       const Digest32& token_digest);

// How the intake of a run or send went.
struct AttemptRefused {
  ai::BrokerStatusCode code;
};
struct AttemptDeniedByUser {};
struct AttemptAlreadyAccepted {};
struct AttemptProceed {
  std::vector<GroupItem> group_items;  // for a run of a group: its usable fields, in order
};
using AttemptOutcome =
    std::variant<AttemptRefused, AttemptDeniedByUser, AttemptAlreadyAccepted, AttemptProceed>;

// The tables the intake reads.
struct AttemptIntake {
  VaultAccess access;
  RequestTable& requests;
  AttemptResultTable& attempt_results;
};

[[nodiscard]] AttemptOutcome accept_execution_attempt(const AttemptIntake& intake,
                                                      const Deadline& deadline,
                                                      const broker::ExecutionRequest& request,
                                                      const Digest32& token_digest);

// The usable fields of the record `group`: AI access on, kind text, not bound to a service, in
// the record's order. DENIED when the vault is locked or a check fails.
[[nodiscard]] StatusOr<std::vector<GroupItem>> group_items_of(vault::VaultManager& manager,
                                                              const Uuid& group);

}  // namespace tamberlyn::relay::execution
