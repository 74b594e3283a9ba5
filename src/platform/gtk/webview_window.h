// The window `main`: a GTK application window holding a WebKitGTK view that shows the page
// from the application's own secure custom scheme. The page reaches the native side only
// through the script message handler "tamberlyn" (one JSON message, one asynchronous reply)
// and receives events evaluated into it; it may not navigate anywhere but the scheme, open
// windows, or keep browsing data.
//
// Main thread only, except where a member says otherwise.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"

namespace tamberlyn::platform::gtk {

inline constexpr const char* kPageScheme = "tamberlyn";
inline constexpr const char* kPageHost = "app";
inline constexpr const char* kPageOrigin = "tamberlyn://app";
// Sent with every file of the page: only the application's own origin for scripts, styles,
// fonts and everything else; data: and blob: for images and media; no network connections, no
// plug-ins, frames, base URI or form targets.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
    "media-src 'self' data: blob:; font-src 'self'; connect-src 'none'; object-src 'none'; "
    "frame-src 'none'; base-uri 'none'; form-action 'none'";

// The Content-Type of a page file by its extension; "application/octet-stream" when unknown.
[[nodiscard]] std::string_view page_content_type(std::string_view path);

// Whether the view may load `uri`: only the page scheme, on the page host.
[[nodiscard]] bool page_navigation_allowed(std::string_view uri);

// The reply to one page command: ok with the JSON text of the value, or the error string the
// page rejects with. Callable once, from any thread.
using CommandReplyFn = std::function<void(bool ok, SecretString text)>;

struct WindowOptions {
  std::string title = "Tamberlyn";
  int width = 1180;
  int height = 780;
  int min_width = 760;
  int min_height = 620;
  // The GResource folder holding the page ("/index.html" below it is the start page).
  std::string resource_prefix;
  // GResource paths of the window icons, largest last.
  std::vector<std::string> icon_resources;
  // Built for a WebDriver session: the view is marked as controlled by automation.
  bool controlled_by_automation = false;
};

struct WindowCallbacks {
  // A message from the page: its JSON text and the reply.
  std::function<void(SecretString message, CommandReplyFn reply)> on_command;
  // The user asked to close the window (its close button or Ctrl+W); it is hidden instead.
  std::function<void()> on_close_requested;
  // Ctrl+Q in the window.
  std::function<void()> on_quit_requested;
  std::function<void()> on_focus_lost;
  std::function<void()> on_destroyed;
};

class WebViewWindow {
 public:
  // Builds the window (not shown) with its own ephemeral web context and starts loading the
  // page. Fails when the view cannot be made.
  [[nodiscard]] static std::expected<std::unique_ptr<WebViewWindow>, std::string> create(
      GtkApplication* application, WindowOptions options, WindowCallbacks callbacks);
  ~WebViewWindow();
  WebViewWindow(const WebViewWindow&) = delete;
  WebViewWindow& operator=(const WebViewWindow&) = delete;

  GtkWindow* window() const noexcept { return window_; }
  WebKitWebView* view() const noexcept { return view_; }
  WebKitWebContext* context() const noexcept { return context_; }

  // Un-minimises, shows and focuses the window; with the activation token (or startup id) of
  // the user's action where there is one, which a compositor needs before it gives the focus.
  void show_and_focus(const std::string& activation_token = {});
  void hide();
  [[nodiscard]] bool visible() const;

  // Dispatches "tamberlyn-native-event" {event, payload} in the page; `payload_json` must be
  // JSON text.
  void emit_event(std::string_view name, std::string_view payload_json);

  // Clears every kind of website data of the view's context, turning the main context until
  // WebKit answers (its network process may take a while to start on a busy machine), or for
  // at most `limit`.
  [[nodiscard]] std::expected<void, std::string> clear_browsing_data(
      std::optional<std::chrono::milliseconds> limit = std::nullopt);

 private:
  WebViewWindow() = default;
  static void serve(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_command(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_close_key(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer self);
  static gboolean on_quit_key(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_page_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                    gpointer self);

  WindowOptions options_;
  WindowCallbacks callbacks_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  bool destroyed_ = false;
  // When the page was last loaded again after its process ended (monotonic microseconds).
  gint64 page_restarted_at_ = 0;
};

}  // namespace tamberlyn::platform::gtk
