#include "platform/gtk/main_thread.h"

#include <glib.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace tamberlyn::platform::gtk {

namespace {

std::atomic<std::thread::id> g_main_id{};

struct Handoff {
  std::function<void()> task;
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
};

gboolean run_handoff(gpointer data) {
  auto* shared = static_cast<std::shared_ptr<Handoff>*>(data);
  Handoff& handoff = **shared;
  if (handoff.task) handoff.task();
  {
    std::lock_guard lock(handoff.mutex);
    handoff.done = true;
  }
  handoff.done_cv.notify_all();
  return G_SOURCE_REMOVE;
}

void free_handoff(gpointer data) { delete static_cast<std::shared_ptr<Handoff>*>(data); }

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void mark_main_thread() { g_main_id.store(std::this_thread::get_id()); }

bool on_main_thread() { return g_main_id.load() == std::this_thread::get_id(); }

bool run_on_main(std::function<void()> task, std::chrono::milliseconds wait) {
  if (on_main_thread()) {
    task();
    return true;
  }
  auto handoff = std::make_shared<Handoff>();
  handoff->task = std::move(task);
  // Always queued, never run on this thread: g_main_context_invoke would run it here whenever
  // the default context happens to be free.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_handoff, new std::shared_ptr<Handoff>(handoff),
                  free_handoff);
  std::unique_lock lock(handoff->mutex);
  return handoff->done_cv.wait_for(lock, wait, [&] { return handoff->done; });
}

void post_to_main(std::function<void()> task) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(task)),
                  free_posted);
}

}  // namespace tamberlyn::platform::gtk
