#include "platform/gtk/tray_indicator.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace tamberlyn::platform::gtk {

struct TrayIndicator::Impl {
  TrayOptions options;
  std::function<void(const std::string&)> on_item;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  // The items of `menu`, in the order of options.items.
  std::vector<GtkWidget*> entries;
  // Indicators whose registration the library lost, kept passive: its pending calls may
  // still reach them, so they live as long as this.
  std::vector<std::pair<AppIndicator*, GtkWidget*>> lost;
  guint check = 0;
  GCancellable* cancellable = nullptr;
};

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
// How long after it is made an indicator should be registered with a watcher that is there.
constexpr guint kRegistrationCheckSeconds = 3;
constexpr std::size_t kMostRebuilds = 3;

struct ItemData {
  TrayIndicator::Impl* impl;
  std::string id;
};

// The indicator's stand-in when no StatusNotifierWatcher runs (a GtkStatusIcon) looks the
// icon folder up in the default icon theme's search path, and when the folder is not there its
// loop runs past the end of that list (a crash wherever the memory after it reads as zeroes).
// Put there first, the folder is found and the loop stops at it.
void add_icon_search_path(const std::filesystem::path& dir) {
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  if (theme == nullptr) return;
  gchar** paths = nullptr;
  gint count = 0;
  gtk_icon_theme_get_search_path(theme, &paths, &count);
  bool present = false;
  for (gint i = 0; i < count && !present; ++i) present = std::strcmp(paths[i], dir.c_str()) == 0;
  g_strfreev(paths);
  if (!present) gtk_icon_theme_append_search_path(theme, dir.c_str());
}

// The indicator and its menu as the options say, shown; false when the library made none.
bool build_indicator(TrayIndicator::Impl& impl, const std::string& id) {
  const TrayOptions& options = impl.options;
  AppIndicator* indicator = app_indicator_new(id.c_str(), options.icon_name.c_str(),
                                              APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (indicator == nullptr) return false;
  if (!options.icon_dir.empty()) {
    add_icon_search_path(options.icon_dir);
    app_indicator_set_icon_theme_path(indicator, options.icon_dir.c_str());
  }
  app_indicator_set_icon_full(indicator, options.icon_name.c_str(), options.title.c_str());
  app_indicator_set_title(indicator, options.title.c_str());

  GtkWidget* menu = gtk_menu_new();
  g_object_ref_sink(menu);
  std::vector<GtkWidget*> entries;
  for (const TrayItem& item : options.items) {
    GtkWidget* entry = gtk_menu_item_new_with_label(item.label.c_str());
    entries.push_back(entry);
    auto* data = new ItemData{&impl, item.id};
    g_signal_connect_data(
        entry, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
          auto* d = static_cast<ItemData*>(p);
          if (d->impl->on_item) d->impl->on_item(d->id);
        }),
        data, +[](gpointer p, GClosure*) { delete static_cast<ItemData*>(p); }, G_CONNECT_DEFAULT);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
    gtk_widget_show(entry);
    if (!options.secondary_item_id.empty() && item.id == options.secondary_item_id) {
      app_indicator_set_secondary_activate_target(indicator, entry);
    }
  }
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  impl.indicator = indicator;
  impl.menu = menu;
  impl.entries = std::move(entries);
  return true;
}

void schedule_registration_check(TrayIndicator::Impl& impl);

// Whether the library has registered the indicator with a watcher.
bool registered(AppIndicator* indicator) {
  gboolean connected = FALSE;
  g_object_get(indicator, "connected", &connected, nullptr);
  return connected;
}

// The library asks for its session bus on GLib's task threads and watches for the watcher on
// its own; when the watcher's answer comes first (those threads busy at start-up) it never
// makes its proxy to the watcher and never registers, until the watcher's name changes hands.
// A watcher that is there without our item gets a fresh indicator under a new id.
void on_watcher_owner(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  // Cancelled when the tray went away; then `data` is gone too.
  if (reply == nullptr) {
    g_error_free(error);
    return;
  }
  auto& impl = *static_cast<TrayIndicator::Impl*>(data);
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  if (!owned || registered(impl.indicator) || impl.lost.size() >= kMostRebuilds) return;

  const std::pair<AppIndicator*, GtkWidget*> old{impl.indicator, impl.menu};
  // Leaves the indicator as it was when the library makes none.
  if (!build_indicator(impl, impl.options.id + "_" + std::to_string(impl.lost.size() + 1))) return;
  app_indicator_set_status(old.first, APP_INDICATOR_STATUS_PASSIVE);
  impl.lost.push_back(old);
  schedule_registration_check(impl);
}

void schedule_registration_check(TrayIndicator::Impl& impl) {
  impl.check = g_timeout_add_seconds(
      kRegistrationCheckSeconds,
      +[](gpointer data) -> gboolean {
        auto& impl = *static_cast<TrayIndicator::Impl*>(data);
        impl.check = 0;
        if (registered(impl.indicator)) return G_SOURCE_REMOVE;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (bus == nullptr) return G_SOURCE_REMOVE;
        g_dbus_connection_call(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"),
            G_DBUS_CALL_FLAGS_NONE, -1, impl.cancellable, &on_watcher_owner, &impl);
        g_object_unref(bus);
        return G_SOURCE_REMOVE;
      },
      &impl);
}

void release_indicator(AppIndicator* indicator, GtkWidget* menu) {
  if (indicator != nullptr) {
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator);
  }
  if (menu != nullptr) {
    gtk_widget_destroy(menu);
    g_object_unref(menu);
  }
}

}  // namespace

std::expected<std::unique_ptr<TrayIndicator>, std::string> TrayIndicator::create(
    TrayOptions options, std::function<void(const std::string& id)> on_item) {
  std::unique_ptr<TrayIndicator> self(new TrayIndicator());
  self->impl_ = std::make_unique<Impl>();
  Impl& impl = *self->impl_;
  impl.options = std::move(options);
  impl.on_item = std::move(on_item);
  if (!build_indicator(impl, impl.options.id)) {
    return std::unexpected(std::string("tray icon unavailable"));
  }
  impl.cancellable = g_cancellable_new();
  schedule_registration_check(impl);
  return self;
}

void TrayIndicator::set_labels(const std::vector<TrayItem>& items) {
  for (const TrayItem& wanted : items) {
    for (std::size_t i = 0; i < impl_->options.items.size(); ++i) {
      TrayItem& item = impl_->options.items[i];
      if (item.id != wanted.id) continue;
      item.label = wanted.label;
      // The status-bar host hears of it through the menu's exported copy.
      if (i < impl_->entries.size()) {
        gtk_menu_item_set_label(GTK_MENU_ITEM(impl_->entries[i]), item.label.c_str());
      }
    }
  }
}

TrayIndicator::~TrayIndicator() {
  if (!impl_) return;
  if (impl_->check != 0) g_source_remove(impl_->check);
  if (impl_->cancellable != nullptr) {
    g_cancellable_cancel(impl_->cancellable);
    g_object_unref(impl_->cancellable);
  }
  release_indicator(impl_->indicator, impl_->menu);
  for (auto [indicator, menu] : impl_->lost) release_indicator(indicator, menu);
}

bool status_notifier_host_registered(std::chrono::milliseconds wait) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kWatcherName, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<gint>(wait.count()), nullptr, nullptr);
  g_object_unref(bus);
  if (reply == nullptr) return false;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  const bool registered =
      g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return registered;
}

}  // namespace tamberlyn::platform::gtk
