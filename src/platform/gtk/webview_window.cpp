#include "platform/gtk/webview_window.h"

#include <libsoup/soup.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/json.h"
#include "platform/gtk/main_thread.h"

// Last: the X11 headers define short macros (None, Status, Bool).
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace tamberlyn::platform::gtk {

namespace {

// Runs before any script of the page, outside its CSP: the one function that events are
// dispatched through, fixed so that nothing in the page can replace it.
constexpr const char* kEventBridgeScript = R"JS((() => {
  const emit = (event, payload) => window.dispatchEvent(
      new CustomEvent("tamberlyn-native-event", { detail: { event, payload } }));
  Object.defineProperty(window, "__tamberlynEmit",
      { value: Object.freeze(emit), writable: false, configurable: false, enumerable: false });
})();)JS";

constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kContentTypes = {{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".ttf", "font/ttf"},
    {".txt", "text/plain; charset=utf-8"},
}};

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A page path: absolute, no empty, "." or ".." segment, no backslash or NUL.
bool clean_page_path(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos)
    return false;
  std::size_t start = 1;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

// A page whose process ends again this soon after it was loaded again is left as it is: it
// would otherwise take its process down over and over.
constexpr gint64 kPageRestartSpacingUs = 10'000'000;

std::string start_page() { return std::string(kPageOrigin) + "/index.html"; }

void finish_not_found(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// GTK picks the X input method for Korean, Japanese and Chinese locales when no input method
// framework is set up. With no input method server named either (XMODIFIERS), that is Xlib's
// local one, which offers nothing that GTK's own simple input method lacks; but once a text
// field of the page takes the focus, a view drawn without compositing is never shown again (the
// window stays its background colour). There the simple input method is used; a chosen module
// (GTK_IM_MODULE, the desktop's setting) or a named server is left alone.
void avoid_serverless_x_input_method() {
#ifdef GDK_WINDOWING_X11
  if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) return;
  const char* chosen = g_getenv("GTK_IM_MODULE");
  if (chosen != nullptr && *chosen != '\0') return;
  const char* server = g_getenv("XMODIFIERS");
  if (server != nullptr && *server != '\0' && std::strcmp(server, "@im=none") != 0) return;
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  gchar* setting = nullptr;
  g_object_get(settings, "gtk-im-module", &setting, nullptr);
  const bool set = setting != nullptr && *setting != '\0';
  g_free(setting);
  if (set) return;
  GtkIMContext* probe = gtk_im_multicontext_new();
  // The module is picked when the context is first used.
  gtk_im_context_reset(probe);
  const char* id = gtk_im_multicontext_get_context_id(GTK_IM_MULTICONTEXT(probe));
  const bool xim = id != nullptr && std::strcmp(id, "xim") == 0;
  g_object_unref(probe);
  if (xim) g_object_set(settings, "gtk-im-module", "gtk-im-context-simple", nullptr);
#endif
}

}  // namespace

std::string_view page_content_type(std::string_view path) {
  for (const auto& [suffix, type] : kContentTypes) {
    if (ends_with(path, suffix)) return type;
  }
  return "application/octet-stream";
}

bool page_navigation_allowed(std::string_view uri) {
  GUri* parsed = g_uri_parse(std::string(uri).c_str(), G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) return false;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  const bool allowed = scheme != nullptr && std::strcmp(scheme, kPageScheme) == 0 &&
                       host != nullptr && std::strcmp(host, kPageHost) == 0 &&
                       g_uri_get_port(parsed) == -1 && g_uri_get_userinfo(parsed) == nullptr;
  g_uri_unref(parsed);
  return allowed;
}

