// A value behind its own mutex, reached only through the guard that lock() returns, and marked
// poisoned when a holder unwinds by an exception: what it guards may then be half changed, so
// every later lock() is refused and each caller answers as its rules say for a poisoned lock.
//
// Thread-safe. The guard must not outlive the Guarded it came from.
#pragma once

#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

namespace tamberlyn::relay {

template <class T>
class Guarded {
 public:
  // Exclusive access to the value while it lives. Move-only.
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : lock_(std::move(other.lock_)),
          value_(other.value_),
          poisoned_(std::exchange(other.poisoned_, nullptr)),
          exceptions_(other.exceptions_) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      // Still holding the mutex here: members are released after the body.
      if (poisoned_ != nullptr && std::uncaught_exceptions() > exceptions_) *poisoned_ = true;
    }

    T& operator*() noexcept { return *value_; }
    T* operator->() noexcept { return value_; }

   private:
    friend class Guarded;
    Guard(std::unique_lock<std::mutex> lock, T& value, bool& poisoned) noexcept
        : lock_(std::move(lock)),
          value_(&value),
          poisoned_(&poisoned),
          exceptions_(std::uncaught_exceptions()) {}

    std::unique_lock<std::mutex> lock_;
    T* value_;
    bool* poisoned_;
    int exceptions_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // None when the value is poisoned or the system refused the mutex.
  [[nodiscard]] std::optional<Guard> lock() noexcept {
    try {
      std::unique_lock<std::mutex> lock(mutex_);
      if (poisoned_) return std::nullopt;
      return Guard(std::move(lock), value_, poisoned_);
    } catch (const std::system_error&) {
      return std::nullopt;
    }
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;  // under mutex_
  T value_;
};

}  // namespace tamberlyn::relay
