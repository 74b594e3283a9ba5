// Preparing a run: its program and working directory resolved and the tool validated, the
// rules that tie fields to carriers and bindings, and what the approval card shows of it; also
// the environment names given to the items of a whole record (a group) and the recognition of
// script interpreters on the card. The grant itself is found or asked for by find_or_request_grant.
//
// Runs on the broker's threads; lock order as in approvals.h.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "broker/request.h"
#include "relay/execution/approvals.h"

namespace tamberlyn::relay::execution {

inline constexpr std::string_view kServiceBoundDetail =
    "This field is bound to an approved service and cannot use an environment variable or "
    "temporary file carrier. Use carrier=proxy, or use tamberlyn_send.";
inline constexpr std::string_view kRepeatedPrimaryDetail =
    "bindings must not repeat the primary field_id";
inline constexpr std::string_view kGroupCarrierDetail =
    "group cannot be used with carrier, hosts, or bindings (all items in the group are supplied "
    "as environment variables)";

// One usable field of a group's record.
struct GroupItem {
  Uuid field_id;
  std::string label;

  bool operator==(const GroupItem&) const = default;
};

// A variable name for an item labelled `label` that is not in `used` (and is then added):
// letters upper-cased, digits kept, anything else "_", "_" before a leading digit, at most 60
// bytes, "DATA_" before a reserved name, "_2", "_3", ... after a name already used.
[[nodiscard]] std::string env_name_for_item(std::set<std::string>& used, std::string_view label);

// The program's file name (after the last "/" or "\"), lower-cased, without ".exe" and then a
// trailing run of digits and dots, or as a whole, names a known interpreter.
[[nodiscard]] bool detect_script_interpreter(std::string_view program);

// The run rebuilt for its group's items (at least one): the first item is the primary field
// under its derived name, each further one an env binding under its own; the group cleared.
void inject_group_items(broker::RunCommand& run, std::span<const GroupItem> items);

// A grant id that covers the run, or the receipt that refuses it or asks for approval.
[[nodiscard]] GrantAnswer prepare_run_request(const GrantIntake& intake,
                                              const IntakeRequest& request,
                                              const Deadline& deadline,
                                              const broker::RunCommand& run);

}  // namespace tamberlyn::relay::execution
