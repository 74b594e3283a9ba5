// What the host registrations share about the files and tools of the assistant hosts: the
// failure messages, the bridge executable's path, reading a host's configuration file (a
// regular file, no symbolic link, at most 8 MiB, its bytes wiped when released), the backup
// copy kept before every change, the atomic replacement that refuses to overwrite an edit made
// meanwhile, running a host's command-line tool, and the WSL distribution-name rule.
//
// Every failure is the invalid-input vault error whose detail is the message of the host whose
// file is handled; the caller passes that message in. No lock is taken on a host's file: the
// byte comparisons before a change and the checks after it catch concurrent edits.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "ai_hosts/messages.h"
#include "common/bytes.h"
#include "vault/model/error.h"

namespace tamberlyn::ai_hosts {

inline constexpr std::uint64_t kMaxHostConfigBytes = std::uint64_t{8} << 20;
inline constexpr std::string_view kHostBackupFolder = ".tamberlyn-mcp-backups";
inline constexpr std::chrono::milliseconds kHostToolDeadline{15'000};
inline constexpr std::chrono::milliseconds kHostToolPoll{20};

// What the registrations may be told besides their arguments. The program keeps the defaults;
// tests shorten the tool deadline and change a file at the last moment.
struct HostOptions {
  std::chrono::milliseconds tool_deadline = kHostToolDeadline;
  // Called just before a file is checked unchanged since it was read (before a tool run or the
  // final move of a rewrite).
  std::function<void()> before_unchanged_check;
};

inline void before_unchanged_check(const HostOptions& options) {
  if (options.before_unchanged_check) options.before_unchanged_check();
}

[[nodiscard]] inline vault::VaultError host_error(std::string_view message) {
  return vault::VaultError::invalid_input(message);
}

// The early return of the host files' code, brought in with `using failure::fail;`.
namespace failure {
[[nodiscard]] inline std::unexpected<vault::VaultError> fail(std::string_view message) {
  return std::unexpected(host_error(message));
}
}  // namespace failure

// The user's home folder ($HOME when absolute, else the password database's entry).
[[nodiscard]] std::optional<std::filesystem::path> home_folder();

// The value of an environment variable, none when it is not set.
[[nodiscard]] std::optional<std::string> environment_value(const char* name);

// The installed bridge's path: the application data directory + "ai-bridge/tamberlyn-mcp".
// Computes only; never installs. The bridge installer's message when there is no data folder.
[[nodiscard]] std::expected<std::filesystem::path, vault::VaultError> bridge_executable_path();

// The path as text, refused (with `message`) when it is not valid UTF-8.
[[nodiscard]] std::expected<std::string, vault::VaultError> path_text(
    const std::filesystem::path& path, std::string_view message);

// A host file as read: `exists` false (and no bytes) when nothing was there.
struct HostFileBytes {
  bool exists = false;
  SecretBytes bytes;

  // The same state and content.
  [[nodiscard]] bool same_as(const HostFileBytes& other) const noexcept;
};

// Reads the file at `path` looked at without following a link: nothing there reads as not
// existing; a link, anything but a regular file, more than kMaxHostConfigBytes or a read error
// fails with `message`.
[[nodiscard]] std::expected<HostFileBytes, vault::VaultError> read_host_file(
    const std::filesystem::path& path, std::string_view message);

// Keeps `bytes` (the configuration as read before a change) in `.tamberlyn-mcp-backups` beside
// the file, as "codex-<uuid>.toml" for a `config.toml` and "claude-<uuid>.json" otherwise: the
// folder 0700 (a link there fails), the file new, 0600, written completely and synced. Nothing
// is done for empty bytes.
[[nodiscard]] std::expected<void, vault::VaultError> backup_host_config(
    const std::filesystem::path& config_path, std::span<const std::uint8_t> bytes,
    std::string_view message);

// Replaces the file atomically with `contents`: a temporary file in the same folder, synced,
// then moved over the file and the folder synced. An existing file keeps its permission bits
// (and its owner where the system allows); a new one is created with `new_file_mode` (then
// filtered by the umask). Just before the move the file is read again, and when it is no longer
// `as_read` (an edit made meanwhile) nothing is replaced and the call fails with `message`.
[[nodiscard]] std::expected<void, vault::VaultError> replace_host_config(
    const std::filesystem::path& path, std::span<const std::uint8_t> contents,
    const HostFileBytes& as_read, mode_t new_file_mode, std::string_view message,
    const HostOptions& options = {});

// A host's command-line tool to run: the program and its arguments (without the program name),
// and environment variables set for it besides the program's own.
struct HostCommand {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
};

// Runs the tool with the configuration file's folder as its working directory, the program's
// environment plus DISABLE_AUTOUPDATER=1, CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1 and the
// command's own variables, standard streams on /dev/null, in a process group of its own. Fails
// with `message` when it cannot start, exits other than 0 or by a signal, or still runs at the
// deadline (then its process group is killed and it is reaped). Polls every 20 ms.
[[nodiscard]] std::expected<void, vault::VaultError> run_host_cli(
    const HostCommand& command, const std::filesystem::path& config_path,
    std::string_view message, const HostOptions& options = {});

// 1 to 64 bytes of ASCII letters, digits, '-', '.' and '_'.
[[nodiscard]] bool is_valid_distro_name(std::string_view name) noexcept;

// The canonical path when `path` resolves to a regular file (links followed).
[[nodiscard]] std::optional<std::filesystem::path> canonical_regular_file(
    const std::filesystem::path& path);

// The folders of PATH in order, empty and relative ones skipped.
[[nodiscard]] std::vector<std::filesystem::path> search_path_folders();

}  // namespace tamberlyn::ai_hosts
