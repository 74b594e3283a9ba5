// Launch at login and the installed-application check.
//
// Launch at login is an XDG autostart entry, `com.wendrop.tamberlyn.desktop` in
// $XDG_CONFIG_HOME/autostart (absolute only) or $HOME/.config/autostart, that starts the
// program with --autostart. The application counts as installed when it runs as
// <prefix>/bin/tamberlyn and <prefix>/share/applications/com.wendrop.tamberlyn.desktop exists,
// which is what `cmake --install` lays down.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tamberlyn::platform {

inline constexpr std::string_view kAutostartEntryName = "com.wendrop.tamberlyn.desktop";

// The launch-at-login facility of the desktop. Failures are short English texts for logs; the
// commands answer their own sentences.
class LaunchAtLogin {
 public:
  virtual ~LaunchAtLogin();
  virtual std::expected<void, std::string> enable() = 0;
  virtual std::expected<void, std::string> disable() = 0;
  virtual std::expected<bool, std::string> is_enabled() = 0;
};

// The autostart entry in `autostart_dir` that runs `program` with `argument`.
class XdgAutostart final : public LaunchAtLogin {
 public:
  XdgAutostart(std::filesystem::path autostart_dir, std::filesystem::path program,
               std::string argument);
  std::expected<void, std::string> enable() override;
  std::expected<void, std::string> disable() override;
  // True when the entry is a regular file that the desktop does not hide.
  std::expected<bool, std::string> is_enabled() override;

 private:
  std::filesystem::path dir_;
  std::filesystem::path program_;
  std::string argument_;
};

struct ConfigEnvironment {
  std::optional<std::string> xdg_config_home;
  std::optional<std::string> home;
  static ConfigEnvironment from_process();
};

// $XDG_CONFIG_HOME/autostart when XDG_CONFIG_HOME is absolute, else $HOME/.config/autostart;
// none without a home.
[[nodiscard]] std::optional<std::filesystem::path> autostart_directory(
    const ConfigEnvironment& env);

// The desktop entry text that starts `program` with `argument`.
[[nodiscard]] std::string autostart_entry_text(const std::filesystem::path& program,
                                               std::string_view argument);

// The running executable (/proc/self/exe); none when it cannot be read.
[[nodiscard]] std::optional<std::filesystem::path> running_executable();

// Whether `executable` is <prefix>/bin/tamberlyn with
// <prefix>/share/applications/com.wendrop.tamberlyn.desktop beside it.
[[nodiscard]] bool is_installed_in_applications(const std::filesystem::path& executable);
// The same for the running executable.
[[nodiscard]] bool is_installed_in_applications();

}  // namespace tamberlyn::platform
