// The parts of the operating-system login session's identity: the kernel's boot id and the
// logind session that this process belongs to. logind numbers sessions afresh after every
// boot, so only the pair names one login session.
//
// Read from /proc without talking to logind: a process started inside a login session sits in
// that session's cgroup ("session-<id>.scope"); a process started elsewhere (a user service)
// falls back to XDG_SESSION_ID. Thread-safe; nothing is cached.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tamberlyn::platform {

struct LoginSessionSources {
  std::filesystem::path boot_id_path = "/proc/sys/kernel/random/boot_id";
  std::filesystem::path cgroup_path = "/proc/self/cgroup";
  // XDG_SESSION_ID of the environment; none when unset.
  std::optional<std::string> xdg_session_id;

  static LoginSessionSources from_process();
};

// The boot id (a UUID text, line end removed), or none when it cannot be read or is malformed.
[[nodiscard]] std::optional<std::string> read_boot_id(const std::filesystem::path& path);

// The logind session id named by a /proc/<pid>/cgroup text: the last "session-<id>.scope"
// component of any line. None when no line names one.
[[nodiscard]] std::optional<std::string> session_id_from_cgroup(std::string_view cgroup);

// A logind session id: 1 to 64 ASCII letters and digits.
[[nodiscard]] bool is_session_id(std::string_view id) noexcept;

// The session of this process: its cgroup's, else XDG_SESSION_ID when that is a session id.
[[nodiscard]] std::optional<std::string> read_logind_session_id(const LoginSessionSources& sources);

}  // namespace tamberlyn::platform
