#include "relay/execution/runtime.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include <asio/post.hpp>

#include "common/threads.h"

namespace tamberlyn::relay::execution {

namespace {

// A handler that throws must not end a worker: the task is lost, the loop goes on.
void run_loop(asio::io_context& io) {
  for (;;) {
    try {
      io.run();
      return;
    } catch (...) {
    }
  }
}

}  // namespace

ExecutionRuntime::ExecutionRuntime()
    : io_(1), blocking_(1), io_work_(asio::make_work_guard(io_)),
      blocking_work_(asio::make_work_guard(blocking_)) {}

std::expected<std::unique_ptr<ExecutionRuntime>, std::string> ExecutionRuntime::start(
    std::size_t workers, std::size_t blocking_threads) {
  std::unique_ptr<ExecutionRuntime> runtime(new ExecutionRuntime());
  try {
    for (std::size_t i = 0; i < workers + blocking_threads; ++i) {
      asio::io_context& loop = i < workers ? runtime->io_ : runtime->blocking_;
      runtime->threads_.push_back(
          spawn_named_thread(std::string(kExecutionThreadName), [&loop] { run_loop(loop); }));
      runtime->thread_ids_.push_back(runtime->threads_.back().get_id());
    }
  } catch (const std::system_error& e) {
    runtime->shutdown();
    return std::unexpected(std::string("Could not start the execution runtime: ") + e.what());
  }
  return runtime;
}

ExecutionRuntime::~ExecutionRuntime() { shutdown(); }

void ExecutionRuntime::post(std::function<void()> task) { asio::post(io_, std::move(task)); }

void ExecutionRuntime::post_blocking(std::function<void()> job) {
  asio::post(blocking_, std::move(job));
}

bool ExecutionRuntime::on_runtime_thread() const noexcept {
  return std::find(thread_ids_.begin(), thread_ids_.end(), std::this_thread::get_id()) !=
         thread_ids_.end();
}

void ExecutionRuntime::shutdown() noexcept {
  io_work_.reset();
  blocking_work_.reset();
  io_.stop();
  blocking_.stop();
  const auto self = std::this_thread::get_id();
  for (auto& thread : threads_) {
    if (!thread.joinable()) continue;
    // Our own thread returns to its loop, which has stopped, once this handler ends.
    if (thread.get_id() == self) {
      thread.detach();
    } else {
      thread.join();
    }
  }
  threads_.clear();
}

}  // namespace tamberlyn::relay::execution
