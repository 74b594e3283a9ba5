// Where the per-user data lives. One folder serves both application identifiers
// (`com.wendrop.tamberlyn` and the project directories `com.Wendrop.Tamberlyn`):
// $XDG_DATA_HOME/com.wendrop.tamberlyn when XDG_DATA_HOME is an absolute path, else
// $HOME/.local/share/com.wendrop.tamberlyn. Inside it: `vault/` (the vault directory) and
// `runtime/` (the broker's socket and descriptor).
//
// Nothing here touches the file system; callers create what they need with the right modes.
// A process started with little more than HOME in its environment reaches the same folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tamberlyn::platform {

inline constexpr std::string_view kApplicationId = "com.wendrop.tamberlyn";

// The variables the rule reads; tests build their own.
struct DirsEnvironment {
  std::optional<std::string> xdg_data_home;
  // The home directory: $HOME when absolute, else the password database's entry.
  std::optional<std::string> home;

  static DirsEnvironment from_process();
};

// The application data folder, or none when no home directory is known.
std::optional<std::filesystem::path> application_data_directory(const DirsEnvironment& env);
std::optional<std::filesystem::path> application_data_directory();

// `vault` and `runtime` inside the application data folder.
std::optional<std::filesystem::path> vault_directory(const DirsEnvironment& env);
std::optional<std::filesystem::path> vault_directory();
std::optional<std::filesystem::path> runtime_directory(const DirsEnvironment& env);
std::optional<std::filesystem::path> runtime_directory();

// The project directories of qualifier "com", organisation "Wendrop", application "Tamberlyn".
// Every member that names a folder is the application data folder; there is no per-user
// runtime directory of the platform's own (the runtime folder is `runtime/` inside).
struct ProjectDirs {
  std::filesystem::path project_path;  // the folder's name relative to the data home
  std::filesystem::path cache_dir;
  std::filesystem::path config_dir;
  std::filesystem::path data_dir;
  std::filesystem::path data_local_dir;
  std::filesystem::path preference_dir;
  std::optional<std::filesystem::path> runtime_dir;
};

std::optional<ProjectDirs> resolve_project_dirs(const DirsEnvironment& env);
std::optional<ProjectDirs> resolve_project_dirs();

}  // namespace tamberlyn::platform
