#include "platform/secret_service_keychain.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "common/fs.h"
#include "platform/session_bus.h"

namespace tamberlyn::platform {

namespace {

// The name is not matched: items are found by `service` and `account` alone, the way other
// Secret Service clients (secret-tool) name them. Items are stored without a schema name too:
// the service replaces an item only when everything that names it is equal, so an item that
// another client made for the same service and account is replaced, not doubled.
const SecretSchema kSchema = {"com.wendrop.tamberlyn.Password",
                              SECRET_SCHEMA_DONT_MATCH_NAME,
                              {
                                  {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                              },
                              0,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};

constexpr const char* kBinaryContentType = "application/octet-stream";

KeychainError unavailable(std::string message) {
  return KeychainError{KeychainErrorKind::Unavailable, std::move(message)};
}
KeychainError failed(std::string message) {
  return KeychainError{KeychainErrorKind::Failed, std::move(message)};
}

struct ErrorDeleter {
  void operator()(GError* e) const noexcept { g_error_free(e); }
};
struct ObjectDeleter {
  void operator()(gpointer o) const noexcept { g_object_unref(o); }
};
struct HashTableDeleter {
  void operator()(GHashTable* t) const noexcept { g_hash_table_unref(t); }
};
struct ValueDeleter {
  void operator()(SecretValue* v) const noexcept { secret_value_unref(v); }
};

bool is_unavailable_error(const GError* error) {
  if (error->domain == G_IO_ERROR) {
    // Cancelled only by our deadline; the rest are the bus or the service going away.
    switch (error->code) {
      case G_IO_ERROR_CANCELLED:
      case G_IO_ERROR_TIMED_OUT:
      case G_IO_ERROR_CLOSED:
      case G_IO_ERROR_NOT_CONNECTED:
      case G_IO_ERROR_CONNECTION_REFUSED:
      case G_IO_ERROR_NOT_FOUND:
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_BROKEN_PIPE:
      case G_IO_ERROR_PERMISSION_DENIED:
        return true;
      default:
        return false;
    }
  }
  if (error->domain == G_DBUS_ERROR) {
    switch (error->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_REPLY:
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_TIMED_OUT:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_ACCESS_DENIED:
      case G_DBUS_ERROR_AUTH_FAILED:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FORK_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
      case G_DBUS_ERROR_SPAWN_FILE_INVALID:
      case G_DBUS_ERROR_SPAWN_NO_MEMORY:
      case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
      case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
        return true;
      default:
        return false;
    }
  }
  if (error->domain == SECRET_ERROR) {
    // A locked collection the user did not unlock, or no default collection to store into.
    return error->code == SECRET_ERROR_IS_LOCKED || error->code == SECRET_ERROR_NO_SUCH_OBJECT;
  }
  return false;
}

KeychainError from_gerror(std::string_view what, GError* raw, bool timed_out) {
  std::unique_ptr<GError, ErrorDeleter> error(raw);
  if (timed_out)
    return unavailable(std::string(what) + ": the Secret Service did not answer in time");
  std::string message = std::string(what) + ": " + (error ? error->message : "unknown error");
  if (error && is_unavailable_error(error.get())) {
    KeychainError out = unavailable(std::move(message));
    out.locked = error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED;
    return out;
  }
  return failed(std::move(message));
}

struct ItemListDeleter {
  void operator()(GList* items) const noexcept { g_list_free_full(items, g_object_unref); }
};

// The attribute values must be C strings; a name with a NUL in it cannot be formed.
std::expected<void, KeychainError> check_names(std::string_view service, std::string_view account) {
  if (service.empty() || account.empty()) return std::unexpected(failed("empty keychain name"));
  if (service.find('\0') != std::string_view::npos || account.find('\0') != std::string_view::npos)
    return std::unexpected(failed("keychain name holds a NUL"));
  return {};
}

// One call: the bus check, the service proxy, the attributes and the deadline. Each operation
// runs asynchronously on a main context of the calling thread's own, which the call iterates
// until the operation is done; the deadline is a timeout source on that context that cancels
// the operation, so a call needs no thread besides the caller's.
class Call {
 public:
  Call(std::string_view service, std::string_view account)
      : service_name_(service), account_name_(account) {}
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  ~Call() {
    if (deadline_ != nullptr) {
      g_source_destroy(deadline_);
      g_source_unref(deadline_);
    }
    if (context_ != nullptr) {
      // What the finished operation left for the context (a cancelled call's clean-up) runs
      // now: nothing iterates this context later.
      while (g_main_context_iteration(context_, FALSE)) {
      }
      g_main_context_pop_thread_default(context_);
      g_main_context_unref(context_);
    }
  }

  std::expected<SecretService*, KeychainError> open(std::chrono::milliseconds timeout) {
    if (!session_bus_reachable())
      return std::unexpected(unavailable("no session bus: the Secret Service is unavailable"));
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    cancellable_.reset(g_cancellable_new());
    deadline_ =
        g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(timeout.count(), 0)));
    g_source_set_callback(deadline_, &Call::expire, this, nullptr);
    g_source_attach(deadline_, context_);
    GError* error = nullptr;
    Result got = run([&](GAsyncReadyCallback done, gpointer data) {
      secret_service_get(SECRET_SERVICE_NONE, cancellable_.get(), done, data);
    });
    SecretService* service = secret_service_get_finish(got.get(), &error);
    if (service == nullptr) return std::unexpected(from_gerror("connect", error, expired_));
    service_.reset(service);
    attributes_.reset(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attributes_.get(), const_cast<char*>("service"),
                        const_cast<char*>(service_name_.c_str()));
    g_hash_table_insert(attributes_.get(), const_cast<char*>("account"),
                        const_cast<char*>(account_name_.c_str()));
    return service;
  }

