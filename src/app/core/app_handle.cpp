#include "app/core/app_handle.h"

#include <mutex>
#include <utility>

#include "app/core/state.h"

namespace tamberlyn::commands {

AppHost::~AppHost() = default;
std::optional<PickedFile> AppHost::pick_file_to_open(const std::vector<OpenDialogFilter>&) {
  return std::nullopt;
}
std::optional<std::filesystem::path> AppHost::pick_titled_file_to_open(
    const std::string&, const std::vector<OpenDialogFilter>&) {
  return std::nullopt;
}
std::optional<std::filesystem::path> AppHost::pick_file_to_save(
    const std::string&, const std::string&, const std::vector<OpenDialogFilter>&) {
  return std::nullopt;
}

std::expected<void, std::string> AppHost::open_url(const std::string&) {
  return std::unexpected(std::string("no browser"));
}
OsSession::~OsSession() = default;
ManagedHandle::~ManagedHandle() = default;

struct AppHandle::Shared {
  std::shared_ptr<AppHost> host;
  std::shared_ptr<OsSession> os_session;
  mutable std::mutex mutex;
  std::shared_ptr<AppState> state;
  std::vector<std::unique_ptr<ManagedHandle>> handles;
};

AppHandle::AppHandle(std::shared_ptr<AppHost> host, std::shared_ptr<OsSession> os_session)
    : shared_(std::make_shared<Shared>()) {
  shared_->host = std::move(host);
  shared_->os_session = std::move(os_session);
}

AppHost& AppHandle::host() const noexcept { return *shared_->host; }
OsSession& AppHandle::os_session() const noexcept { return *shared_->os_session; }

bool AppHandle::manage_state(std::shared_ptr<AppState> state) const {
  std::lock_guard lock(shared_->mutex);
  if (shared_->state) return false;
  shared_->state = std::move(state);
  return true;
}

std::shared_ptr<AppState> AppHandle::state() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->state;
}

void AppHandle::manage(std::unique_ptr<ManagedHandle> handle) const {
  std::lock_guard lock(shared_->mutex);
  shared_->handles.push_back(std::move(handle));
}

void AppHandle::drop_managed_state() const {
  std::vector<std::unique_ptr<ManagedHandle>> handles;
  std::shared_ptr<AppState> state;
  {
    std::lock_guard lock(shared_->mutex);
    handles = std::move(shared_->handles);
    shared_->handles.clear();
    state = std::move(shared_->state);
    shared_->state.reset();
  }
  // Outside the mutex: a worker that is being stopped may still ask for the state.
  while (!handles.empty()) handles.pop_back();
  state.reset();
}

WeakAppHandle AppHandle::weak() const { return WeakAppHandle(shared_); }

std::optional<AppHandle> WeakAppHandle::lock() const {
  auto shared = shared_.lock();
  if (!shared) return std::nullopt;
  return AppHandle(std::move(shared));
}

void show_main_window(const AppHandle& app) { app.host().show_main_window(); }

namespace {

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::expected<void, std::string> emit_app_event(const AppHandle& app, std::string_view name,
                                                std::string_view payload_json) {
  if (!valid_event_name(name)) {
    return std::unexpected("invalid event name `" + std::string(name) + "`");
  }
  return app.host().emit_event(name, payload_json.empty() ? "null" : payload_json);
}

}  // namespace tamberlyn::commands
