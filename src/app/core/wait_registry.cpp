#include "app/core/wait_registry.h"

#include <utility>
#include <vector>

namespace tamberlyn::commands {

void ConnectionWaiter::fire() noexcept {
  {
    std::lock_guard lock(mutex_);
    fired_ = true;
  }
  wake_.notify_all();
}

bool ConnectionWaiter::fired() const {
  std::lock_guard lock(mutex_);
  return fired_;
}

bool ConnectionWaiter::wait_for(std::chrono::nanoseconds timeout) const {
  std::unique_lock lock(mutex_);
  return wake_.wait_for(lock, timeout, [this] { return fired_; });
}

ConnectionWaitRegistry::~ConnectionWaitRegistry() {
  if (auto entries = entries_.lock()) {
    for (auto& [id, waiter] : **entries) waiter->fire();
  }
}

std::shared_ptr<ConnectionWaiter> ConnectionWaitRegistry::arm(const Uuid& connection_id) {
  auto entries = entries_.lock();
  if (!entries || closed()) return nullptr;
  auto waiter = std::make_shared<ConnectionWaiter>();
  auto [it, inserted] = (*entries)->try_emplace(connection_id, waiter);
  if (!inserted) {
    it->second->fire();
    it->second = waiter;
  }
  return waiter;
}

void ConnectionWaitRegistry::signal() noexcept {
  auto entries = entries_.lock();
  if (!entries) return;
  for (auto& [id, waiter] : **entries) waiter->fire();
  generation_.fetch_add(1, std::memory_order_acq_rel);
}

void ConnectionWaitRegistry::close() noexcept {
  std::map<Uuid, std::shared_ptr<ConnectionWaiter>> released;
  {
    auto entries = entries_.lock();
    if (!entries) return;
    for (auto& [id, waiter] : **entries) waiter->fire();
    generation_.fetch_add(1, std::memory_order_acq_rel);
    closed_.store(true, std::memory_order_release);
    released = std::exchange(**entries, {});
  }
}

void ConnectionWaitRegistry::release(const Uuid& connection_id) noexcept {
  std::shared_ptr<ConnectionWaiter> released;
  {
    auto entries = entries_.lock();
    if (!entries) return;
    auto it = (*entries)->find(connection_id);
    if (it == (*entries)->end()) return;
    released = std::move(it->second);
    (*entries)->erase(it);
  }
  released->fire();
}

}  // namespace tamberlyn::commands
