#include "app/shell/session_watch.h"

#include <mutex>
#include <optional>

#include <tamberlyn_session.h>

#include "app/core/lock.h"
#include "app/core/state.h"

namespace tamberlyn::shell {

namespace {

// The process's one callback slot. It holds a weak handle: the watch must not keep the
// application alive after the event loop has ended.
std::mutex g_slot_mutex;
std::optional<commands::WeakAppHandle> g_slot;

void trampoline() {
  std::optional<commands::WeakAppHandle> weak;
  {
    std::lock_guard lock(g_slot_mutex);
    weak = g_slot;
  }
  if (!weak) return;
  if (auto app = weak->lock()) on_os_session_locked(*app);
}

class SessionWatchHandle final : public commands::ManagedHandle {
 public:
  SessionWatchHandle(SessionHelper helper, void* handle) : helper_(helper), handle_(handle) {}
  ~SessionWatchHandle() override {
    helper_.stop_session(handle_);
    std::lock_guard lock(g_slot_mutex);
    g_slot.reset();
  }

 private:
  SessionHelper helper_;
  void* handle_;
};

}  // namespace

SessionHelper native_session_helper() {
  return SessionHelper{tmbl_session_unlocked, tmbl_login_session, tmbl_watch_session,
                       tmbl_stop_session};
}

std::expected<std::unique_ptr<commands::ManagedHandle>, std::string> start_session_watch(
    const commands::AppHandle& app, SessionHelper helper) {
  {
    std::lock_guard lock(g_slot_mutex);
    if (g_slot) return std::unexpected(std::string(kWatchAlreadyStartedText));
    g_slot = app.weak();
  }
  void* handle = helper.watch_session(trampoline);
  if (handle == nullptr) return std::unexpected(std::string(kWatchStartFailedText));
  return std::make_unique<SessionWatchHandle>(helper, handle);
}

void on_os_session_locked(const commands::AppHandle& app) {
  if (auto state = app.state()) state->session_generation.fetch_add(1);
  commands::spawn_lock_task(app);
}

}  // namespace tamberlyn::shell
