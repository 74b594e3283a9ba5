#include "app/gui/desktop_main.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/broker_server/app_services.h"
#include "app/broker_server/relay_handler.h"
#include "app/core/dispatch.h"
#include "app/core/host_commands.h"
#include "app/core/relay_runtime.h"
#include "app/core/setup.h"
#include "app/core/update_commands.h"
#include "app/gui/gtk_host.h"
#include "app/shell/events.h"
#include "app/shell/session_watch.h"
#include "app/shell/tray.h"
#include "common/fs.h"
#include "common/json.h"
#include "common/version.h"
#include "platform/data_dirs.h"
#include "platform/gtk/main_thread.h"
#include "platform/secret_service_keychain.h"

// Generated with the page (glib-compile-resources --manual-register).
extern "C" void tamberlyn_page_register_resource(void);

namespace tamberlyn::gui {

namespace {

constexpr std::string_view kInvalidMessageText = "invalid command message";
constexpr const char* kTrayId = "tamberlyn-main";
constexpr const char* kTrayIconName = "tamberlyn-tray";

struct DesktopRun {
  GtkApplication* application = nullptr;
  std::vector<std::string> arguments;
  bool automation = false;
  bool started = false;
  int failure_code = 0;
  std::shared_ptr<GtkAppHost> host;
  std::optional<commands::AppHandle> app;
};

std::vector<std::string> icon_resources() {
  return {std::string(kIconResourcePrefix) + "32x32.png",
          std::string(kIconResourcePrefix) + "128x128.png",
          std::string(kIconResourcePrefix) + "128x128@2x.png"};
}

// The indicator reads its icon from a file: the embedded one, written to the runtime folder.
std::optional<std::filesystem::path> write_tray_icon() {
  auto runtime = platform::runtime_directory();
  if (!runtime) return std::nullopt;
  auto dir = fs::ensure_private_directory(*runtime);
  if (!dir) return std::nullopt;
  const std::string resource = std::string(kIconResourcePrefix) + "128x128.png";
  GBytes* bytes = g_resources_lookup_data(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (bytes == nullptr) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &size));
  auto written = fs::durable_write_at(dir->get(), std::string(kTrayIconName) + ".png",
                                      std::span<const std::uint8_t>(data, size),
                                      fs::Replace::Allow);
  g_bytes_unref(bytes);
  if (!written) return std::nullopt;
  return *runtime;
}

commands::AppServices desktop_services(const std::shared_ptr<GtkAppHost>& host,
                                       const commands::AppHandle& app) {
  commands::AppServices services =
      commands::default_app_services(std::make_shared<platform::SecretServiceKeychain>());
  // The broker's socket and descriptor, answering with the relay that set-up starts.
  broker::install_broker_services(services, app, broker::relay_handler_factory());
  // After an unlock: the bridge and the hosts' skill files follow the device's connections.
  services.unlock_follow_ups.refresh_ai_bridge = commands::refresh_ai_bridge;
  services.open_general_pasteboard =
      []() -> std::expected<std::unique_ptr<commands::SecurePasteboard>, std::string> {
    auto pasteboard = std::make_unique<GtkPasteboard>();
    if (!pasteboard->ready()) return std::unexpected(std::string("no clipboard"));
    return pasteboard;
  };
  services.build_tray_menu = [host](const commands::AppHandle& app)
      -> std::expected<void, std::string> {
    const shell::TrayLabels labels = shell::tray_labels(shell::tray_language());
    platform::gtk::TrayOptions options;
    options.id = kTrayId;
    options.title = "Tamberlyn";
    options.icon_name = kTrayIconName;
    if (auto dir = write_tray_icon()) options.icon_dir = *dir;
    options.items = {{std::string(shell::kTrayOpenId), std::string(labels.open)},
                     {std::string(shell::kTrayLockId), std::string(labels.lock)},
                     {std::string(shell::kTrayQuitId), std::string(labels.quit)}};
    options.secondary_item_id = std::string(shell::kTrayOpenId);
    auto tray = platform::gtk::TrayIndicator::create(
        std::move(options), [weak = app.weak()](const std::string& id) {
          if (auto handle = weak.lock()) shell::handle_tray_menu_event(*handle, id);
        });
    if (!tray) return std::unexpected(std::move(tray).error());
    host->set_tray(std::move(*tray));
    return {};
  };
  services.start_session_watch = [](const commands::AppHandle& app) {
    return shell::start_session_watch(app);
  };
  return services;
}

#ifdef TAMBERLYN_AUTOMATION
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* run = static_cast<DesktopRun*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Tamberlyn");
  webkit_application_info_set_version(info, kAppVersionMajor, kAppVersionMinor, kAppVersionPatch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer p) -> WebKitWebView* {
                     auto* r = static_cast<DesktopRun*>(p);
                     platform::gtk::WebViewWindow* window = r->host->window();
                     if (window == nullptr) return nullptr;
                     window->show_and_focus();
                     return window->view();
                   }),
                   run);
}
#endif

