// The application side of the broker's shared state: BrokerRuntime with its private runtime
// directory, the one valid session (a token bound to the vault's lock epoch, expiring after 12
// hours), the endpoint once the server has bound its socket, and the per-session request window;
// the publication of all of it in `broker.json`; and the session's generation, replacement,
// renewal and check.
//
// BrokerRuntime is shared by reference counting between the application state, the listener
// and the keeper thread. Thread-safe: three locks of its own (session, endpoint, window), each a
// PoisonMutex whose poisoning is reported, never waited on. Lock order: the vault mutex (held by
// callers such as the status action), then the session lock, then the endpoint or the window
// lock. A publication runs under the session lock, so the file and the session change together.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/services.h"
#include "broker/agent.h"
#include "broker/platform/io_error.h"
#include "common/bytes.h"
#include "common/poison_mutex.h"
#include "common/time.h"

namespace tamberlyn::broker {

inline constexpr std::string_view kDescriptorFileName = "broker.json";
inline constexpr std::string_view kSocketFileName = "broker.sock";
inline constexpr std::uint64_t kSessionLifetimeMs = 43'200'000;  // 12 hours
inline constexpr std::size_t kSessionWindowLimit = 60;
inline constexpr std::chrono::seconds kRateWindowSpan{60};
inline constexpr std::size_t kSessionTokenBytes = 32;

inline constexpr std::string_view kSymlinkRuntimeDirText = "symlink runtime directory";
inline constexpr std::string_view kUnsafeRuntimePathText = "unsafe runtime path";
inline constexpr std::string_view kEndpointLockText = "endpoint lock";
inline constexpr std::string_view kSessionLockText = "session lock";

// One session. The token text is wiped when the session (or any copy) is released.
struct BrokerSession {
  SecretString session_token;  // 43 characters of URL-safe base64 without padding
  std::uint64_t expires_at_ms = 0;
  std::uint64_t lock_epoch = 0;

  BrokerSession() = default;
  BrokerSession(const BrokerSession&) = default;
  BrokerSession(BrokerSession&&) noexcept = default;
  BrokerSession& operator=(const BrokerSession&) = default;
  BrokerSession& operator=(BrokerSession&&) noexcept = default;
  ~BrokerSession();
};

struct Endpoint {
  std::string endpoint;
  std::string kind;
};

// The clocks the sessions and windows read. They must outlive the runtime.
struct BrokerClocks {
  const WallClock* wall = &system_wall_clock();
  const MonotonicClock* monotonic = &system_monotonic_clock();
};

class BrokerRuntime final : public commands::BrokerPort {
 public:
  BrokerRuntime(std::filesystem::path runtime_dir, BrokerSession session, BrokerClocks clocks);

  const std::filesystem::path& runtime_dir() const noexcept { return runtime_dir_; }
  const WallClock& wall_clock() const noexcept { return *clocks_.wall; }
  const MonotonicClock& monotonic_clock() const noexcept { return *clocks_.monotonic; }

  PoisonMutex<BrokerSession> session;
  PoisonMutex<std::optional<Endpoint>> endpoint;
  PoisonMutex<std::deque<MonoTime>> window;
  const std::size_t window_limit = kSessionWindowLimit;

  // The application core's view (commands::BrokerPort): the lock path and the exit path.
  std::expected<void, std::string> replace_session_token(std::uint64_t lock_epoch) override;
  void reset_rate_window() override;
  std::optional<std::uint64_t> session_lock_epoch() override;

 private:
  std::filesystem::path runtime_dir_;
  BrokerClocks clocks_;
};

// Creates the directory (and missing parents, mode 0777 less the umask), refuses a symbolic
// link at the directory itself ("symlink runtime directory", PermissionDenied), sets it to 0700
// and makes the first session for `lock_epoch`. Writes no broker.json.
[[nodiscard]] std::expected<std::shared_ptr<BrokerRuntime>, IoError> create_broker_runtime(
    const std::filesystem::path& runtime_dir, std::uint64_t lock_epoch, BrokerClocks clocks = {});

// Writes broker.json (0600, atomically) from the runtime's endpoint and `session`; nothing
// before the server has set an endpoint. A link at broker.json that points at an existing entry
// is refused ("unsafe runtime path"); a dangling one is replaced. A failure leaves the old file.
// Requires the session lock (the caller passes the session it holds or is about to install).
[[nodiscard]] std::expected<void, IoError> publish_runtime_descriptor(BrokerRuntime& runtime,
                                                                     const BrokerSession& session);

// 32 bytes from getrandom, URL-safe base64 without padding; expiry now + 12 h (saturating).
[[nodiscard]] std::expected<BrokerSession, IoError> generate_broker_session(
    std::uint64_t lock_epoch, const WallClock& clock = system_wall_clock());

// A fresh session for `lock_epoch`, published, then installed; on any failure the old session
// and broker.json stay. Does not touch the window.
[[nodiscard]] std::expected<void, IoError> replace_broker_session_token(BrokerRuntime& runtime,
                                                                       std::uint64_t lock_epoch);
// Empties the per-session window; a poisoned window lock does nothing.
void reset_broker_rate_window(BrokerRuntime& runtime) noexcept;
// replace_broker_session_token (its error dropped), then reset_broker_rate_window.
void rotate_broker_session(BrokerRuntime& runtime, std::uint64_t lock_epoch) noexcept;
// Rotates when the session's epoch is not `vault_lock_epoch` (or the session lock is poisoned).
void sync_broker_lock_epoch(BrokerRuntime& runtime, std::uint64_t vault_lock_epoch) noexcept;
// Replaces the session, same epoch, only once the wall clock has passed its expiry; the window
// is emptied first, and stays empty when the publication then fails.
[[nodiscard]] std::expected<void, IoError> renew_expired_broker_session(BrokerRuntime& runtime);

// OK, UNAVAILABLE (a poisoned lock), DENIED (expired, other epoch, other token) or RATE_LIMITED
// (the 61st counted request within 60 s). A token is valid up to and including its expiry
// millisecond. Exempt requests are neither limited nor recorded.
[[nodiscard]] AgentStatusCode check_broker_session(BrokerRuntime& runtime,
                                                   std::string_view token,
                                                   std::uint64_t lock_epoch, bool exempt);

// Drops the instants at least `span` old from the front of `window` (stopping at the first
// younger one or at one later than `now`).
void prune_rate_window(std::deque<MonoTime>& window, MonoTime now,
                       std::chrono::seconds span = kRateWindowSpan) noexcept;

}  // namespace tamberlyn::broker
