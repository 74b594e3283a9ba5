#include "platform/gtk/tray_indicator.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cstring>

namespace tamberlyn::platform::gtk {

struct TrayIndicator::Impl {
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  std::function<void(const std::string&)> on_item;
};

namespace {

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

}  // namespace

std::expected<std::unique_ptr<TrayIndicator>, std::string> TrayIndicator::create(
    TrayOptions options, std::function<void(const std::string& id)> on_item) {
  std::unique_ptr<TrayIndicator> self(new TrayIndicator());
  self->impl_ = std::make_unique<Impl>();
  Impl& impl = *self->impl_;
  impl.on_item = std::move(on_item);
  impl.indicator = app_indicator_new(options.id.c_str(), options.icon_name.c_str(),
                                     APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (impl.indicator == nullptr) return std::unexpected(std::string("tray icon unavailable"));
  if (!options.icon_dir.empty()) {
    add_icon_search_path(options.icon_dir);
    app_indicator_set_icon_theme_path(impl.indicator, options.icon_dir.c_str());
  }
  app_indicator_set_icon_full(impl.indicator, options.icon_name.c_str(), options.title.c_str());
  app_indicator_set_title(impl.indicator, options.title.c_str());

  impl.menu = gtk_menu_new();
  g_object_ref_sink(impl.menu);
  for (const TrayItem& item : options.items) {
    GtkWidget* entry = gtk_menu_item_new_with_label(item.label.c_str());
    auto* data = new ItemData{&impl, item.id};
    g_signal_connect_data(
        entry, "activate",
        G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
          auto* d = static_cast<ItemData*>(p);
          if (d->impl->on_item) d->impl->on_item(d->id);
        }),
        data, +[](gpointer p, GClosure*) { delete static_cast<ItemData*>(p); },
        G_CONNECT_DEFAULT);
    gtk_menu_shell_append(GTK_MENU_SHELL(impl.menu), entry);
    gtk_widget_show(entry);
    if (!options.secondary_item_id.empty() && item.id == options.secondary_item_id) {
      app_indicator_set_secondary_activate_target(impl.indicator, entry);
    }
  }
  app_indicator_set_menu(impl.indicator, GTK_MENU(impl.menu));
  app_indicator_set_status(impl.indicator, APP_INDICATOR_STATUS_ACTIVE);
  return self;
}

TrayIndicator::~TrayIndicator() {
  if (!impl_) return;
  if (impl_->indicator != nullptr) {
    app_indicator_set_status(impl_->indicator, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(impl_->indicator);
  }
  if (impl_->menu != nullptr) {
    gtk_widget_destroy(impl_->menu);
    g_object_unref(impl_->menu);
  }
}

bool status_notifier_host_registered(std::chrono::milliseconds wait) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
      "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<gint>(wait.count()),
      nullptr, nullptr);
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
