// The MCP role's executor: a fixed set of worker threads for request tasks, which never block,
// and a pool for blocking work (tool bodies with their broker exchanges and waits), which grows
// on demand and lets idle threads go. Cancellation is cooperative: a CancelToken that blocking
// work polls and sleeps on.
//
// Thread-safe. A Runtime must be shut down before it is destroyed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tamberlyn::mcp {

// Shared by the task that may cancel and the work that obeys; copies share one state.
class CancelToken {
 public:
  CancelToken();

  void cancel() const;
  [[nodiscard]] bool cancelled() const;
  // Sleeps for `duration` or until cancelled; false when cancelled.
  [[nodiscard]] bool sleep_for(std::chrono::milliseconds duration) const;

  // The same shared state.
  bool operator==(const CancelToken& other) const noexcept { return state_ == other.state_; }

 private:
  struct State {
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool cancelled = false;
  };
  std::shared_ptr<State> state_;
};

class Runtime {
 public:
  static constexpr std::size_t kWorkerThreads = 2;
  static constexpr std::size_t kMaxBlockingThreads = 64;
  static constexpr std::chrono::seconds kBlockingIdle{10};

  // Starts the worker threads; fails when the system gives no thread.
  [[nodiscard]] static std::expected<std::unique_ptr<Runtime>, std::string> start(
      std::size_t workers = kWorkerThreads);

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();

  // A short task for the worker threads. Ignored after shutdown.
  void spawn(std::function<void()> task);
  // Work that may block; runs on a pool thread (a new one when none is idle and the pool is not
  // full, else queued). Ignored after shutdown, and then false.
  bool spawn_blocking(std::function<void()> task);

  // Stops taking work, lets the workers finish the task in hand and joins them, drops queued
  // work, and waits up to `grace` for blocking work in progress; threads still busy after that
  // are left to end on their own (their work must own what it touches).
  void shutdown(std::chrono::milliseconds grace);

  // The queues and counters, private to runtime.cpp.
  struct Shared;

 private:
  explicit Runtime(std::shared_ptr<Shared> shared);

  // Every thread holds the shared state, so a blocking thread left running after shutdown
  // still finds its queue and counters when the Runtime itself is gone.
  std::shared_ptr<Shared> shared_;
  std::vector<std::thread> workers_;
};

}  // namespace tamberlyn::mcp
