#include "relay/execution/slots.h"

#include <utility>

namespace tamberlyn::relay::execution {

ExecutionSlots::Permit& ExecutionSlots::Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

void ExecutionSlots::Permit::release() noexcept {
  auto state = std::exchange(state_, nullptr);
  if (!state) return;
  {
    std::lock_guard lock(state->mutex);
    ++state->free;
  }
  state->released.notify_all();
}

ExecutionSlots::ExecutionSlots(std::size_t permits) : state_(std::make_shared<State>()) {
  state_->permits = permits;
  state_->free = permits;
}

std::optional<ExecutionSlots::Permit> ExecutionSlots::try_acquire() {
  std::lock_guard lock(state_->mutex);
  if (state_->closed || state_->free == 0) return std::nullopt;
  --state_->free;
  return Permit(state_);
}

bool ExecutionSlots::acquire_all_for(std::chrono::milliseconds wait) {
  std::unique_lock lock(state_->mutex);
  // Holding the mutex while every permit is free is holding them all: nobody can take one
  // before the lock is let go, and then they are given back.
  return state_->released.wait_for(lock, wait, [&] {
    return state_->closed || state_->free == state_->permits;
  }) && !state_->closed;
}

void ExecutionSlots::close() noexcept {
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
  }
  state_->released.notify_all();
}

std::size_t ExecutionSlots::available() const {
  std::lock_guard lock(state_->mutex);
  return state_->free;
}

}  // namespace tamberlyn::relay::execution
