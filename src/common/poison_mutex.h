// A mutex around the state it guards that remembers when a holder left by an exception: the
// state may then be half-changed, so every later lock is refused ("poisoned") instead of handing
// out state nobody can vouch for. Our own code returns errors rather than throwing, but the
// standard library may still throw (an allocation, a container), and such an unwinding must not
// go unnoticed.
//
// The guarded value is reached only through the Guard that lock() returns, so access without
// the lock does not compile. Thread-safe; the value lives in place (it need not be movable).
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

namespace tamberlyn {

template <class T>
class PoisonMutex {
 public:
  // Exclusive access to the value while it lives. Move-only; a moved-from guard holds nothing.
  class [[nodiscard]] Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          uncaught_at_entry_(other.uncaught_at_entry_) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      // More exceptions in flight than when the lock was taken: this holder is unwinding.
      if (owner_ != nullptr && std::uncaught_exceptions() > uncaught_at_entry_) {
        owner_->poisoned_.store(true, std::memory_order_release);
      }
    }

    T& operator*() const noexcept { return owner_->value_; }
    T* operator->() const noexcept { return &owner_->value_; }

   private:
    friend class PoisonMutex;
    Guard(PoisonMutex& owner, std::unique_lock<std::mutex> lock) noexcept
        : owner_(&owner), lock_(std::move(lock)), uncaught_at_entry_(std::uncaught_exceptions()) {}

    PoisonMutex* owner_;
    std::unique_lock<std::mutex> lock_;
    int uncaught_at_entry_;
  };

  PoisonMutex() = default;
  template <class... Args>
  explicit PoisonMutex(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}
  PoisonMutex(const PoisonMutex&) = delete;
  PoisonMutex& operator=(const PoisonMutex&) = delete;

  // Waits for the mutex. None when it is poisoned (the mutex is released again at once) or when
  // the system refuses the mutex, so that clean-up paths that must not fail can skip themselves.
  [[nodiscard]] std::optional<Guard> lock() noexcept {
    try {
      std::unique_lock lock(mutex_);
      if (poisoned()) return std::nullopt;
      return Guard(*this, std::move(lock));
    } catch (const std::system_error&) {
      return std::nullopt;
    }
  }

  // The same without waiting: none also while another holder has it.
  [[nodiscard]] std::optional<Guard> try_lock() noexcept {
    try {
      std::unique_lock lock(mutex_, std::try_to_lock);
      if (!lock.owns_lock() || poisoned()) return std::nullopt;
      return Guard(*this, std::move(lock));
    } catch (const std::system_error&) {
      return std::nullopt;
    }
  }

  // Read without the lock; once set it stays set.
  [[nodiscard]] bool poisoned() const noexcept { return poisoned_.load(std::memory_order_acquire); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace tamberlyn
