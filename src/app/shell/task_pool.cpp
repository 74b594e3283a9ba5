#include "app/shell/task_pool.h"

#include <algorithm>

#include "common/threads.h"

namespace tamberlyn::shell {

TaskPool::TaskPool(std::size_t threads, std::string_view name) {
  for (std::size_t i = 0; i < std::max<std::size_t>(threads, 1); ++i) {
    threads_.push_back(spawn_named_thread(std::string(name), [this] { work(); }));
  }
}

TaskPool::~TaskPool() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
  // Outside the mutex: a dropped task's captures may submit on destruction.
  dropped.clear();
}

void TaskPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void TaskPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      task();
    } catch (...) {
      // A task answers its own caller; one that throws is dropped, the pool keeps running.
    }
  }
}

}  // namespace tamberlyn::shell
