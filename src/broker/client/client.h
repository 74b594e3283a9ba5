// The broker's client side, in the bridge processes and the command-line roles: it finds the
// runtime directory (the same one the application uses), reads and checks broker.json, and
// exchanges one request for one reply over broker.sock. It trusts nothing it reads: the
// directory and the file must be the user's own and private, the descriptor well formed,
// current and naming broker.sock in that directory, the server must run as the same user
// (checked before anything is written), and an execution reply must answer the request sent.
//
// No state between calls; every call is blocking and runs on the caller's thread. Buffers that
// held a token are wiped on every path.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "broker/agent.h"
#include "broker/client/messages.h"
#include "broker/descriptor.h"
#include "broker/platform/io_error.h"
#include "broker/receipt.h"
#include "broker/request.h"
#include "platform/data_dirs.h"

namespace tamberlyn::broker {

inline constexpr std::uint64_t kMaxDescriptorBytes = 16'384;
inline constexpr std::size_t kMaxEncodedRequestBytes = 65'535;
// Replies may be long (a send's body, a run's log, both JSON-escaped): far above the request cap.
inline constexpr std::size_t kMaxReplyBytes = 4'194'304;
inline constexpr std::chrono::seconds kExchangeTimeLimit{20};

inline constexpr std::string_view kRuntimeUnavailableText = "runtime unavailable";
inline constexpr std::string_view kUnsafeRuntimeDirectoryText = "unsafe runtime directory";
inline constexpr std::string_view kRuntimeDirectoryPermissionsText = "runtime directory permissions";
inline constexpr std::string_view kUnsafeRuntimeFileText = "unsafe runtime file";
inline constexpr std::string_view kRuntimeFilePermissionsText = "runtime file permissions";
inline constexpr std::string_view kRuntimeSizeText = "runtime size";
inline constexpr std::string_view kInvalidRuntimeText = "invalid runtime";
inline constexpr std::string_view kExpiredRuntimeText = "expired or invalid runtime";
inline constexpr std::string_view kEndpointOutsideRuntimeText = "endpoint outside runtime";
inline constexpr std::string_view kBrokerPeerText = "broker runs as another user";
inline constexpr std::string_view kRequestEncodingText = "request encoding";
inline constexpr std::string_view kRequestTooLargeText = "request too large";
inline constexpr std::string_view kInvalidReceiptText = "invalid receipt";

// `runtime` inside the application data directory; none without a home directory.
[[nodiscard]] std::optional<std::filesystem::path> find_runtime_dir(
    const platform::DirsEnvironment& env);
[[nodiscard]] std::optional<std::filesystem::path> find_runtime_dir();

// Byte-equal, or equal component by component (doubled or trailing separators do not matter).
// No file-system access.
[[nodiscard]] bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b);

// Reads and checks <runtime_dir>/broker.json at wall-clock `now_ms`; none for `runtime_dir`
// is "runtime unavailable". The endpoint must be a "filesystem" one naming broker.sock directly
// inside `runtime_dir`.
[[nodiscard]] std::expected<RuntimeDescriptor, IoError> load_runtime_descriptor(
    const std::optional<std::filesystem::path>& runtime_dir, std::uint64_t now_ms);
// The process's runtime directory and the system clock.
[[nodiscard]] std::expected<RuntimeDescriptor, IoError> load_runtime_descriptor();

struct ExchangeLimits {
  std::chrono::nanoseconds write_timeout = kExchangeTimeLimit;
  std::chrono::nanoseconds read_timeout = kExchangeTimeLimit;
  std::size_t max_reply_bytes = kMaxReplyBytes;
};

// One execution request, one checked receipt (any code: a refusal is an answer). The caller
// fills the request (protocol 6, the descriptor's token and epoch).
[[nodiscard]] std::expected<ExecutionReceipt, IoError> exchange_execution_request(
    const RuntimeDescriptor& descriptor, const ExecutionRequest& request,
    const ExchangeLimits& limits = {});

// One agent request; the reply is read to the end of the stream (4 MiB at most). Without a
// time-out the calls block; with one, writing and reading each end at it.
[[nodiscard]] std::expected<AgentReceipt, IoError> exchange_agent_request(
    const RuntimeDescriptor& descriptor, const BrokerRequest& request,
    std::optional<std::chrono::nanoseconds> timeout = std::nullopt);

}  // namespace tamberlyn::broker
