// Work that runs on a second thread while the calling thread waits on something else (Argon2id,
// a file write and its fsync), or on the calling thread when no thread can be started. The
// result is taken by the thread that made the task; the destructor waits for the work, so
// whatever the work reads must outlive the task. An exception thrown by the work (memory running
// out) reaches the thread that takes the result, as it would had the work run there.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "common/threads.h"

namespace tamberlyn {

template <class T>
class SideTask {
 public:
  template <class Work>
  SideTask(std::string thread_name, Work work) {
    try {
      thread_ = spawn_named_thread(std::move(thread_name), [this, work]() mutable {
        try {
          result_.emplace(work());
        } catch (...) {
          error_ = std::current_exception();
        }
      });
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
    if (error_) std::rethrow_exception(error_);
    return std::move(*result_);
  }

 private:
  void wait() {
    if (thread_.joinable()) thread_.join();
  }

  std::optional<T> result_;  // before thread_: they exist before the thread starts
  std::exception_ptr error_;
  std::thread thread_;
};

}  // namespace tamberlyn