std::optional<std::string> start(DesktopRun& run) {
  run.host = std::make_shared<GtkAppHost>(run.application, run.arguments);
  run.app.emplace(run.host, std::make_shared<shell::HelperOsSession>(
                                shell::native_session_helper()));
  const commands::WeakAppHandle weak = run.app->weak();

  platform::gtk::WindowOptions options;
  options.resource_prefix = kPageResourcePrefix;
  options.icon_resources = icon_resources();
  options.controlled_by_automation = run.automation;
  platform::gtk::WindowCallbacks callbacks;
  const std::weak_ptr<GtkAppHost> weak_host = run.host;
  callbacks.on_command = [weak, weak_host](SecretString message,
                                           platform::gtk::CommandReplyFn reply) {
    if (auto app = weak.lock()) {
      // After each command the tray's words follow the vault's language as the page's do (an
      // unlock, a language chosen in Settings): read on the pool, never on the main thread.
      auto answered = [reply = std::move(reply), weak, weak_host](bool ok, SecretString text) {
        reply(ok, std::move(text));
        auto host = weak_host.lock();
        if (!host) return;
        host->run_task([weak, weak_host] {
          auto app = weak.lock();
          auto host = weak_host.lock();
          if (!app || !host) return;
          if (auto state = app->state()) {
            host->follow_vault_language(shell::open_vault_language(*state));
          }
        });
      };
      handle_page_message(*app, std::move(message), std::move(answered));
    } else {
      reply(false, SecretString("application ended"));
    }
  };
  auto window_event = [weak](shell::WindowEvent event) {
    if (auto app = weak.lock()) shell::handle_window_event(*app, event);
  };
  callbacks.on_close_requested = [window_event] { window_event(shell::WindowEvent::CloseRequested); };
  callbacks.on_quit_requested = [window_event] { window_event(shell::WindowEvent::QuitRequested); };
  callbacks.on_focus_lost = [window_event] { window_event(shell::WindowEvent::FocusLost); };
  callbacks.on_destroyed = [window_event] { window_event(shell::WindowEvent::Destroyed); };
  auto window =
      platform::gtk::WebViewWindow::create(run.application, std::move(options), std::move(callbacks));
  if (!window) return std::move(window).error();
#ifdef TAMBERLYN_AUTOMATION
  if (run.automation) {
    g_signal_connect((*window)->context(), "automation-started",
                     G_CALLBACK(on_automation_started), &run);
  }
#endif
  run.host->set_window(std::move(*window));
  run.host->on_exit_requested = [weak] {
    if (auto app = weak.lock()) shell::handle_run_event(*app, shell::RunEvent::ExitRequested);
  };
  // The window is forward already; the page opens the approval's dialog again if it was closed.
  run.host->on_approval_notice_chosen = [weak](const Uuid& approval_id) {
    if (auto app = weak.lock()) (void)commands::emit_ai_approval_event(*app, approval_id);
  };

  auto started = commands::setup_app(*run.app, desktop_services(run.host, *run.app));
  if (!started) return std::move(started).error();
  // The application lives on in the tray with its window hidden.
  g_application_hold(G_APPLICATION(run.application));
  if (run.automation) run.host->show_main_window();
  return std::nullopt;
}

void on_activate(GtkApplication* application, gpointer data) {
  auto* run = static_cast<DesktopRun*>(data);
  if (run->started) {
    // A second launch handed over to this instance.
    if (run->app) commands::show_main_window(*run->app);
    return;
  }
  run->started = true;
  if (std::optional<std::string> failure = start(*run)) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(kBuildFailedText.size()),
                 kBuildFailedText.data(), failure->c_str());
    run->failure_code = 1;
    g_application_quit(G_APPLICATION(application));
  }
}

// WebKit's remote inspector lets whoever sets its variables (any program of the user that starts
// us) read and drive the page. Only a WebDriver session of a test build, which reaches the
// window through it, keeps them; every other start drops them before WebKit reads them.
void drop_remote_inspector(bool automation) {
  if (automation) return;
  std::vector<std::string> names;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    if (variable.starts_with("WEBKIT_INSPECTOR")) {
      names.emplace_back(variable.substr(0, variable.find('=')));
    }
  }
  for (const std::string& name : names) (void)::unsetenv(name.c_str());
}

