#include "platform/launch_at_login.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <span>
#include <vector>

#include "common/fs.h"
#include "platform/data_dirs.h"

namespace tamberlyn::platform {

namespace {

constexpr std::string_view kInstalledProgramName = "tamberlyn";

std::optional<std::string> absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::string(value);
}

// One argument of an Exec line, quoted: inside quotes `"`, backquote, `$` and backslash take a
// backslash, and the value's own string escaping doubles every backslash again. A field code
// sign is doubled. Control characters cannot be written at all.
std::optional<std::string> quoted_exec_argument(std::string_view argument) {
  std::string out = "\"";
  for (char c : argument) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return std::nullopt;
    if (c == '"' || c == '`' || c == '$') {
      out += "\\\\";
      out += c;
    } else if (c == '\\') {
      out += "\\\\\\\\";
    } else if (c == '%') {
      out += "%%";
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

std::string describe(const fs::FsError& error) { return error.message(); }

// The directory, made (0700) with its parent when missing; an existing one keeps its mode.
std::expected<fs::UniqueFd, std::string> open_or_make(const std::filesystem::path& dir) {
  for (const auto& path : {dir.parent_path(), dir}) {
    auto made = fs::make_directory(path, 0700);
    if (!made && made.error().err != EEXIST) return std::unexpected(describe(made.error()));
  }
  auto fd = fs::open_directory(dir);
  if (!fd) return std::unexpected(describe(fd.error()));
  return std::move(*fd);
}

bool hidden_line(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
  return line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false";
}

}  // namespace

LaunchAtLogin::~LaunchAtLogin() = default;

XdgAutostart::XdgAutostart(std::filesystem::path autostart_dir, std::filesystem::path program,
                           std::string argument)
    : dir_(std::move(autostart_dir)), program_(std::move(program)), argument_(std::move(argument)) {}

std::string autostart_entry_text(const std::filesystem::path& program, std::string_view argument) {
  const auto quoted = quoted_exec_argument(program.native());
  if (!quoted) return {};
  std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Tamberlyn\n"
      "Exec=";
  text += *quoted;
  if (!argument.empty()) {
    text += ' ';
    text += argument;
  }
  text +=
      "\n"
      "Icon=com.wendrop.tamberlyn\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n";
  return text;
}

std::expected<void, std::string> XdgAutostart::enable() {
  const std::string text = autostart_entry_text(program_, argument_);
  if (text.empty()) return std::unexpected(std::string("program path cannot be written"));
  auto dir = open_or_make(dir_);
  if (!dir) return std::unexpected(std::move(dir).error());
  auto written = fs::durable_write_at(
      dir->get(), std::string(kAutostartEntryName),
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
      fs::Replace::Allow, 0600);
  if (!written) return std::unexpected(describe(written.error()));
  return {};
}

std::expected<void, std::string> XdgAutostart::disable() {
  auto dir = fs::open_directory(dir_);
  if (!dir) {
    if (dir.error().err == ENOENT) return {};
    return std::unexpected(describe(dir.error()));
  }
  auto removed = fs::unlink_at(dir->get(), std::string(kAutostartEntryName));
  if (!removed && removed.error().err != ENOENT) return std::unexpected(describe(removed.error()));
  if (removed) {
    auto synced = fs::fsync_fd(dir->get());
    if (!synced) return std::unexpected(describe(synced.error()));
  }
  return {};
}

std::expected<bool, std::string> XdgAutostart::is_enabled() {
  auto dir = fs::open_directory(dir_);
  if (!dir) {
    if (dir.error().err == ENOENT) return false;
    return std::unexpected(describe(dir.error()));
  }
  auto content = fs::read_regular_file_at(dir->get(), std::string(kAutostartEntryName), 64 * 1024);
  if (!content) {
    if (content.error().err == ENOENT) return false;
    return std::unexpected(describe(content.error()));
  }
  std::string_view text(reinterpret_cast<const char*>(content->data()), content->size());
  while (!text.empty()) {
    const auto end = text.find('\n');
    if (hidden_line(text.substr(0, end))) return false;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return true;
}

ConfigEnvironment ConfigEnvironment::from_process() {
  ConfigEnvironment env;
  env.xdg_config_home = absolute_variable("XDG_CONFIG_HOME");
  env.home = DirsEnvironment::from_process().home;
  return env;
}

std::optional<std::filesystem::path> autostart_directory(const ConfigEnvironment& env) {
  const auto absolute = [](const std::optional<std::string>& p) {
    return p && !p->empty() && p->front() == '/';
  };
  if (absolute(env.xdg_config_home)) {
    return std::filesystem::path(*env.xdg_config_home) / "autostart";
  }
  if (absolute(env.home)) return std::filesystem::path(*env.home) / ".config" / "autostart";
  return std::nullopt;
}

std::optional<std::filesystem::path> running_executable() {
  std::vector<char> buffer(4096);
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return std::nullopt;
  return std::filesystem::path(std::string(buffer.data(), static_cast<std::size_t>(length)));
}

bool is_installed_in_applications(const std::filesystem::path& executable) {
  if (executable.filename() != kInstalledProgramName) return false;
  const std::filesystem::path bin = executable.parent_path();
  if (bin.filename() != "bin") return false;
  const std::filesystem::path entry = bin.parent_path() / "share" / "applications" /
                                      std::string(kAutostartEntryName);
  auto status = fs::stat_path(entry, fs::Follow::Yes);
  return status && S_ISREG(status->st_mode);
}

bool is_installed_in_applications() {
  auto executable = running_executable();
  return executable && is_installed_in_applications(*executable);
}

}  // namespace tamberlyn::platform
