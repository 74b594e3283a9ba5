// The checks that a run's tool spec must pass before it is granted, queued or carried
// out (program and working directory, WSL distribution, arguments, environment names, extra
// bindings, carriers and their hosts), the checks of a send's HTTPS request (method, URL and
// its host, headers, body, total size), and the equality of grant scopes. The messages go back
// to the AI client as they stand, so they are fixed English sentences.
//
// Pure functions, thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ai/operation.h"
#include "vault/model/carrier_rows.h"
#include "vault/model/scopes.h"

namespace tamberlyn::ai {

inline constexpr std::size_t kMaxPathBytes = 4'096;
inline constexpr std::size_t kMaxDistroChars = 64;
inline constexpr std::size_t kMaxRunArgs = 64;
inline constexpr std::size_t kMaxRunArgBytes = 4'096;
inline constexpr std::size_t kMaxEnvNameChars = 64;
inline constexpr std::size_t kMaxExtraBindings = 64;
using vault::kMaxCarrierHosts;
inline constexpr std::size_t kMaxHostBytes = 253;
inline constexpr std::size_t kMinUrlBytes = 8;
inline constexpr std::size_t kMaxUrlBytes = 4'096;
inline constexpr std::size_t kMaxHeaders = 32;
inline constexpr std::size_t kMaxHeaderNameChars = 128;
inline constexpr std::size_t kMaxHeaderValueBytes = 8'192;
inline constexpr std::size_t kMaxBodyBytes = 24'576;
inline constexpr std::size_t kMaxSendTotalBytes = 28'672;

using vault::kSshAuthSockName;

inline constexpr std::string_view kPathsMessage =
    "Check the executable and working directory paths";
inline constexpr std::string_view kDistroMessage =
    "WSL execution requires a distribution name and an absolute Linux path";
inline constexpr std::string_view kArgsMessage =
    "Check the number and length of execution arguments";
inline constexpr std::string_view kEnvNameMessage =
    "Environment variable names may contain only uppercase letters, digits, and underscores";
inline constexpr std::string_view kTooManyBindingsMessage = "Too many items to inject in one run";
inline constexpr std::string_view kEnvNameOverlapMessage = "Environment variable names overlap";
// Each carrier's own rules and their messages are its row's (vault/model/carrier_rows.h).
using vault::kAgentCarrierMessage;
using vault::kHostsOnlyWithProxyMessage;
using vault::kProxyHostsMessage;
using vault::kSshAuthSockReservedMessage;

inline constexpr std::string_view kMethodMessage = "Check the HTTP method";
inline constexpr std::string_view kUrlMessage =
    "URL must be an absolute address starting with https";
inline constexpr std::string_view kUrlHostMessage = "Check the URL host";
inline constexpr std::string_view kHeaderCountMessage = "Check the number of headers";
inline constexpr std::string_view kHeaderMessage = "Check the header name and value";
inline constexpr std::string_view kBodyMessage =
    "Check the body size (control characters are not allowed; up to 24KiB)";
inline constexpr std::string_view kSendTotalMessage =
    "The request total (URL, headers, and body) is too large (up to 28KiB)";

// The first rule the run fails, or none. A granted ToolSpec is checked with no arguments; a
// run request passes its own. Texts that are not well-formed UTF-8 fail the rule they belong to.
[[nodiscard]] std::optional<std::string_view> validate_tool_spec(
    const vault::ToolSpec& spec, std::span<const std::string> args = {});

// 1 to 64 of "A"-"Z", "0"-"9", "_", not starting with a digit, and none of the reserved names
// that steer the program's loader, proxy or certificates.
[[nodiscard]] bool is_allowed_env_name(std::string_view name);

using vault::is_valid_carrier_host;

// The first rule the send request fails, or none: the method (GET, PUT, POST, HEAD, PATCH,
// DELETE, exactly), the URL (8 to 4,096 bytes, "https://", no control character or white
// space), its host, at most 32 headers (names 1 to 128 of letters, digits, "-", "_" and not a
// header the relay sets itself; values at most 8,192 bytes without NUL, CR or LF), the body (at
// most 24,576 bytes, no control character but tab, CR and LF) and the total of URL, headers and
// body (at most 28,672 bytes). Texts that are not well-formed UTF-8 fail their rule.
[[nodiscard]] std::optional<std::string_view> validate_send_request(const SendRequest& request);

// The lower-case host of an "https://" URL whose port, if written, is 443: no user
// information, trailing dots removed, a DNS name of two or more labels of "a"-"z", "0"-"9",
// "." and "-" of at most 253 bytes, never an IP literal. None otherwise.
[[nodiscard]] std::optional<std::string> https_url_host(std::string_view url);

// Equal kind and equal content, every member compared exactly (bindings position by position,
// host lists in order, no normalisation).
[[nodiscard]] bool operation_scopes_equal(const vault::OperationScope& a,
                                          const vault::OperationScope& b);
[[nodiscard]] bool operation_scopes_equal(const vault::ToolSpec& a, const vault::ToolSpec& b);

// Same length, and position by position the same field, name, carrier and hosts (in order).
[[nodiscard]] bool tool_bindings_equal(std::span<const vault::ToolBinding> a,
                                       std::span<const vault::ToolBinding> b);

// The same program, distribution, working directory, name, bindings, carrier and hosts; the
// publisher and the script digest are not compared, so a changed executable of one tool is
// told apart from another tool.
[[nodiscard]] bool same_tool_identity(const vault::ToolSpec& a, const vault::ToolSpec& b);

}  // namespace tamberlyn::ai