std::expected<std::unique_ptr<WebViewWindow>, std::string> WebViewWindow::create(
    GtkApplication* application, WindowOptions options, WindowCallbacks callbacks) {
  std::unique_ptr<WebViewWindow> self(new WebViewWindow());
  self->options_ = std::move(options);
  self->callbacks_ = std::move(callbacks);

  avoid_serverless_x_input_method();
  // Ephemeral: nothing of the page (cookies, storage, caches) is written to disk.
  self->context_ = webkit_web_context_new_ephemeral();
  if (self->options_.controlled_by_automation) {
    webkit_web_context_set_automation_allowed(self->context_, TRUE);
  }
  webkit_web_context_register_uri_scheme(self->context_, kPageScheme, &WebViewWindow::serve,
                                         self.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(self->context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);

  self->content_ = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(self->content_,
                                                                         "tamberlyn", nullptr);
  g_signal_connect(self->content_, "script-message-with-reply-received::tamberlyn",
                   G_CALLBACK(&WebViewWindow::on_command), self.get());
  WebKitUserScript* bridge = webkit_user_script_new(
      kEventBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(self->content_, bridge);
  webkit_user_script_unref(bridge);

  GtkWidget* view = GTK_WIDGET(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", self->context_, "user-content-manager", self->content_,
      "is-controlled-by-automation", self->options_.controlled_by_automation ? TRUE : FALSE,
      nullptr));
  if (view == nullptr) return std::unexpected(std::string("web view unavailable"));
  self->view_ = WEBKIT_WEB_VIEW(view);
  WebKitSettings* settings = webkit_web_view_get_settings(self->view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  g_signal_connect(view, "decide-policy", G_CALLBACK(&WebViewWindow::on_decide_policy),
                   self.get());
  g_signal_connect(view, "create", G_CALLBACK(&WebViewWindow::on_create), self.get());
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(&WebViewWindow::on_page_process_ended), self.get());

  GtkWidget* window = gtk_application_window_new(application);
  self->window_ = GTK_WINDOW(window);
  gtk_window_set_title(self->window_, self->options_.title.c_str());
  gtk_window_set_default_size(self->window_, self->options_.width, self->options_.height);
  GdkGeometry geometry{};
  geometry.min_width = self->options_.min_width;
  geometry.min_height = self->options_.min_height;
  gtk_window_set_geometry_hints(self->window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  GList* icons = nullptr;
  for (const std::string& resource : self->options_.icon_resources) {
    if (GdkPixbuf* icon = gdk_pixbuf_new_from_resource(resource.c_str(), nullptr)) {
      icons = g_list_append(icons, icon);
    }
  }
  if (icons != nullptr) {
    gtk_window_set_icon_list(self->window_, icons);
    g_list_free_full(icons, g_object_unref);
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "delete-event", G_CALLBACK(&WebViewWindow::on_delete), self.get());
  g_signal_connect(window, "focus-out-event", G_CALLBACK(&WebViewWindow::on_focus_out),
                   self.get());
  g_signal_connect(window, "destroy", G_CALLBACK(&WebViewWindow::on_destroy), self.get());
  // Taken by the window before the page sees the keys: Ctrl+W closes as the close button does,
  // Ctrl+Q quits.
  GtkAccelGroup* keys = gtk_accel_group_new();
  gtk_accel_group_connect(
      keys, GDK_KEY_w, GDK_CONTROL_MASK, GtkAccelFlags(0),
      g_cclosure_new(G_CALLBACK(&WebViewWindow::on_close_key), self.get(), nullptr));
  gtk_accel_group_connect(
      keys, GDK_KEY_q, GDK_CONTROL_MASK, GtkAccelFlags(0),
      g_cclosure_new(G_CALLBACK(&WebViewWindow::on_quit_key), self.get(), nullptr));
  gtk_window_add_accel_group(self->window_, keys);
  g_object_unref(keys);
  gtk_widget_show(view);

  webkit_web_view_load_uri(self->view_, start_page().c_str());
  return self;
}

WebViewWindow::~WebViewWindow() {
  if (window_ != nullptr && !destroyed_) {
    // The view goes with the window.
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
  if (content_ != nullptr) {
    g_signal_handlers_disconnect_by_data(content_, this);
    g_object_unref(content_);
  }
  if (context_ != nullptr) g_object_unref(context_);
}

void WebViewWindow::serve(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<WebViewWindow*>(data);
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
  const char* host = uri != nullptr ? g_uri_get_host(uri) : nullptr;
  std::string path = webkit_uri_scheme_request_get_path(request);
  const bool own_host = host != nullptr && std::strcmp(host, kPageHost) == 0;
  if (uri != nullptr) g_uri_unref(uri);
  if (path == "/" || path.empty()) path = "/index.html";
  if (!own_host || !clean_page_path(path)) return finish_not_found(request);

  const std::string resource = self->options_.resource_prefix + path;
  GBytes* bytes =
      g_resources_lookup_data(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (bytes == nullptr) return finish_not_found(request);
  const gsize length = g_bytes_get_size(bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  g_object_unref(stream);
  const std::string type(page_content_type(path));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  const std::string csp(kContentSecurityPolicy);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_message_headers_append(headers, "Referrer-Policy", "no-referrer");
  // The response takes the headers.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

namespace {

struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

void answer_on_main(std::shared_ptr<PendingReply> pending, bool ok, SecretString text) {
  if (pending->reply == nullptr) return;
  if (ok) {
    GBytes* bytes = g_bytes_new_static(text.data(), text.size());
    JSCValue* value = jsc_value_new_string_from_bytes(pending->context, bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(pending->reply, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(pending->reply, text.c_str());
  }
  webkit_script_message_reply_unref(pending->reply);
  g_object_unref(pending->context);
  pending->reply = nullptr;
}

}  // namespace

gboolean WebViewWindow::on_command(WebKitUserContentManager*, JSCValue* value,
                                   WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<WebViewWindow*>(data);
  auto pending = std::make_shared<PendingReply>(
      PendingReply{webkit_script_message_reply_ref(reply),
                   JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))});
  CommandReplyFn answer = [pending](bool ok, SecretString text) {
    // The JSON text may hold a revealed value: it moves, never copies, to the main thread.
    auto shared = std::make_shared<SecretString>(std::move(text));
    post_to_main([pending, ok, shared] { answer_on_main(pending, ok, std::move(*shared)); });
  };
  SecretString message;
  if (jsc_value_is_string(value)) {
    // The text can hold a password: copied into wiping storage, the GLib copy wiped.
    char* raw = jsc_value_to_string(value);
    if (raw != nullptr) {
      const std::size_t size = std::strlen(raw);
      message.assign(raw, size);
      secure_wipe(raw, size);
      g_free(raw);
    }
  }
  if (self->callbacks_.on_command) {
    self->callbacks_.on_command(std::move(message), std::move(answer));
  } else {
    answer(false, SecretString("no command handler"));
  }
  return TRUE;
}

gboolean WebViewWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  if (uri != nullptr && page_navigation_allowed(uri)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

GtkWidget* WebViewWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // no second window, whatever asked for it
}

gboolean WebViewWindow::on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* self = static_cast<WebViewWindow*>(data);
  gtk_widget_hide(widget);
  if (self->callbacks_.on_close_requested) self->callbacks_.on_close_requested();
  return TRUE;  // the window stays; the application lives on in the tray
}

gboolean WebViewWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<WebViewWindow*>(data);
  if (self->callbacks_.on_focus_lost) self->callbacks_.on_focus_lost();
  return FALSE;
}

gboolean WebViewWindow::on_close_key(GtkAccelGroup*, GObject*, guint, GdkModifierType,
                                     gpointer data) {
  auto* self = static_cast<WebViewWindow*>(data);
  if (!self->destroyed_) gtk_window_close(self->window_);
  return TRUE;
}

gboolean WebViewWindow::on_quit_key(GtkAccelGroup*, GObject*, guint, GdkModifierType,
                                    gpointer data) {
  auto* self = static_cast<WebViewWindow*>(data);
  if (self->callbacks_.on_quit_requested) self->callbacks_.on_quit_requested();
  return TRUE;
}

void WebViewWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<WebViewWindow*>(data);
  self->destroyed_ = true;
  if (self->callbacks_.on_destroyed) self->callbacks_.on_destroyed();
}

// WebKit leaves the view blank when the page's process crashes; the window would stay unusable
// until the application quits.
void WebViewWindow::on_page_process_ended(WebKitWebView* view,
                                          WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* self = static_cast<WebViewWindow*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || self->destroyed_) return;
  const char* what =
      reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "went over its memory limit" : "crashed";
  const gint64 now = g_get_monotonic_time();
  if (self->page_restarted_at_ != 0 && now - self->page_restarted_at_ < kPageRestartSpacingUs) {
    std::fprintf(stderr, "Tamberlyn: the page's process %s again at once; not loading it again\n",
                 what);
    return;
  }
  self->page_restarted_at_ = now;
  std::fprintf(stderr, "Tamberlyn: the page's process %s; loading the page again\n", what);
  webkit_web_view_load_uri(view, start_page().c_str());
}

void WebViewWindow::show_and_focus(const std::string& activation_token) {
  if (destroyed_) return;
  gtk_window_deiconify(window_);
  if (!activation_token.empty()) {
    // The next present uses it: on X11 the time in it stamps the focus request, on Wayland it
    // is the xdg-activation token.
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(display)) {
      gdk_x11_display_set_startup_notification_id(display, activation_token.c_str());
    }
#endif
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(display)) {
      gdk_wayland_display_set_startup_notification_id(display, activation_token.c_str());
    }
#endif
  }
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_present(window_);
}

