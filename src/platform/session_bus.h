// Where the session bus is for a process that was started with little of the desktop's
// environment: an MCP client may start the bridge with only HOME, LOGNAME, PATH, SHELL, TERM and
// USER, and the bridge still needs the Secret Service. The bus is found the way libsystemd
// finds it: DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus, else (without
// XDG_RUNTIME_DIR) /run/user/<uid>/bus; a socket path counts only when it is a socket owned by
// the user.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tamberlyn::platform {

struct SessionBusPlaces {
  // The environment; none: the process's.
  std::function<std::optional<std::string>(const char* name)> getenv = {};
  // Where the per-user runtime folders are; none: no such folder is tried (what GLib itself
  // finds without help).
  std::optional<std::filesystem::path> run_user = "/run/user";
  // None: the process's own user.
  std::optional<uid_t> uid = {};
};

// The session bus's D-Bus address, or none when there is no bus to talk to. A socket path is
// given as "unix:path=" and the path escaped as D-Bus addresses escape values.
[[nodiscard]] std::optional<std::string> find_session_bus_address(
    const SessionBusPlaces& places = {});

// Sets DBUS_SESSION_BUS_ADDRESS to the bus found when it is not set, so that every D-Bus client
// of the process (libsecret's included) reaches the same bus. Changes the environment: call it
// before the process starts any thread.
void adopt_session_bus_address();

}  // namespace tamberlyn::platform
