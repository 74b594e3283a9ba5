// The vocabularies that every broker reply and the page share: the status code of a reply, the
// reason of a refusal and the state of an approval request. Their wire form is the word as a
// JSON string; the numbering (declaration order) is fixed.
//
// Plain enumerations and pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tamberlyn::json {
class Writer;
}  // namespace tamberlyn::json

namespace tamberlyn::ai {

enum class BrokerStatusCode : std::uint8_t {
  Ok = 0,
  Accepted = 1,
  Locked = 2,
  Unavailable = 3,
  Expired = 4,
  Denied = 5,
  RateLimited = 6,
  InvalidRequest = 7,
  ApprovalRequired = 8,
};

enum class DenialReason : std::uint8_t {
  AccessDenied = 0,
  CredentialUnavailable = 1,
  RegistrationNotFound = 2,
  WrongVault = 3,
  CredentialMismatch = 4,
  SessionChanged = 5,
  ConnectionNotApproved = 6,
  ConnectionRequestDenied = 7,
};

// Denied and Expired are closed: such a request no longer leads to a grant.
enum class ApprovalStatus : std::uint8_t { Pending = 0, Denied = 1, Expired = 2 };

// The words in declaration order, for readers that index by position.
inline constexpr std::string_view kBrokerStatusCodeNames[] = {
    "OK",     "ACCEPTED",     "LOCKED",          "UNAVAILABLE",      "EXPIRED",
    "DENIED", "RATE_LIMITED", "INVALID_REQUEST", "APPROVAL_REQUIRED"};
inline constexpr std::string_view kDenialReasonNames[] = {
    "access_denied",           "credential_unavailable",
    "registration_not_found",  "wrong_vault",
    "credential_mismatch",     "session_changed",
    "connection_not_approved", "connection_request_denied"};
inline constexpr std::string_view kApprovalStatusNames[] = {"PENDING", "DENIED", "EXPIRED"};

std::string_view broker_status_code_name(BrokerStatusCode code) noexcept;
std::string_view denial_reason_name(DenialReason reason) noexcept;
std::string_view approval_status_name(ApprovalStatus status) noexcept;

// Exact, case-sensitive.
std::optional<BrokerStatusCode> broker_status_code_from_name(std::string_view name) noexcept;
std::optional<DenialReason> denial_reason_from_name(std::string_view name) noexcept;
std::optional<ApprovalStatus> approval_status_from_name(std::string_view name) noexcept;

// Member "code" with the code's word.
void write_json_status_code(json::Writer& out, BrokerStatusCode code);
// Member "reason" with the reason's word, or null when there is none.
void write_json_denial_reason(json::Writer& out, std::optional<DenialReason> reason);
// The bare word, as a value.
void write_approval_status(json::Writer& out, ApprovalStatus status);

}  // namespace tamberlyn::ai
