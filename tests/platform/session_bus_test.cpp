// Where a process with little environment finds the session bus: over real sockets in a
// private folder standing in for /run/user.
#include "platform/session_bus.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tamberlyn::platform {
namespace {

// A listening socket at `path`, kept open for the test.
class Socket {
 public:
  explicit Socket(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { ::close(fd_); }

 private:
  int fd_ = -1;
};

TEST(SessionBus, FoundAsLibsystemdFindsIt) {
  test::TempDir tmp;
  const uid_t uid = ::getuid();
  const std::filesystem::path run_user = tmp.path() / "run-user";
  const std::filesystem::path xdg = tmp.path() / "xdg dir";
  Socket in_run_user(run_user / std::to_string(uid) / "bus");
  Socket in_xdg(xdg / "bus");
  std::filesystem::create_directories(run_user / std::to_string(uid + 1));
  std::ofstream(run_user / std::to_string(uid + 1) / "bus") << "not a socket";
  const std::filesystem::path empty = tmp.path() / "empty";
  std::filesystem::create_directories(empty);

  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::optional<uid_t> uid;
    std::optional<std::string> address;
  };
  const std::string run_user_bus = "unix:path=" + (run_user / std::to_string(uid) / "bus").string();
  const Case cases[] = {
      {"the address given",
       {{"DBUS_SESSION_BUS_ADDRESS", "unix:abstract=x"}},
       {},
       "unix:abstract=x"},
      {"no environment: the user's folder under /run/user", {}, {}, run_user_bus},
      {"an empty address counts as none", {{"DBUS_SESSION_BUS_ADDRESS", ""}}, {}, run_user_bus},
      {"XDG_RUNTIME_DIR's bus, its path escaped",
       {{"XDG_RUNTIME_DIR", xdg.string()}},
       {},
       "unix:path=" + (tmp.path() / "xdg%20dir" / "bus").string()},
      {"XDG_RUNTIME_DIR without a bus: none, /run/user is not tried",
       {{"XDG_RUNTIME_DIR", empty.string()}},
       {},
       std::nullopt},
      {"a relative XDG_RUNTIME_DIR", {{"XDG_RUNTIME_DIR", "run"}}, {}, std::nullopt},
      {"a socket of another user", {{"XDG_RUNTIME_DIR", xdg.string()}}, uid + 1, std::nullopt},
      {"a file that is not a socket", {}, uid + 1, std::nullopt},
      {"no folder for the user", {}, uid + 2, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionBusPlaces places;
    places.getenv = [&c](const char* name) -> std::optional<std::string> {
      const auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    places.run_user = run_user;
    places.uid = c.uid;
    EXPECT_EQ(find_session_bus_address(places), c.address);
  }

  // What GLib finds without help never includes /run/user.
  SessionBusPlaces glib;
  glib.getenv = [](const char*) { return std::optional<std::string>(); };
  glib.run_user = std::nullopt;
  EXPECT_EQ(find_session_bus_address(glib), std::nullopt);
}

}  // namespace
}  // namespace tamberlyn::platform
