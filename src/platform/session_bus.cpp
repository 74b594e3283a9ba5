#include "platform/session_bus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common/fs.h"

namespace tamberlyn::platform {

namespace {

std::optional<std::string> read_env(const SessionBusPlaces& places, const char* name) {
  if (places.getenv) return places.getenv(name);
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool is_own_socket(const std::filesystem::path& path, uid_t uid) {
  auto st = fs::stat_path(path, fs::Follow::Yes);
  return st && S_ISSOCK(st->st_mode) && st->st_uid == uid;
}

// D-Bus address escaping: bytes outside [-0-9A-Za-z_/.\*] as %XX.
std::string escaped(const std::string& value) {
  std::string out;
  for (const unsigned char c : value) {
    const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                       c == '-' || c == '_' || c == '/' || c == '.' || c == '\\' || c == '*';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02x", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> find_session_bus_address(const SessionBusPlaces& places) {
  if (auto address = read_env(places, "DBUS_SESSION_BUS_ADDRESS"); address && !address->empty()) {
    return address;
  }
  const uid_t uid = places.uid.value_or(::getuid());
  std::filesystem::path bus;
  if (auto runtime = read_env(places, "XDG_RUNTIME_DIR"); runtime && !runtime->empty()) {
    if (runtime->front() != '/') return std::nullopt;
    bus = std::filesystem::path(*runtime) / "bus";
  } else if (places.run_user) {
    bus = *places.run_user / std::to_string(uid) / "bus";
  } else {
    return std::nullopt;
  }
  if (!is_own_socket(bus, uid)) return std::nullopt;
  return "unix:path=" + escaped(bus.string());
}

void adopt_session_bus_address() {
  const char* set = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (set != nullptr && *set != '\0') return;
  if (auto address = find_session_bus_address()) {
    (void)::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
  }
}

}  // namespace tamberlyn::platform