gboolean on_terminate(gpointer data) {
  auto* run = static_cast<DesktopRun*>(data);
  if (run->app) {
    run->app->host().run_lock_task([weak = run->app->weak()] {
      if (auto app = weak.lock()) shell::quit_application(*app);
    });
  } else {
    g_application_quit(G_APPLICATION(run->application));
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

void handle_page_message(const commands::AppHandle& app, SecretString message,
                         platform::gtk::CommandReplyFn reply) {
  auto parsed = json::parse(std::string_view(message));
  secure_wipe(message.data(), message.size());
  if (!parsed || !parsed->is_object()) {
    if (parsed) commands::wipe_argument_texts(*parsed);
    reply(false, SecretString(kInvalidMessageText));
    return;
  }
  auto cmd = parsed->find("cmd");
  if (cmd == parsed->end() || !cmd->is_string()) {
    commands::wipe_argument_texts(*parsed);
    reply(false, SecretString(kInvalidMessageText));
    return;
  }
  const std::string name(cmd->get_ref<const SecretString&>());
  json::Value arguments = json::Value::object();
  if (auto args = parsed->find("args"); args != parsed->end() && !args->is_null()) {
    arguments = std::move(*args);
  }
  json::dispose(*parsed);
  auto shared_reply = std::make_shared<platform::gtk::CommandReplyFn>(std::move(reply));
  const bool handled = commands::dispatch_command(
      app, name, std::move(arguments), [shared_reply](commands::InvokeResponse response) {
        if (response.ok) {
          (*shared_reply)(true, std::move(response.json));
          return;
        }
        // The page rejects with the error string itself, not its JSON form.
        auto text = json::parse(std::string_view(response.json));
        if (text && text->is_string()) {
          (*shared_reply)(false, SecretString(text->get_ref<const SecretString&>()));
        } else {
          (*shared_reply)(false, std::move(response.json));
        }
      });
  if (!handled) (*shared_reply)(false, SecretString("unknown command `" + name + "`"));
}

void register_page_resources() {
  static const bool registered = [] {
    tamberlyn_page_register_resource();
    return true;
  }();
  (void)registered;
}

int run_gtk_desktop(const char* program, std::vector<std::string> arguments) {
  platform::gtk::mark_main_thread();
  DesktopRun run;
  run.arguments = std::move(arguments);
#ifdef TAMBERLYN_AUTOMATION
  for (const std::string& argument : run.arguments) {
    if (argument == kAutomationArgument) run.automation = true;
  }
#endif
  // Before GTK starts any thread: this changes the environment.
  drop_remote_inspector(run.automation);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(kNoDisplayText.size()), kNoDisplayText.data());
    return kExitNoDisplay;
  }
  register_page_resources();
  // The system bus is reached first, with its bound, before the web view asks for it without
  // one (see tamberlyn_session.h).
  (void)shell::native_session_helper().session_unlocked();
  run.application = gtk_application_new(
      kApplicationId, run.automation ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS);
  g_set_application_name("Tamberlyn");
  g_signal_connect(run.application, "activate", G_CALLBACK(on_activate), &run);
  const guint term = g_unix_signal_add(SIGTERM, on_terminate, &run);
  const guint interrupt = g_unix_signal_add(SIGINT, on_terminate, &run);

  // Our own arguments (--autostart, --automation) are not GApplication's to parse.
  char* argv[] = {const_cast<char*>(program), nullptr};
  int status = g_application_run(G_APPLICATION(run.application), 1, argv);
  g_source_remove(term);
  g_source_remove(interrupt);

  if (run.app) {
    shell::handle_run_event(*run.app, shell::RunEvent::Exit);
    run.host->stop_tasks();
    run.app->drop_managed_state();
    if (run.failure_code == 0) status = run.host->exit_code();
    run.host->set_tray(nullptr);
    run.host->release_window();
  }
  if (run.failure_code != 0) status = run.failure_code;
  run.app.reset();
  run.host.reset();
  g_object_unref(run.application);
  // An installed update asked for the new program once the loop and the exit handling ended.
  if (auto program = commands::take_update_relaunch()) {
    const std::string path = program->string();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    ::execv(path.c_str(), argv);
  }
  return status;
}

}  // namespace tamberlyn::gui
