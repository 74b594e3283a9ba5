#include "ai/broker_codes.h"

#include <cstddef>
#include <span>

#include "common/json.h"

namespace tamberlyn::ai {

namespace {

template <class E>
std::optional<E> from_name(std::span<const std::string_view> names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<E>(i);
  }
  return std::nullopt;
}

}  // namespace

std::string_view broker_status_code_name(BrokerStatusCode code) noexcept {
  return kBrokerStatusCodeNames[static_cast<std::size_t>(code)];
}

std::string_view denial_reason_name(DenialReason reason) noexcept {
  return kDenialReasonNames[static_cast<std::size_t>(reason)];
}

std::string_view approval_status_name(ApprovalStatus status) noexcept {
  return kApprovalStatusNames[static_cast<std::size_t>(status)];
}

std::optional<BrokerStatusCode> broker_status_code_from_name(std::string_view name) noexcept {
  return from_name<BrokerStatusCode>(kBrokerStatusCodeNames, name);
}

std::optional<DenialReason> denial_reason_from_name(std::string_view name) noexcept {
  return from_name<DenialReason>(kDenialReasonNames, name);
}

std::optional<ApprovalStatus> approval_status_from_name(std::string_view name) noexcept {
  return from_name<ApprovalStatus>(kApprovalStatusNames, name);
}

void write_json_status_code(json::Writer& out, BrokerStatusCode code) {
  out.key("code");
  out.string(broker_status_code_name(code));
}

void write_json_denial_reason(json::Writer& out, std::optional<DenialReason> reason) {
  out.key("reason");
  if (reason) {
    out.string(denial_reason_name(*reason));
  } else {
    out.null();
  }
}

void write_approval_status(json::Writer& out, ApprovalStatus status) {
  out.string(approval_status_name(status));
}

}  // namespace tamberlyn::ai
