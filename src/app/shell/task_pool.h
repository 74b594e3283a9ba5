// A pool for blocking work, never the main thread: a few named threads over one queue. The
// desktop host keeps two: one for command tasks and the start-up task, and a lane of its own
// for the lock task and quitting, which commands waiting for the user must not hold up.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace tamberlyn::shell {

class TaskPool {
 public:
  // Starts `threads` threads (at least one) named `name`.
  explicit TaskPool(std::size_t threads = 4, std::string_view name = "tamberlyn-task");
  // Lets the running tasks finish, drops the queued ones and joins the threads.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues `task`; dropped once the pool is stopping. Thread-safe.
  void submit(std::function<void()> task);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tamberlyn::shell
