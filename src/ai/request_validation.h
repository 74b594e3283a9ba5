// The checks that a run's tool spec must pass before it is granted, queued or carried
// out (program and working directory, WSL distribution, arguments, environment names, extra
// bindings, carriers and their hosts), and the equality of grant scopes. The messages go back
// to the AI client as they stand, so they are fixed English sentences.
//
// Pure functions, thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vault/model/scopes.h"

namespace tamberlyn::ai {

inline constexpr std::size_t kMaxPathBytes = 4'096;
inline constexpr std::size_t kMaxDistroChars = 64;
inline constexpr std::size_t kMaxRunArgs = 64;
inline constexpr std::size_t kMaxRunArgBytes = 4'096;
inline constexpr std::size_t kMaxEnvNameChars = 64;
inline constexpr std::size_t kMaxExtraBindings = 64;
inline constexpr std::size_t kMaxCarrierHosts = 16;
inline constexpr std::size_t kMaxHostBytes = 253;

inline constexpr std::string_view kSshAuthSockName = "SSH_AUTH_SOCK";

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
inline constexpr std::string_view kHostsOnlyWithProxyMessage =
    "Hosts are allowed only with the proxy carrier";
inline constexpr std::string_view kSshAuthSockReservedMessage =
    "SSH_AUTH_SOCK is reserved for the SSH agent carrier";
inline constexpr std::string_view kProxyHostsMessage =
    "The proxy carrier requires hosts where the value may be inserted (lowercase, maximum 16)";
inline constexpr std::string_view kAgentCarrierMessage =
    "The SSH agent carrier requires the environment variable name SSH_AUTH_SOCK";

// The first rule the run fails, or none. A granted ToolSpec is checked with no arguments; a
// run request passes its own. Texts that are not well-formed UTF-8 fail the rule they belong to.
[[nodiscard]] std::optional<std::string_view> validate_tool_spec(
    const vault::ToolSpec& spec, std::span<const std::string> args = {});

// 1 to 64 of "A"-"Z", "0"-"9", "_", not starting with a digit, and none of the reserved names
// that steer the program's loader, proxy or certificates.
[[nodiscard]] bool is_allowed_env_name(std::string_view name);

// A lower-case DNS name of two or more labels, 1 to 253 bytes, no "*", not an IPv4 address.
[[nodiscard]] bool is_valid_carrier_host(std::string_view host);

// Equal kind and equal content, every member compared exactly (bindings position by position,
// host lists in order, no normalisation).
[[nodiscard]] bool operation_scopes_equal(const vault::OperationScope& a,
                                          const vault::OperationScope& b);
[[nodiscard]] bool operation_scopes_equal(const vault::ToolSpec& a, const vault::ToolSpec& b);

}  // namespace tamberlyn::ai
