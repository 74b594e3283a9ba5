// The pool for blocking work: command tasks, the lock task, quitting and the start-up task run
// here, never on the main thread. A few named threads over one queue.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tamberlyn::shell {

class TaskPool {
 public:
  // Starts `threads` threads named "tamberlyn-task" (at least one).
  explicit TaskPool(std::size_t threads = 4);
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
