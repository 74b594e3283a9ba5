// Work that runs on a second thread while the calling thread waits on something else (Argon2id,
// a file write and its fsync), or on the calling thread when no thread can be started. The
// result is taken by the thread that made the task; the destructor waits for the work, so
// whatever the work reads must outlive the task.
#pragma once

#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "common/threads.h"

namespace tamberlyn::vault {

template <class T>
class SideTask {
 public:
  template <class Work>
  SideTask(std::string thread_name, Work work) {
    try {
      thread_ = spawn_named_thread(std::move(thread_name),
                                   [this, work]() mutable { result_.emplace(work()); });
    } catch (const std::system_error&) {
      result_.emplace(work());
    }
  }
  SideTask(const SideTask&) = delete;
  SideTask& operator=(const SideTask&) = delete;
  ~SideTask() { wait(); }

  // Waits for the work and hands its result over.
  T take() {
    wait();
    return std::move(*result_);
  }

 private:
  void wait() {
    if (thread_.joinable()) thread_.join();
  }

  std::optional<T> result_;  // before thread_: it exists before the thread starts
  std::thread thread_;
};

}  // namespace tamberlyn::vault
