// Desktop notifications over org.freedesktop.Notifications on the session bus, each one known by
// a key of ours: posted with a default action, withdrawn by key, by itself after its lifetime,
// or all at once. Picking one hands its key and the activation token the server gave (empty
// without one) to the callback, which presents the window with it: a compositor ignores a
// present without a token.
//
// Without a session bus or a notification server every call does nothing. Main thread only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace tamberlyn::platform::gtk {

struct DesktopNotice {
  std::string key;
  std::string title;
  std::string body;  // plain text; escaped for a server that reads markup
  std::string action_label;
  std::chrono::seconds lifetime{600};
};

// The application's names as the server shows them.
struct NotifierIdentity {
  std::string app_name;
  std::string icon;           // an icon name of the theme
  std::string desktop_entry;  // the launcher's id, without ".desktop"
};

class DesktopNotifications {
 public:
  using Activated = std::function<void(const std::string& key, const std::string& token)>;

  DesktopNotifications(NotifierIdentity identity, Activated on_activated);
  ~DesktopNotifications();
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  // Shows `notice`, replacing the one of the same key.
  void post(const DesktopNotice& notice);
  void withdraw(const std::string& key);
  void withdraw_all();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tamberlyn::platform::gtk
