// The send branch of an execution: one HTTPS request that an AI connection asked for, with the
// granted value put where it wrote "{{tmbl}}", sent by us to the grant's hosts only, and its
// response handed back with every form of the value masked. The caller (the execution task)
// supplies the claim of the value, the authorisation check and the outcome recording; this
// part needs no relay state of its own.
//
// execute_send blocks its thread for the whole exchange (at most the client's time-outs);
// everything else is pure. Thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ai/operation.h"
#include "ai/tables/dispatch_claim.h"
#include "ai/views.h"
#include "common/time.h"
#include "relay/proxy/address_policy.h"
#include "relay/proxy/upstream_client.h"

namespace tamberlyn::relay::execution {

inline constexpr std::string_view kSendPlaceholder = "{{tmbl}}";
inline constexpr std::string_view kSendUserAgent = "Tamberlyn";
inline constexpr std::size_t kMaxSendResponseBytes = 1'048'576;  // read from the wire
inline constexpr std::size_t kMaxSendResultBodyBytes = 262'144;  // handed back

enum class SendOutcome { Completed, Check, Failed };

inline constexpr std::string_view kSendCompletedWord = "ai-send-completed";
inline constexpr std::string_view kSendCheckWord = "ai-send-check";
inline constexpr std::string_view kSendFailedWord = "ai-send-failed";

// "ai-send-completed", "ai-send-check" or "ai-send-failed".
std::string_view send_outcome_word(SendOutcome outcome) noexcept;

struct SendExecution {
  SendOutcome outcome = SendOutcome::Failed;
  std::optional<broker::SendResult> result;  // only for Completed
  bool claimed = false;                      // the claim step was reached and succeeded

  std::string_view word() const noexcept { return send_outcome_word(outcome); }
};

// The host (lower-cased, ASCII letters only) equals an entry, or lies one or more labels
// below the domain of an entry made of "*." and that domain.
[[nodiscard]] bool host_in_allow_list(std::span<const std::string> hosts, std::string_view host);

// The request as it is sent: the value at every placeholder of the URL, the header values and
// the body; the URL checked to still name `host` on port 443; "User-Agent: Tamberlyn" first;
// headers whose value as written held the placeholder marked sensitive. None for an invalid
// method, URL or header value after insertion.
[[nodiscard]] std::optional<proxy::UpstreamRequest> build_send_request(
    const ai::SendRequest& request, std::span<const std::uint8_t> value, std::string_view host);

// Called once the host's addresses are known: the vault's copy of the granted value with the
// grant's scope, or none when the claim is refused (poisoned mutex, lock, changed attempt).
// The caller runs the lock clean-up of its own claim.
using ClaimSend = std::function<std::optional<DispatchClaim>()>;

// The ticker's question, every 100 ms while the request is in flight: may it go on?
enum class SendAuthorisation {
  Authorised,
  Busy,  // the vault mutex was held elsewhere: ask again at the next tick
  Lost   // locked, another epoch, idle time passed, or the attempt changed
};
using CheckSendAuthorisation = std::function<SendAuthorisation()>;

// What the send reaches the network with. The product passes the system resolver, the
// global address policy and the system trust store; nothing else selects them.
struct SendEnvironment {
  std::shared_ptr<const proxy::HostResolver> resolver = proxy::system_host_resolver();
  const proxy::AddressPolicy* policy = &proxy::global_address_policy();
  proxy::TrustStore trust = proxy::TrustStore::system();
  const MonotonicClock* clock = &system_monotonic_clock();
  std::chrono::milliseconds resolve_limit = proxy::kResolveTimeLimit;
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds total_timeout{60'000};
  std::chrono::milliseconds tick{100};
};

// The whole send: host, addresses, client, claim (not when `deadline` has passed), scope,
// request, exchange raced against the authorisation ticker, redacted result. The caller
// records the outcome.
[[nodiscard]] SendExecution execute_send(const ai::SendRequest& request,
                                         std::optional<MonoTime> deadline, const ClaimSend& claim,
                                         const CheckSendAuthorisation& authorised,
                                         const SendEnvironment& environment);

// The response as handed back: the content type (printable ASCII only) and the body decoded
// and redacted against the value, the body cut to 256 KiB at a character boundary.
// `cut_at_limit` says the body read stopped at the 1 MiB limit: the body's last bytes then go
// as those of a cut run output do, whatever they hold.
[[nodiscard]] broker::SendResult build_send_result(
    std::uint16_t status, const std::optional<std::string_view>& content_type,
    std::span<const std::uint8_t> body, bool cut_at_limit, std::span<const std::uint8_t> value,
    std::uint64_t duration_ms);

}  // namespace tamberlyn::relay::execution
