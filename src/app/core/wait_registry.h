// The wait registry of AI connections: per connection at most one one-shot waiter that some
// piece of work is blocked on until the vault's state changes. The lock clean-up and every
// unlock signal it (each armed waiter fires once, the generation rises); the exit and the
// update install close it (the same, then the registry stays closed and empty); a disconnect
// releases one connection's entry.
//
// Thread-safe: the map has its own mutex (a poisoned one makes every operation do nothing), the
// generation and the closed flag are atomics. Waiting never holds the registry's mutex.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "common/poison_mutex.h"
#include "common/uuid.h"

namespace tamberlyn::commands {

// One armed waiter: fires once, then stays fired.
class ConnectionWaiter {
 public:
  // Fires the waiter; later calls do nothing.
  void fire() noexcept;
  [[nodiscard]] bool fired() const;
  // Waits at most `timeout`: true once fired.
  [[nodiscard]] bool wait_for(std::chrono::nanoseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable wake_;
  bool fired_ = false;
};

class ConnectionWaitRegistry {
 public:
  ConnectionWaitRegistry() = default;
  ConnectionWaitRegistry(const ConnectionWaitRegistry&) = delete;
  ConnectionWaitRegistry& operator=(const ConnectionWaitRegistry&) = delete;
  // Releasing the registry releases its entries; an entry still armed fires first.
  ~ConnectionWaitRegistry();

  // Arms a waiter for the connection, releasing (and so firing) the entry it replaces. Null
  // when the registry is closed or its mutex poisoned.
  [[nodiscard]] std::shared_ptr<ConnectionWaiter> arm(const Uuid& connection_id);
  // signal_connection_waiters: fires every armed entry and raises the generation.
  void signal() noexcept;
  // close_wait_registry: as signal, then marks the registry closed and empties it.
  void close() noexcept;
  // release_connection_waiter: removes the connection's entry, firing it.
  void release(const Uuid& connection_id) noexcept;

  [[nodiscard]] std::uint64_t generation() const noexcept {
    return generation_.load(std::memory_order_acquire);
  }
  [[nodiscard]] bool closed() const noexcept { return closed_.load(std::memory_order_acquire); }

 private:
  PoisonMutex<std::map<Uuid, std::shared_ptr<ConnectionWaiter>>> entries_;
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<bool> closed_{false};
};

inline void signal_connection_waiters(ConnectionWaitRegistry& registry) noexcept {
  registry.signal();
}
inline void close_wait_registry(ConnectionWaitRegistry& registry) noexcept { registry.close(); }
inline void release_connection_waiter(ConnectionWaitRegistry& registry,
                                      const Uuid& connection_id) noexcept {
  registry.release(connection_id);
}

}  // namespace tamberlyn::commands
