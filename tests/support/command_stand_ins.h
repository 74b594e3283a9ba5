// The smallest working forms of the command layer's relay and broker ports, for tests that need
// one without the real subsystem: a relay that runs no work but keeps the relay's tables (the
// approval queue, run log and connection requests work), and a broker session kept in memory
// with nothing published. Header-only: the support library does not link the command layer.
#pragma once

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>

#include "ai/tables/queues.h"
#include "app/core/services.h"
#include "common/bytes.h"
#include "common/crypto.h"
#include "common/uuid.h"

namespace tamberlyn::test {

class EmptyRelay final : public commands::RelayPort {
 public:
  relay::RelayQueues* queues() noexcept override { return &queues_; }
  void remove_project_grants(const std::optional<Uuid>&, const std::optional<Uuid>&) override {}
  void stop_all_ai_activity() override {}

 private:
  relay::RelayQueues queues_;
};

// Tokens are random and wiped on replacement.
class InMemoryBrokerRuntime final : public commands::BrokerPort {
 public:
  explicit InMemoryBrokerRuntime(std::uint64_t lock_epoch) : lock_epoch_(lock_epoch) {
    crypto::random_bytes(token_.span());
  }
  std::expected<void, std::string> replace_session_token(std::uint64_t lock_epoch) override {
    std::lock_guard lock(mutex_);
    token_.wipe();
    crypto::random_bytes(token_.span());
    lock_epoch_ = lock_epoch;
    return {};
  }
  void reset_rate_window() override {}
  std::optional<std::uint64_t> session_lock_epoch() override {
    std::lock_guard lock(mutex_);
    return lock_epoch_;
  }

 private:
  std::mutex mutex_;
  Key32 token_;
  std::uint64_t lock_epoch_ = 0;
};

}  // namespace tamberlyn::test
