#include "ai/status.h"

#include <array>
#include <cstddef>

#include "common/json.h"

namespace tamberlyn::ai {

namespace {

template <class Enum, std::size_t N>
std::optional<Enum> from_word(const std::string_view (&words)[N],
                              std::string_view word) noexcept {
  for (std::size_t i = 0; i < N; ++i) {
    if (words[i] == word) return static_cast<Enum>(i);
  }
  return std::nullopt;
}

}  // namespace

std::string_view broker_status_code_word(BrokerStatusCode code) noexcept {
  return kBrokerStatusCodeNames[static_cast<std::size_t>(code)];
}

std::string_view denial_reason_word(DenialReason reason) noexcept {
  return kDenialReasonNames[static_cast<std::size_t>(reason)];
}

std::string_view approval_status_word(ApprovalStatus status) noexcept {
  return kApprovalStatusNames[static_cast<std::size_t>(status)];
}

std::optional<BrokerStatusCode> broker_status_code_from_word(std::string_view word) noexcept {
  return from_word<BrokerStatusCode>(kBrokerStatusCodeNames, word);
}

std::optional<DenialReason> denial_reason_from_word(std::string_view word) noexcept {
  return from_word<DenialReason>(kDenialReasonNames, word);
}

std::optional<ApprovalStatus> approval_status_from_word(std::string_view word) noexcept {
  return from_word<ApprovalStatus>(kApprovalStatusNames, word);
}

void write_json_status_code(json::Writer& out, BrokerStatusCode code) {
  out.key("code");
  out.string(broker_status_code_word(code));
}

void write_json_denial_reason(json::Writer& out, std::optional<DenialReason> reason) {
  out.key("reason");
  if (reason) {
    out.string(denial_reason_word(*reason));
  } else {
    out.null();
  }
}

void write_approval_status(json::Writer& out, ApprovalStatus status) {
  out.string(approval_status_word(status));
}

}  // namespace tamberlyn::ai