void WebViewWindow::hide() {
  if (!destroyed_) gtk_widget_hide(GTK_WIDGET(window_));
}

bool WebViewWindow::visible() const {
  return !destroyed_ && gtk_widget_get_visible(GTK_WIDGET(window_));
}

void WebViewWindow::emit_event(std::string_view name, std::string_view payload_json) {
  if (destroyed_) return;
  SecretString script = "window.__tamberlynEmit(";
  json::append_string_literal(script, name);
  script += ",";
  script.append(payload_json.empty() ? std::string_view("null") : payload_json);
  script += ");";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

namespace {

struct ClearBox {
  bool done = false;
  bool ok = false;
};

void on_cleared(GObject* source, GAsyncResult* result, gpointer data) {
  auto* box = static_cast<std::shared_ptr<ClearBox>*>(data);
  (*box)->ok = webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source),
                                                        result, nullptr) != FALSE;
  (*box)->done = true;
  delete box;
}

}  // namespace

std::expected<void, std::string> WebViewWindow::clear_browsing_data(
    std::optional<std::chrono::milliseconds> limit) {
  if (destroyed_) return std::unexpected(std::string("main window destroyed"));
  WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(context_);
  auto box = std::make_shared<ClearBox>();
  webkit_website_data_manager_clear(manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, on_cleared,
                                    new std::shared_ptr<ClearBox>(box));
  const gint64 deadline =
      limit ? g_get_monotonic_time() +
                  std::chrono::duration_cast<std::chrono::microseconds>(*limit).count()
            : G_MAXINT64;
  while (!box->done && g_get_monotonic_time() < deadline) {
    g_main_context_iteration(nullptr, FALSE) || (g_usleep(1'000), true);
  }
  if (!box->done) return std::unexpected(std::string("browsing data not cleared in time"));
  if (!box->ok) return std::unexpected(std::string("browsing data not cleared"));
  return {};
}

}  // namespace tamberlyn::platform::gtk
