// The session helper over logind. One private system-bus connection per process, made once
// with a bounded wait: a bus that never completes its handshake must not hold up start-up.
#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <tamberlyn_session.h>

namespace {

constexpr gint64 kConnectWaitUs = 1'000'000;
constexpr int kCallTimeoutMs = 1'000;
constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManagerInterface = "org.freedesktop.login1.Manager";
constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* kUnreachableBus = "unix:path=/dev/null/no-system-bus";

// Set between PrepareForSleep(true) and PrepareForSleep(false): a machine going to sleep is
// treated like a locked screen.
std::atomic<bool> g_sleeping{false};

struct Link {
  GDBusConnection* bus = nullptr;  // null: no logind reachable
  std::string session_path;        // empty: no session of ours found
};

struct ConnectBox {
  GDBusConnection* connection = nullptr;
  bool done = false;
};

void on_connected(GObject*, GAsyncResult* result, gpointer data) {
  // The box is shared with the waiter, which may have given up already.
  auto* box = static_cast<std::shared_ptr<ConnectBox>*>(data);
  (*box)->connection = g_dbus_connection_new_for_address_finish(result, nullptr);
  (*box)->done = true;
  delete box;
}

GDBusConnection* connect_system_bus() {
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  if (address == nullptr) return nullptr;
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GCancellable* cancel = g_cancellable_new();
  auto box = std::make_shared<ConnectBox>();
  g_dbus_connection_new_for_address(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancel, on_connected, new std::shared_ptr<ConnectBox>(box));
  const gint64 deadline = g_get_monotonic_time() + kConnectWaitUs;
  bool cancelled = false;
  // After the cancel, a little longer for the handshake to notice it.
  while (!box->done) {
    while (g_main_context_iteration(context, FALSE)) {
    }
    if (box->done) break;
    const gint64 now = g_get_monotonic_time();
    if (!cancelled && now >= deadline) {
      g_cancellable_cancel(cancel);
      cancelled = true;
    } else if (cancelled && now >= deadline + 200'000) {
      break;
    }
    g_usleep(2'000);
  }
  GDBusConnection* connection = box->done ? box->connection : nullptr;
  if (cancelled) {
    // The bus never answered. Libraries of this process (the web view among them) would wait
    // on it without a bound, and so would the processes it starts: point them all at an
    // address that fails at once.
    g_setenv("DBUS_SYSTEM_BUS_ADDRESS", kUnreachableBus, TRUE);
  }
  if (!box->done) {
    // The callback still owes its box a visit; it runs if this context is ever iterated again,
    // and is otherwise left, a few bytes, for the life of the process.
    g_main_context_ref(context);
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  g_object_unref(cancel);
  g_free(address);
  return connection;
}

GVariant* call(GDBusConnection* bus, const char* path, const char* interface, const char* method,
               GVariant* args, const char* reply_type) {
  return g_dbus_connection_call_sync(bus, kLogind, path, interface, method, args,
                                     G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                     kCallTimeoutMs, nullptr, nullptr);
}

std::string object_path_of(GVariant* reply) {
  std::string path;
  if (reply == nullptr) return path;
  const gchar* p = nullptr;
  g_variant_get(reply, "(&o)", &p);
  if (p != nullptr) path = p;
  g_variant_unref(reply);
  return path;
}

Link make_link() {
  Link link;
  link.bus = connect_system_bus();
  if (link.bus == nullptr) return link;
  link.session_path = object_path_of(call(link.bus, kManagerPath, kManagerInterface,
                                          "GetSessionByPID",
                                          g_variant_new("(u)", static_cast<guint32>(::getpid())),
                                          "(o)"));
  if (link.session_path.empty()) {
    // A process started outside the session's cgroup (a user service) still carries its id.
    const char* id = std::getenv("XDG_SESSION_ID");
    if (id != nullptr && *id != '\0') {
      link.session_path = object_path_of(call(link.bus, kManagerPath, kManagerInterface,
                                              "GetSession", g_variant_new("(s)", id), "(o)"));
    }
  }
  return link;
}

const Link& shared_link() {
  static const Link link = make_link();
  return link;
}

// The three properties from a dictionary of changed or read values. `complete` says the
// dictionary holds every property (GetAll): then a missing Active or State counts as locked.
struct SessionFlags {
  bool known_locked = false;
  bool any = false;
};

SessionFlags read_flags(GVariant* dict, bool complete) {
  SessionFlags flags;
  gboolean active = FALSE;
  gboolean locked_hint = FALSE;
  const gchar* state = nullptr;
  const bool has_active = g_variant_lookup(dict, "Active", "b", &active);
  const bool has_hint = g_variant_lookup(dict, "LockedHint", "b", &locked_hint);
  const bool has_state = g_variant_lookup(dict, "State", "&s", &state);
  flags.any = has_active || has_hint || has_state;
  if (has_active && !active) flags.known_locked = true;
  if (has_hint && locked_hint) flags.known_locked = true;
  if (has_state && std::strcmp(state, "active") != 0) flags.known_locked = true;
  if (complete && (!has_active || !has_state)) flags.known_locked = true;
  return flags;
}

// Shared by the handle and each subscription: signals already queued in the main context may
// still arrive after the stop, so the last one out frees it and a stopped watch calls nothing.
struct Watch {
  GDBusConnection* bus = nullptr;
  std::vector<guint> subscriptions;
  void (*callback)(void) = nullptr;
  std::atomic<int> refs{1};
  std::atomic<bool> stopped{false};

  void fire() {
    if (!stopped.load()) callback();
  }
};

void release_watch(gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  if (watch->refs.fetch_sub(1) == 1) {
    if (watch->bus != nullptr) g_object_unref(watch->bus);
    delete watch;
  }
}

guint subscribe(Watch* watch, const char* interface, const char* member, const char* path,
                const char* arg0, GDBusSignalCallback handler) {
  watch->refs.fetch_add(1);
  return g_dbus_connection_signal_subscribe(watch->bus, kLogind, interface, member, path, arg0,
                                            G_DBUS_SIGNAL_FLAGS_NONE, handler, watch,
                                            release_watch);
}

void on_lock(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
             gpointer data) {
  static_cast<Watch*>(data)->fire();
}

void on_properties_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                           const gchar*, GVariant* parameters, gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
  GVariant* changed = g_variant_get_child_value(parameters, 1);
  const SessionFlags flags = read_flags(changed, false);
  g_variant_unref(changed);
  bool invalidated = false;
  GVariant* names = g_variant_get_child_value(parameters, 2);
  GVariantIter iter;
  g_variant_iter_init(&iter, names);
  const gchar* name = nullptr;
  while (g_variant_iter_next(&iter, "&s", &name)) {
    if (std::strcmp(name, "Active") == 0 || std::strcmp(name, "LockedHint") == 0 ||
        std::strcmp(name, "State") == 0) {
      invalidated = true;
    }
  }
  g_variant_unref(names);
  // A session that became unlocked needs nothing; an unknown new state counts as a lock.
  if (flags.known_locked || invalidated) static_cast<Watch*>(data)->fire();
}

void on_prepare_for_sleep(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar*, GVariant* parameters, gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  gboolean starting = FALSE;
  g_variant_get(parameters, "(b)", &starting);
  g_sleeping.store(starting != FALSE);
  if (starting) static_cast<Watch*>(data)->fire();
}

}  // namespace

extern "C" {

bool tmbl_session_unlocked(void) {
  if (g_sleeping.load()) return false;
  const Link& link = shared_link();
  if (link.bus == nullptr || link.session_path.empty()) return true;
  GVariant* reply = call(link.bus, link.session_path.c_str(), kPropertiesInterface, "GetAll",
                         g_variant_new("(s)", kSessionInterface), "(a{sv})");
  if (reply == nullptr) return false;
  GVariant* dict = g_variant_get_child_value(reply, 0);
  const SessionFlags flags = read_flags(dict, true);
  g_variant_unref(dict);
  g_variant_unref(reply);
  return !flags.known_locked && !g_sleeping.load();
}

uint32_t tmbl_login_session(void) {
  const Link& link = shared_link();
  if (link.bus == nullptr || link.session_path.empty()) return 0;
  GVariant* reply = call(link.bus, link.session_path.c_str(), kPropertiesInterface, "Get",
                         g_variant_new("(ss)", kSessionInterface, "Id"), "(v)");
  if (reply == nullptr) return 0;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  uint32_t id = 0;
  if (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
    const gchar* text = g_variant_get_string(value, nullptr);
    // "c1" and the like (greeter sessions) have no number.
    guint64 parsed = 0;
    if (text != nullptr && *text != '\0' &&
        g_ascii_string_to_unsigned(text, 10, 1, G_MAXUINT32, &parsed, nullptr)) {
      id = static_cast<uint32_t>(parsed);
    }
  }
  if (value != nullptr) g_variant_unref(value);
  g_variant_unref(reply);
  return id;
}

void* tmbl_watch_session(void (*callback)(void)) {
  if (callback == nullptr) return nullptr;
  auto* watch = new Watch;
  watch->callback = callback;
  const Link& link = shared_link();
  if (link.bus == nullptr) return watch;
  watch->bus = G_DBUS_CONNECTION(g_object_ref(link.bus));
  if (!link.session_path.empty()) {
    const char* path = link.session_path.c_str();
    watch->subscriptions.push_back(
        subscribe(watch, kSessionInterface, "Lock", path, nullptr, on_lock));
    watch->subscriptions.push_back(subscribe(watch, kPropertiesInterface, "PropertiesChanged",
                                             path, kSessionInterface, on_properties_changed));
  }
  watch->subscriptions.push_back(subscribe(watch, kManagerInterface, "PrepareForSleep",
                                           kManagerPath, nullptr, on_prepare_for_sleep));
  return watch;
}

void tmbl_stop_session(void* handle) {
  if (handle == nullptr) return;
  auto* watch = static_cast<Watch*>(handle);
  watch->stopped.store(true);
  const std::vector<guint> subscriptions = std::move(watch->subscriptions);
  for (guint id : subscriptions) g_dbus_connection_signal_unsubscribe(watch->bus, id);
  release_watch(watch);
}

}  // extern "C"
