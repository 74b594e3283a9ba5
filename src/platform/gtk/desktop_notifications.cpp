#include "platform/gtk/desktop_notifications.h"

#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

namespace tamberlyn::platform::gtk {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kDefaultAction = "default";
constexpr int kCallTimeoutMs = 5'000;

}  // namespace

struct DesktopNotifications::State {
  struct Entry {
    std::uint32_t id = 0;  // the server's; 0 while the Notify call is on its way
    std::uint64_t serial = 0;
    guint timer = 0;
    std::string token;
  };

  GDBusConnection* bus = nullptr;
  guint subscription = 0;
  NotifierIdentity identity;
  Activated on_activated;
  // Whether the server reads markup in bodies; escaped until it has said.
  std::optional<bool> markup;
  std::map<std::string, Entry> entries;
  std::uint64_t next_serial = 1;

  void close_id(std::uint32_t id) {
    if (bus == nullptr || id == 0) return;
    g_dbus_connection_call(bus, kService, kPath, kInterface, "CloseNotification",
                           g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE,
                           kCallTimeoutMs, nullptr, nullptr, nullptr);
  }

  void forget(std::map<std::string, Entry>::iterator it) {
    if (it->second.timer != 0) g_source_remove(it->second.timer);
    entries.erase(it);
  }

  std::map<std::string, Entry>::iterator find_id(std::uint32_t id) {
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (it->second.id == id && id != 0) return it;
    }
    return entries.end();
  }
};

namespace {

using State = DesktopNotifications::State;
using Entry = State::Entry;

// What an asynchronous reply or a timer needs: the state while it lives, and which post it is.
struct Pending {
  std::weak_ptr<State> state;
  std::string key;
  std::uint64_t serial = 0;
};

void on_capabilities(GObject* source, GAsyncResult* result, gpointer data) {
  auto* weak = static_cast<std::weak_ptr<State>*>(data);
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (auto state = weak->lock(); state && reply != nullptr) {
    GVariantIter* caps = nullptr;
    const char* cap = nullptr;
    bool markup = false;
    g_variant_get(reply, "(as)", &caps);
    while (g_variant_iter_next(caps, "&s", &cap))
      markup = markup || g_strcmp0(cap, "body-markup") == 0;
    g_variant_iter_free(caps);
    state->markup = markup;
  }
  if (reply != nullptr) g_variant_unref(reply);
  delete weak;
}

void on_notified(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  GDBusConnection* bus = G_DBUS_CONNECTION(source);
  GVariant* reply = g_dbus_connection_call_finish(bus, result, nullptr);
  std::uint32_t id = 0;
  if (reply != nullptr) {
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
  }
  auto state = pending->state.lock();
  auto it = state ? state->entries.find(pending->key) : std::map<std::string, Entry>::iterator{};
  const bool current = state && it != state->entries.end() && it->second.serial == pending->serial;
  if (current) {
    it->second.id = id;
    if (id == 0) state->forget(it);
  } else if (id != 0) {
    // Withdrawn (or posted again) while this one was on its way.
    g_dbus_connection_call(bus, kService, kPath, kInterface, "CloseNotification",
                           g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE,
                           kCallTimeoutMs, nullptr, nullptr, nullptr);
  }
  delete pending;
}

gboolean on_lifetime_over(gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  if (auto state = pending->state.lock()) {
    auto it = state->entries.find(pending->key);
    if (it != state->entries.end() && it->second.serial == pending->serial) {
      it->second.timer = 0;
      const std::uint32_t id = it->second.id;
      state->forget(it);
      state->close_id(id);
    }
  }
  return G_SOURCE_REMOVE;
}

void on_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
               GVariant* parameters, gpointer data) {
  auto state = static_cast<std::weak_ptr<State>*>(data)->lock();
  if (!state) return;
  if (g_strcmp0(signal, "ActivationToken") == 0 &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    std::uint32_t id = 0;
    const char* token = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &token);
    if (auto it = state->find_id(id); it != state->entries.end()) it->second.token = token;
  } else if (g_strcmp0(signal, "ActionInvoked") == 0 &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    std::uint32_t id = 0;
    const char* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    auto it = state->find_id(id);
    if (it == state->entries.end() || g_strcmp0(action, kDefaultAction) != 0) return;
    const std::string key = it->first;
    const std::string token = std::move(it->second.token);
    state->forget(it);
    // A server that keeps acted-on notifications keeps this one no longer.
    state->close_id(id);
    if (state->on_activated) state->on_activated(key, token);
  } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    std::uint32_t id = 0;
    std::uint32_t reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    if (auto it = state->find_id(id); it != state->entries.end()) state->forget(it);
  }
}

}  // namespace

