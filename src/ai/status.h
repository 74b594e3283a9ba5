// The words the application answers a bridge with, and that the page shows beside each
// connection: the status code of a broker reply, the reason of a refusal, and the state of an
// approval request. One wire form for the broker's receipts and the page's lists: the code and
// the approval state as the upper-case word, the reason as the lower-case word (null when
// there is none), each a JSON string.
//
// Plain values and pure functions; thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tamberlyn::json {
class Writer;
}  // namespace tamberlyn::json

namespace tamberlyn::ai {

// How the bridge waits for the user's answer to APPROVAL_REQUIRED: the same request resent every
// 3 s, for up to 45 s after the first such reply (the last resend may start up to 3 s later).
inline constexpr std::chrono::seconds kApprovalResendInterval{3};
inline constexpr std::chrono::seconds kApprovalWait{45};

// The order is the wire numbering (0 to 8).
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

// The order is the wire numbering (0 to 9). KeychainUnavailable and KeychainLocked are the
// bridge's own: it could not reach the keychain that holds the connection's credential, or
// found it locked.
enum class DenialReason : std::uint8_t {
  AccessDenied = 0,
  CredentialUnavailable = 1,
  RegistrationNotFound = 2,
  WrongVault = 3,
  CredentialMismatch = 4,
  SessionChanged = 5,
  ConnectionNotApproved = 6,
  ConnectionRequestDenied = 7,
  KeychainUnavailable = 8,
  KeychainLocked = 9,
};

// The state of a queued approval request (0 to 2). A request is Pending while it is queued.
enum class ApprovalStatus : std::uint8_t { Pending = 0, Denied = 1, Expired = 2 };

// The words in declaration order, for readers that index by position.
inline constexpr std::string_view kBrokerStatusCodeNames[] = {
    "OK",     "ACCEPTED",     "LOCKED",          "UNAVAILABLE",      "EXPIRED",
    "DENIED", "RATE_LIMITED", "INVALID_REQUEST", "APPROVAL_REQUIRED"};
inline constexpr std::string_view kDenialReasonNames[] = {
    "access_denied",           "credential_unavailable",
    "registration_not_found",  "wrong_vault",
    "credential_mismatch",     "session_changed",
    "connection_not_approved", "connection_request_denied",
    "keychain_unavailable",    "keychain_locked"};
inline constexpr std::string_view kApprovalStatusNames[] = {"PENDING", "DENIED", "EXPIRED"};

// "OK", "ACCEPTED", ..., "APPROVAL_REQUIRED".
[[nodiscard]] std::string_view broker_status_code_word(BrokerStatusCode code) noexcept;
// "access_denied", ..., "keychain_locked".
[[nodiscard]] std::string_view denial_reason_word(DenialReason reason) noexcept;
// "PENDING", "DENIED", "EXPIRED".
[[nodiscard]] std::string_view approval_status_word(ApprovalStatus status) noexcept;

// The value of a word, compared exactly (case-sensitive); none for any other text.
[[nodiscard]] std::optional<BrokerStatusCode> broker_status_code_from_word(
    std::string_view word) noexcept;
[[nodiscard]] std::optional<DenialReason> denial_reason_from_word(std::string_view word) noexcept;
[[nodiscard]] std::optional<ApprovalStatus> approval_status_from_word(
    std::string_view word) noexcept;

// Member "code" with the code's word.
void write_json_status_code(json::Writer& out, BrokerStatusCode code);
// Member "reason" with the reason's word, or null.
void write_json_denial_reason(json::Writer& out, std::optional<DenialReason> reason);
// The bare word, as a value.
void write_approval_status(json::Writer& out, ApprovalStatus status);

}  // namespace tamberlyn::ai
