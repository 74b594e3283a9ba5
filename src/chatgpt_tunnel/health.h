// What the supervisor learns from a running tunnel client: the address in the `health-url` file
// the client writes into its run directory, its readiness answer and three of its metrics; and
// the supervisor thread that polls them every few seconds into the shared health record.
//
// The parsers take outside input (the client writes the file and serves the pages) and keep to
// fixed bounds. Thread-safe (no state but the health record, behind its own mutex).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "chatgpt_tunnel/process.h"
#include "common/time.h"

namespace tamberlyn::chatgpt_tunnel {

inline constexpr std::string_view kHealthUrlFileName = "health-url";
inline constexpr std::size_t kMaxHealthUrlFileBytes = 256;
inline constexpr std::size_t kMaxMetricsBytes = 262'144;
inline constexpr std::uint64_t kCloudPollFreshSeconds = 90;

inline constexpr std::string_view kMetricLastPoll = "commands_poll_last_successful_timestamp_seconds";
inline constexpr std::string_view kMetricPolled = "commands_polled_total";
inline constexpr std::string_view kMetricPollErrors = "commands_poll_errors_total";

// The health endpoint's base from the file's text: trimmed, an absolute plain-HTTP URL on host
// 127.0.0.1 with an explicit port, no user, password, query or fragment, and the path "/".
// Answers "http://127.0.0.1:<port>/"; none otherwise.
[[nodiscard]] std::optional<std::string> parse_health_url(std::string_view text);

// The largest finite, non-negative value of the metric's samples (lines that start with the name
// followed by "{" or a space; the value is the text after the line's last space), truncated to
// an integer; 0 when there is none.
[[nodiscard]] std::uint64_t read_metric_value(std::string_view metrics, std::string_view name);

// Connected when the last successful poll of the service lies at most 90 s from `now_secs`;
// otherwise failed when the error counter is not 0. The request counter is the polled total.
[[nodiscard]] TunnelHealth parse_tunnel_metrics(bool runtime_ready, std::string_view metrics,
                                                std::uint64_t now_secs);

// One poll: the private `health-url` file, "readyz" and "metrics" under its URL (500 ms to
// connect, 2 s per request, no redirects, no proxy). None when any step fails.
[[nodiscard]] std::optional<TunnelHealth> poll_tunnel_health(
    const std::filesystem::path& health_url_file, const WallClock& clock);

// A new thread that polls at once and then every `interval` until the channel ends, storing each
// poll (all zero when it failed) in `health`.
[[nodiscard]] TunnelSupervisor spawn_tunnel_supervisor(std::filesystem::path health_url_file,
                                                       SharedTunnelHealth health,
                                                       const WallClock* clock,
                                                       std::chrono::milliseconds interval);

}  // namespace tamberlyn::chatgpt_tunnel
