// The relay's own asynchronous runtime: two worker threads that run the execution tasks and the
// maintenance tick, and a small pool for blocking work (launching programs), every thread named
// "tamberlyn-execution". Built on standalone asio.
//
// Thread-safe. Shutting down stops both loops, drops every pending handler and joins the threads;
// called from one of its own threads it hands the joining to a thread of its own, so the last
// reference to the relay may be released anywhere.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

namespace tamberlyn::relay::execution {

inline constexpr std::string_view kExecutionThreadName = "tamberlyn-execution";
inline constexpr std::size_t kExecutionWorkers = 2;
inline constexpr std::size_t kBlockingThreads = 4;

class ExecutionRuntime {
 public:
  // Starts the threads; an error names what could not be started (nothing is left running).
  [[nodiscard]] static std::expected<std::unique_ptr<ExecutionRuntime>, std::string> start(
      std::size_t workers = kExecutionWorkers, std::size_t blocking_threads = kBlockingThreads);

  ExecutionRuntime(const ExecutionRuntime&) = delete;
  ExecutionRuntime& operator=(const ExecutionRuntime&) = delete;
  ~ExecutionRuntime();

  // The workers' loop, for timers, sockets and tasks.
  [[nodiscard]] asio::io_context& io() noexcept { return io_; }
  // Runs `task` on a worker.
  void post(std::function<void()> task);
  // Runs `job` on the pool for blocking work.
  void post_blocking(std::function<void()> job);
  // Whether the calling thread is one of this runtime's.
  [[nodiscard]] bool on_runtime_thread() const noexcept;
  // Stops both loops (pending handlers are dropped, not run) and joins the threads. Idempotent.
  void shutdown() noexcept;

 private:
  ExecutionRuntime();

  asio::io_context io_;
  asio::io_context blocking_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> io_work_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> blocking_work_;
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> thread_ids_;  // fixed once start() returns
};

}  // namespace tamberlyn::relay::execution
