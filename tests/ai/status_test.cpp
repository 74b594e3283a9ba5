// The wire words of broker status codes, denial reasons and approval states, in their
// numbering, and the members written with them.
#include "ai/status.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/json.h"

namespace tamberlyn::ai {
namespace {

TEST(StatusWords, NumberedInWireOrderAndReadBackExactly) {
  const std::vector<std::string> codes = {"OK",           "ACCEPTED",        "LOCKED",
                                          "UNAVAILABLE",  "EXPIRED",         "DENIED",
                                          "RATE_LIMITED", "INVALID_REQUEST", "APPROVAL_REQUIRED"};
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const auto code = static_cast<BrokerStatusCode>(i);
    EXPECT_EQ(broker_status_code_word(code), codes[i]);
    EXPECT_EQ(broker_status_code_from_word(codes[i]), code);
  }
  const std::vector<std::string> reasons = {"access_denied",           "credential_unavailable",
                                            "registration_not_found",  "wrong_vault",
                                            "credential_mismatch",     "session_changed",
                                            "connection_not_approved", "connection_request_denied",
                                            "keychain_unavailable",    "keychain_locked"};
  for (std::size_t i = 0; i < reasons.size(); ++i) {
    const auto reason = static_cast<DenialReason>(i);
    EXPECT_EQ(denial_reason_word(reason), reasons[i]);
    EXPECT_EQ(denial_reason_from_word(reasons[i]), reason);
  }
  const std::vector<std::string> states = {"PENDING", "DENIED", "EXPIRED"};
  for (std::size_t i = 0; i < states.size(); ++i) {
    EXPECT_EQ(approval_status_word(static_cast<ApprovalStatus>(i)), states[i]);
    EXPECT_EQ(approval_status_from_word(states[i]), static_cast<ApprovalStatus>(i));
  }
  for (std::string_view other : {"ok", "Denied", "ACCESS_DENIED", "", "PENDING "}) {
    EXPECT_EQ(broker_status_code_from_word(other), std::nullopt) << other;
    EXPECT_EQ(denial_reason_from_word(other), std::nullopt) << other;
    EXPECT_EQ(approval_status_from_word(other), std::nullopt) << other;
  }
}

TEST(StatusWords, MembersAsWritten) {
  SecretString out;
  json::Writer writer(out);
  writer.begin_array();
  writer.begin_object();
  write_json_status_code(writer, BrokerStatusCode::ApprovalRequired);
  write_json_denial_reason(writer, std::nullopt);
  writer.end_object();
  writer.begin_object();
  write_json_status_code(writer, BrokerStatusCode::Denied);
  write_json_denial_reason(writer, DenialReason::WrongVault);
  writer.end_object();
  write_approval_status(writer, ApprovalStatus::Expired);
  writer.end_array();
  EXPECT_EQ(
      std::string(out),
      R"([{"code":"APPROVAL_REQUIRED","reason":null},{"code":"DENIED","reason":"wrong_vault"},"EXPIRED"])");
}

}  // namespace
}  // namespace tamberlyn::ai
