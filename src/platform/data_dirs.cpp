#include "platform/data_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace tamberlyn::platform {

namespace {

bool is_absolute(const std::optional<std::string>& p) {
  return p.has_value() && !p->empty() && p->front() == '/';
}

std::optional<std::string> password_database_home() {
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr) {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

}  // namespace

DirsEnvironment DirsEnvironment::from_process() {
  DirsEnvironment env;
  if (const char* xdg = std::getenv("XDG_DATA_HOME")) env.xdg_data_home = xdg;
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    env.home = home;
  } else {
    env.home = password_database_home();
  }
  return env;
}

std::optional<std::filesystem::path> application_data_directory(const DirsEnvironment& env) {
  if (is_absolute(env.xdg_data_home))
    return std::filesystem::path(*env.xdg_data_home) / kApplicationId;
  if (!is_absolute(env.home)) return std::nullopt;
  return std::filesystem::path(*env.home) / ".local" / "share" / kApplicationId;
}

std::optional<std::filesystem::path> application_data_directory() {
  return application_data_directory(DirsEnvironment::from_process());
}

std::optional<std::filesystem::path> vault_directory(const DirsEnvironment& env) {
  auto base = application_data_directory(env);
  if (!base) return std::nullopt;
  return *base / "vault";
}

std::optional<std::filesystem::path> vault_directory() {
  return vault_directory(DirsEnvironment::from_process());
}

std::optional<std::filesystem::path> runtime_directory(const DirsEnvironment& env) {
  auto base = application_data_directory(env);
  if (!base) return std::nullopt;
  return *base / "runtime";
}

std::optional<std::filesystem::path> runtime_directory() {
  return runtime_directory(DirsEnvironment::from_process());
}

std::optional<ProjectDirs> resolve_project_dirs(const DirsEnvironment& env) {
  // Without a home directory there are no project directories, even when XDG_DATA_HOME is set.
  if (!is_absolute(env.home)) return std::nullopt;
  auto base = application_data_directory(env);
  if (!base) return std::nullopt;
  ProjectDirs dirs;
  dirs.project_path = std::filesystem::path(kApplicationId);
  dirs.cache_dir = *base;
  dirs.config_dir = *base;
  dirs.data_dir = *base;
  dirs.data_local_dir = *base;
  dirs.preference_dir = *base;
  return dirs;
}

std::optional<ProjectDirs> resolve_project_dirs() {
  return resolve_project_dirs(DirsEnvironment::from_process());
}

}  // namespace tamberlyn::platform
