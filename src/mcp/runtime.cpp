#include "mcp/runtime.h"

#include <deque>
#include <system_error>
#include <utility>

#include "common/threads.h"

namespace tamberlyn::mcp {

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

void CancelToken::cancel() const {
  {
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
  }
  state_->changed.notify_all();
}

bool CancelToken::cancelled() const {
  std::lock_guard lock(state_->mutex);
  return state_->cancelled;
}

bool CancelToken::sleep_for(std::chrono::milliseconds duration) const {
  std::unique_lock lock(state_->mutex);
  return !state_->changed.wait_for(lock, duration, [&] { return state_->cancelled; });
}

struct Runtime::Shared {
  std::mutex mutex;
  std::condition_variable work_ready;
  std::condition_variable blocking_ready;
  std::condition_variable blocking_done;
  std::deque<std::function<void()>> tasks;
  std::deque<std::function<void()>> blocking_tasks;
  std::size_t blocking_threads = 0;
  std::size_t blocking_idle = 0;
  bool stopping = false;
};

namespace {

void worker_loop(const std::shared_ptr<Runtime::Shared>& shared);

}  // namespace

Runtime::Runtime(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

std::expected<std::unique_ptr<Runtime>, std::string> Runtime::start(std::size_t workers) {
  std::unique_ptr<Runtime> runtime(new Runtime(std::make_shared<Shared>()));
  try {
    for (std::size_t i = 0; i < workers; ++i) {
      runtime->workers_.push_back(spawn_named_thread(
          "tamberlyn-mcp-worker", [shared = runtime->shared_] { worker_loop(shared); }));
    }
  } catch (const std::system_error& e) {
    runtime->shutdown(std::chrono::milliseconds(0));
    return std::unexpected(std::string(e.what()));
  }
  return runtime;
}

Runtime::~Runtime() { shutdown(std::chrono::milliseconds(0)); }

namespace {

void worker_loop(const std::shared_ptr<Runtime::Shared>& shared) {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(shared->mutex);
      shared->work_ready.wait(lock, [&] { return shared->stopping || !shared->tasks.empty(); });
      if (shared->stopping) return;
      task = std::move(shared->tasks.front());
      shared->tasks.pop_front();
    }
    task();
  }
}

void blocking_loop(const std::shared_ptr<Runtime::Shared>& shared) {
  std::unique_lock lock(shared->mutex);
  for (;;) {
    ++shared->blocking_idle;
    const bool woke = shared->blocking_ready.wait_for(lock, Runtime::kBlockingIdle, [&] {
      return shared->stopping || !shared->blocking_tasks.empty();
    });
    --shared->blocking_idle;
    if (!woke || shared->stopping) break;
    std::function<void()> task = std::move(shared->blocking_tasks.front());
    shared->blocking_tasks.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // released before the count drops, so shutdown's wait covers it
    lock.lock();
  }
  --shared->blocking_threads;
  shared->blocking_done.notify_all();
}

}  // namespace

void Runtime::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->stopping) return;
    shared_->tasks.push_back(std::move(task));
  }
  shared_->work_ready.notify_one();
}

bool Runtime::spawn_blocking(std::function<void()> task) {
  std::unique_lock lock(shared_->mutex);
  if (shared_->stopping) return false;
  shared_->blocking_tasks.push_back(std::move(task));
  if (shared_->blocking_idle >= shared_->blocking_tasks.size() ||
      shared_->blocking_threads >= kMaxBlockingThreads) {
    lock.unlock();
    shared_->blocking_ready.notify_one();
    return true;
  }
  ++shared_->blocking_threads;
  lock.unlock();
  try {
    spawn_named_thread("tamberlyn-mcp-blocking", [shared = shared_] { blocking_loop(shared); })
        .detach();
  } catch (const std::system_error&) {
    // No new thread: the task waits for one of the pool's; with none at all it runs here, since
    // dropping it would leave its request unanswered.
    lock.lock();
    --shared_->blocking_threads;
    if (shared_->blocking_threads == 0 && !shared_->blocking_tasks.empty()) {
      std::function<void()> orphan = std::move(shared_->blocking_tasks.back());
      shared_->blocking_tasks.pop_back();
      lock.unlock();
      orphan();
    }
  }
  return true;
}

void Runtime::shutdown(std::chrono::milliseconds grace) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    shared_->tasks.clear();
    shared_->blocking_tasks.clear();
  }
  shared_->work_ready.notify_all();
  shared_->blocking_ready.notify_all();
  for (std::thread& t : workers_) {
    if (t.joinable()) t.join();
  }
  workers_.clear();
  std::unique_lock lock(shared_->mutex);
  shared_->blocking_done.wait_for(lock, grace, [&] { return shared_->blocking_threads == 0; });
}

}  // namespace tamberlyn::mcp
