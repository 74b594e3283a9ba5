#include "platform/login_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "common/fs.h"

namespace tamberlyn::platform {

namespace {

// Both files are a few dozen bytes; anything larger is not what we expect.
constexpr std::uint64_t kMaxProcFileBytes = 65'536;

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
  // System files, reached through /proc/self (a link), so the path is followed; /proc files
  // report size 0, so they are read to the end rather than by their size.
  int raw;
  do {
    raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return std::nullopt;
  fs::UniqueFd fd(raw);
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > kMaxProcFileBytes) return std::nullopt;
  }
  return text;
}

bool is_boot_id_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-';
}

}  // namespace

LoginSessionSources LoginSessionSources::from_process() {
  LoginSessionSources sources;
  if (const char* id = std::getenv("XDG_SESSION_ID")) sources.xdg_session_id = id;
  return sources;
}

std::optional<std::string> read_boot_id(const std::filesystem::path& path) {
  auto text = read_small_file(path);
  if (!text) return std::nullopt;
  while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
  if (text->size() != 36) return std::nullopt;
  for (char c : *text) {
    if (!is_boot_id_char(c)) return std::nullopt;
  }
  return text;
}

bool is_session_id(std::string_view id) noexcept {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) return false;
  }
  return true;
}

std::optional<std::string> session_id_from_cgroup(std::string_view cgroup) {
  constexpr std::string_view kPrefix = "session-";
  constexpr std::string_view kSuffix = ".scope";
  std::optional<std::string> found;
  while (!cgroup.empty()) {
    const std::size_t end = cgroup.find('\n');
    std::string_view line = cgroup.substr(0, end);
    cgroup = end == std::string_view::npos ? std::string_view() : cgroup.substr(end + 1);
    // "hierarchy:controllers:path"; the path is what follows the second colon.
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    std::string_view path = line.substr(second + 1);
    while (!path.empty()) {
      const std::size_t slash = path.find('/');
      const std::string_view part = path.substr(0, slash);
      path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
      if (part.size() <= kPrefix.size() + kSuffix.size() || !part.starts_with(kPrefix) ||
          !part.ends_with(kSuffix)) {
        continue;
      }
      const std::string_view id =
          part.substr(kPrefix.size(), part.size() - kPrefix.size() - kSuffix.size());
      if (is_session_id(id)) found = std::string(id);
    }
  }
  return found;
}

std::optional<std::string> read_logind_session_id(const LoginSessionSources& sources) {
  if (auto cgroup = read_small_file(sources.cgroup_path)) {
    if (auto id = session_id_from_cgroup(*cgroup)) return id;
  }
  if (sources.xdg_session_id && is_session_id(*sources.xdg_session_id)) {
    return sources.xdg_session_id;
  }
  return std::nullopt;
}

}  // namespace tamberlyn::platform
