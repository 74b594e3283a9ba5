// The operating-system session watch: the session helper's lock, sleep and session-switch
// callbacks raise the session generation and lock the vault, and the command frame asks the
// helper whether the session is still unlocked before it answers.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "app/core/app_handle.h"
#include "app/shell/messages.h"

namespace tamberlyn::shell {

// The session helper's four functions (tamberlyn_session.h), as values so that tests can
// stand in for logind.
struct SessionHelper {
  bool (*session_unlocked)(void);
  std::uint32_t (*login_session)(void);
  void* (*watch_session)(void (*callback)(void));
  void (*stop_session)(void* handle);
};

[[nodiscard]] SessionHelper native_session_helper();

// The login session as the helper reports it.
class HelperOsSession final : public commands::OsSession {
 public:
  explicit HelperOsSession(SessionHelper helper) : helper_(helper) {}
  bool session_unlocked() override { return helper_.session_unlocked(); }

 private:
  SessionHelper helper_;
};

// Places the application's callback in the process's one callback slot and starts the helper's
// watch. The returned handle stops the watch and empties the slot when dropped. Fails with
// kWatchAlreadyStartedText while another watch holds the slot, and with kWatchStartFailedText
// when the helper gives no handle (the slot then stays taken).
[[nodiscard]] std::expected<std::unique_ptr<commands::ManagedHandle>, std::string>
start_session_watch(const commands::AppHandle& app, SessionHelper helper = native_session_helper());

// The callback: raises the session generation and starts the lock task without waiting.
void on_os_session_locked(const commands::AppHandle& app);

}  // namespace tamberlyn::shell