DesktopNotifications::DesktopNotifications(NotifierIdentity identity, Activated on_activated)
    : state_(std::make_shared<State>()) {
  state_->identity = std::move(identity);
  state_->on_activated = std::move(on_activated);
  state_->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (state_->bus == nullptr) return;
  state_->subscription = g_dbus_connection_signal_subscribe(
      state_->bus, kService, kInterface, nullptr, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      on_signal, new std::weak_ptr<State>(state_),
      [](gpointer data) { delete static_cast<std::weak_ptr<State>*>(data); });
  g_dbus_connection_call(state_->bus, kService, kPath, kInterface, "GetCapabilities", nullptr,
                         G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                         on_capabilities, new std::weak_ptr<State>(state_));
}

DesktopNotifications::~DesktopNotifications() {
  if (state_->bus == nullptr) return;
  for (auto& [key, entry] : state_->entries) {
    if (entry.timer != 0) g_source_remove(entry.timer);
    entry.timer = 0;
  }
  g_dbus_connection_signal_unsubscribe(state_->bus, state_->subscription);
  // Withdrawals still queued go out before the process may end.
  (void)g_dbus_connection_flush_sync(state_->bus, nullptr, nullptr);
  g_object_unref(state_->bus);
  state_->bus = nullptr;
}

void DesktopNotifications::post(const DesktopNotice& notice) {
  State& state = *state_;
  if (state.bus == nullptr) return;
  Entry& entry = state.entries[notice.key];
  if (entry.timer != 0) g_source_remove(entry.timer);
  entry.serial = state.next_serial++;
  entry.token.clear();
  const std::uint32_t replaces = entry.id;
  entry.id = 0;

  // Names of items and assistants are the user's and the AI's words, never markup.
  std::string body = notice.body;
  if (state.markup.value_or(true)) {
    char* escaped = g_markup_escape_text(notice.body.c_str(), -1);
    body = escaped;
    g_free(escaped);
  }
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", kDefaultAction);
  g_variant_builder_add(&actions, "s", notice.action_label.c_str());
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                        g_variant_new_string(state.identity.desktop_entry.c_str()));
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));
  // Expires never by the server's own timing: withdrawn when answered or after its lifetime.
  g_dbus_connection_call(state.bus, kService, kPath, kInterface, "Notify",
                         g_variant_new("(susssasa{sv}i)", state.identity.app_name.c_str(), replaces,
                                       state.identity.icon.c_str(), notice.title.c_str(),
                                       body.c_str(), &actions, &hints, 0),
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                         on_notified, new Pending{state_, notice.key, entry.serial});
  const auto seconds = notice.lifetime.count() > 0 ? notice.lifetime.count() : 1;
  entry.timer =
      g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, static_cast<guint>(seconds), on_lifetime_over,
                                 new Pending{state_, notice.key, entry.serial},
                                 [](gpointer data) { delete static_cast<Pending*>(data); });
}

void DesktopNotifications::withdraw(const std::string& key) {
  auto it = state_->entries.find(key);
  if (it == state_->entries.end()) return;
  const std::uint32_t id = it->second.id;
  // One still on its way is closed by its reply, which finds no entry.
  state_->forget(it);
  state_->close_id(id);
}

void DesktopNotifications::withdraw_all() {
  while (!state_->entries.empty()) withdraw(state_->entries.begin()->first);
}

}  // namespace tamberlyn::platform::gtk