  struct ResultDeleter {
    void operator()(GAsyncResult* r) const noexcept { g_object_unref(r); }
  };
  using Result = std::unique_ptr<GAsyncResult, ResultDeleter>;

  // Starts one asynchronous operation with (callback, data) and iterates the call's context
  // until it has finished (or been cancelled at the deadline, which also finishes it).
  template <class Start>
  Result run(Start start) {
    GAsyncResult* result = nullptr;
    start(&Call::finished, &result);
    while (result == nullptr) g_main_context_iteration(context_, TRUE);
    return Result(result);
  }

  GHashTable* attributes() const { return attributes_.get(); }
  GCancellable* cancellable() const { return cancellable_.get(); }
  const std::string& service_name() const { return service_name_; }
  const std::string& account_name() const { return account_name_; }
  // True when the deadline had passed.
  bool expired() const { return expired_; }

 private:
  static void finished(GObject*, GAsyncResult* result, gpointer data) {
    *static_cast<GAsyncResult**>(data) = G_ASYNC_RESULT(g_object_ref(result));
  }
  static gboolean expire(gpointer data) {
    auto* call = static_cast<Call*>(data);
    call->expired_ = true;
    g_cancellable_cancel(call->cancellable_.get());
    return G_SOURCE_REMOVE;
  }

  std::string service_name_;
  std::string account_name_;
  GMainContext* context_ = nullptr;
  GSource* deadline_ = nullptr;
  bool expired_ = false;
  std::unique_ptr<GCancellable, ObjectDeleter> cancellable_;
  std::unique_ptr<SecretService, ObjectDeleter> service_;
  std::unique_ptr<GHashTable, HashTableDeleter> attributes_;
};

}  // namespace

bool session_bus_reachable() {
  // GLib looks no further than these before trying to start a bus of its own; a bus found
  // elsewhere reaches it through adopt_session_bus_address.
  return find_session_bus_address({.run_user = std::nullopt}).has_value();
}

SecretServiceKeychain::SecretServiceKeychain(std::chrono::milliseconds timeout)
    : timeout_(timeout) {}

