// The agent channel's two actions on the application side, and the record of a refused
// request. Both take the vault mutex for their whole work and, once it is released, run the
// lock clean-up when the vault's lock epoch moved meanwhile (the status query and the access
// check may apply the idle auto-lock).
#pragma once

#include <cstdint>
#include <string_view>

#include "app/broker_server/runtime.h"
#include "app/core/app_handle.h"
#include "broker/agent.h"

namespace tamberlyn::broker {

inline constexpr std::string_view kAgentRequestCategory = "agent-request";
inline constexpr std::string_view kAuditFailedResult = "audit-failed";

// The result word of a refusal with this code: 3 "expired", 4 "denied", 5 "rate-limited",
// 6 "invalid-request", any other "denied".
[[nodiscard]] std::string_view rejection_word(int code) noexcept;

// `status`: the vault status (the idle auto-lock applied), the session resynchronised with its
// lock epoch, LOCKED or (after renewing an expired session) OK. `list`: the AI-enabled fields,
// or LOCKED, INVALID_REQUEST or UNAVAILABLE by the vault error. UNAVAILABLE also when the
// application is gone or the vault mutex is poisoned. Called after the session check.
[[nodiscard]] AgentReceipt serve_agent_action(const commands::AppHandle& app,
                                              BrokerRuntime& runtime,
                                              const BrokerRequest& request);

// One refused request under "agent-request": an audit event (agent, denied) while the vault is
// unlocked, else a security-journal event; "audit-failed" in the journal when the audit event
// cannot be saved. Nothing when the vault mutex is poisoned.
void journal_broker_rejection(const commands::AppHandle& app, int code) noexcept;

}  // namespace tamberlyn::broker
