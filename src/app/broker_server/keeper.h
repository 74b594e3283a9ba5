// The session keeper: a thread that renews the broker session once it has expired, checking
// every 60 s. Releasing the handle stops the thread (within about 50 ms) and waits for it.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "app/broker_server/runtime.h"
#include "common/poison_mutex.h"

namespace tamberlyn::broker {

inline constexpr std::chrono::seconds kKeeperPeriod{60};
inline constexpr std::chrono::milliseconds kKeeperSleepStep{50};
inline constexpr std::string_view kKeeperSpawnText = "session keeper spawn";
inline constexpr std::string_view kKeeperThreadName = "tmbl-keeper";

// Until `stop` is set: renew_expired_broker_session (error dropped), then wait out `period` in
// sleeps of at most 50 ms, looking at the flag before each.
void run_session_keeper(std::shared_ptr<BrokerRuntime> runtime,
                        std::shared_ptr<std::atomic<bool>> stop, std::chrono::nanoseconds period);

class SessionKeeper {
 public:
  SessionKeeper(std::shared_ptr<std::atomic<bool>> stop, std::thread thread);
  SessionKeeper(SessionKeeper&&) noexcept;
  SessionKeeper& operator=(SessionKeeper&&) = delete;
  SessionKeeper(const SessionKeeper&) = delete;
  SessionKeeper& operator=(const SessionKeeper&) = delete;
  ~SessionKeeper();

 private:
  std::shared_ptr<std::atomic<bool>> stop_;
  std::unique_ptr<PoisonMutex<std::thread>> thread_;
};

// Starts the thread "tmbl-keeper"; "session keeper spawn" when it cannot be started.
[[nodiscard]] std::expected<SessionKeeper, std::string> spawn_session_keeper(
    std::shared_ptr<BrokerRuntime> runtime, std::chrono::nanoseconds period = kKeeperPeriod);

}  // namespace tamberlyn::broker