std::expected<std::optional<SecretBytes>, KeychainError> SecretServiceKeychain::read_item(
    std::string_view service, std::string_view account) {
  if (auto ok = check_names(service, account); !ok) return std::unexpected(ok.error());
  std::lock_guard lock(mutex_);
  Call call(service, account);
  auto proxy = call.open(timeout_);
  if (!proxy) return std::unexpected(proxy.error());
  Call::Result done = call.run([&](GAsyncReadyCallback callback, gpointer data) {
    secret_service_lookup(*proxy, &kSchema, call.attributes(), call.cancellable(), callback, data);
  });
  GError* error = nullptr;
  std::unique_ptr<SecretValue, ValueDeleter> value(
      secret_service_lookup_finish(*proxy, done.get(), &error));
  if (error != nullptr || call.expired()) {
    return std::unexpected(from_gerror("read", error, call.expired()));
  }
  if (!value) {
    // The lookup finds nothing in a locked collection (its unlock prompt failed or was
    // dismissed); the items' attributes can still be searched there without unlocking.
    Call::Result searched = call.run([&](GAsyncReadyCallback callback, gpointer data) {
      secret_service_search(*proxy, &kSchema, call.attributes(), SECRET_SEARCH_ALL,
                            call.cancellable(), callback, data);
    });
    std::unique_ptr<GList, ItemListDeleter> items(
        secret_service_search_finish(*proxy, searched.get(), &error));
    if (error != nullptr || call.expired()) {
      return std::unexpected(from_gerror("search", error, call.expired()));
    }
    for (GList* at = items.get(); at != nullptr; at = at->next) {
      if (secret_item_get_locked(SECRET_ITEM(at->data)) != FALSE) {
        KeychainError locked = unavailable("read: the collection holding the item is locked");
        locked.locked = true;
        return std::unexpected(std::move(locked));
      }
    }
    return std::optional<SecretBytes>();
  }
  gsize length = 0;
  const gchar* data = secret_value_get(value.get(), &length);
  return std::optional<SecretBytes>(
      SecretBytes(std::span(reinterpret_cast<const std::uint8_t*>(data), length)));
}

std::expected<void, KeychainError> SecretServiceKeychain::store_item(
    std::string_view service, std::string_view account, std::span<const std::uint8_t> secret) {
  if (auto ok = check_names(service, account); !ok) return std::unexpected(ok.error());
  std::lock_guard lock(mutex_);
  Call call(service, account);
  auto proxy = call.open(timeout_);
  if (!proxy) return std::unexpected(proxy.error());
  // secret_value_new copies into libsecret's wiped memory.
  std::unique_ptr<SecretValue, ValueDeleter> value(
      secret_value_new(reinterpret_cast<const gchar*>(secret.data()),
                       static_cast<gssize>(secret.size()), kBinaryContentType));
  std::string label = call.service_name() + " " + call.account_name();
  Call::Result done = call.run([&](GAsyncReadyCallback callback, gpointer data) {
    secret_service_store(*proxy, nullptr, call.attributes(), SECRET_COLLECTION_DEFAULT,
                         label.c_str(), value.get(), call.cancellable(), callback, data);
  });
  GError* error = nullptr;
  const gboolean stored = secret_service_store_finish(*proxy, done.get(), &error);
  if (!stored || error != nullptr || call.expired()) {
    return std::unexpected(from_gerror("store", error, call.expired()));
  }
  return {};
}

std::expected<bool, KeychainError> SecretServiceKeychain::delete_item(std::string_view service,
                                                                      std::string_view account) {
  if (auto ok = check_names(service, account); !ok) return std::unexpected(ok.error());
  std::lock_guard lock(mutex_);
  Call call(service, account);
  auto proxy = call.open(timeout_);
  if (!proxy) return std::unexpected(proxy.error());
  Call::Result done = call.run([&](GAsyncReadyCallback callback, gpointer data) {
    secret_service_clear(*proxy, &kSchema, call.attributes(), call.cancellable(), callback, data);
  });
  GError* error = nullptr;
  const gboolean deleted = secret_service_clear_finish(*proxy, done.get(), &error);
  if (error != nullptr || call.expired()) {
    return std::unexpected(from_gerror("delete", error, call.expired()));
  }
  return deleted != FALSE;
}

}  // namespace tamberlyn::platform
