#include "app/broker_server/keeper.h"

#include <system_error>
#include <utility>

#include "common/threads.h"

namespace tamberlyn::broker {

void run_session_keeper(std::shared_ptr<BrokerRuntime> runtime,
                        std::shared_ptr<std::atomic<bool>> stop, std::chrono::nanoseconds period) {
  while (!stop->load(std::memory_order_acquire)) {
    (void)renew_expired_broker_session(*runtime);
    const auto until = std::chrono::steady_clock::now() + period;
    for (;;) {
      if (stop->load(std::memory_order_acquire)) return;
      const auto now = std::chrono::steady_clock::now();
      if (now >= until) break;
      std::this_thread::sleep_for(
          std::min<std::chrono::nanoseconds>(kKeeperSleepStep, until - now));
    }
  }
}

SessionKeeper::SessionKeeper(std::shared_ptr<std::atomic<bool>> stop, std::thread thread)
    : stop_(std::move(stop)),
      thread_(std::make_unique<PoisonMutex<std::thread>>(std::in_place, std::move(thread))) {}

SessionKeeper::SessionKeeper(SessionKeeper&&) noexcept = default;

SessionKeeper::~SessionKeeper() {
  if (!stop_) return;  // moved from
  stop_->store(true, std::memory_order_release);
  if (auto thread = thread_->lock(); thread && (*thread)->joinable()) (*thread)->join();
}

std::expected<SessionKeeper, std::string> spawn_session_keeper(
    std::shared_ptr<BrokerRuntime> runtime, std::chrono::nanoseconds period) {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread thread = spawn_named_thread(
        std::string(kKeeperThreadName),
        [runtime = std::move(runtime), stop, period] { run_session_keeper(runtime, stop, period); });
    return SessionKeeper(std::move(stop), std::move(thread));
  } catch (const std::system_error&) {
    return std::unexpected(std::string(kKeeperSpawnText));
  }
}

}  // namespace tamberlyn::broker
