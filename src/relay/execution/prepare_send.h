// Preparing a send: the form of the HTTPS request, the placeholder that marks where the value
// goes, the service the request is addressed to (a grant covers that service's whole group of
// API hosts, or the one host of an unknown service), and what the approval card shows of it.
// The grant itself is found or asked for by find_or_request_grant.
//
// Runs on the broker's threads; lock order as in approvals.h.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/approval_request.h"
#include "ai/operation.h"
#include "relay/execution/approvals.h"

namespace tamberlyn::relay::execution {

inline constexpr std::string_view kValuePlaceholder = "{{tmbl}}";

// One service and the API hosts a grant for it covers, lower case, exact.
struct ServiceGroup {
  std::string_view service;
  std::span<const std::string_view> hosts;
};

// The 23 groups, in table order.
[[nodiscard]] std::span<const ServiceGroup> service_groups() noexcept;

// The hosts a send to `host` (lower case) is scoped to: the first group that holds it, in the
// group's order, or the host alone.
[[nodiscard]] std::vector<std::string> send_origin_hosts(std::string_view host);

// The names of the headers whose value holds the placeholder, in header order.
[[nodiscard]] std::vector<std::string> headers_with_placeholder(
    std::span<const std::pair<std::string, std::string>> headers);

// What the card shows: the method, the URL as "https://" + the lower-case host + the path from
// the first "/" after the authority (or "/"), the headers, body and URL that receive the value.
[[nodiscard]] ai::ApprovalSend describe_send(const ai::SendRequest& request, std::string_view host,
                                             std::vector<std::string> origin);

// A grant id that covers the send, or the receipt that refuses it or asks for approval.
[[nodiscard]] GrantAnswer prepare_send_request(const GrantIntake& intake,
                                               const IntakeRequest& request,
                                               const Deadline& deadline, const Uuid& field_id,
                                               const ai::SendRequest& send);

}  // namespace tamberlyn::relay::execution
