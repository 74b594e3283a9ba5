// Native file dialogs (GtkFileChooserNative, which goes through the desktop portal where there
// is one) and opening a link in the user's default application. Main thread only: callers on
// other threads hand the call over with run_on_main.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

namespace tamberlyn::platform::gtk {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" for every file
};

// What the user chose in an open dialog: the file's local path, or none when the chosen file
// has no local path (a remote location).
struct OpenChoice {
  std::optional<std::filesystem::path> local_path;
};

// The file the user picked to open; none when the dialog was cancelled.
[[nodiscard]] std::optional<std::filesystem::path> pick_file_to_open(
    GtkWindow* parent, const std::string& title, const std::vector<FileFilter>& filters);

// The same without a title, telling a cancelled dialog (none) from a chosen file that is not
// local.
[[nodiscard]] std::optional<OpenChoice> choose_file_to_open(GtkWindow* parent,
                                                            const std::vector<FileFilter>& filters);

// The path the user chose to save to (overwriting asks first); none when cancelled.
[[nodiscard]] std::optional<std::filesystem::path> pick_file_to_save(
    GtkWindow* parent, const std::string& title, const std::string& default_name,
    const std::vector<FileFilter>& filters);

// The folder the user chose (no title, filters or starting folder); none when cancelled, an
// empty path when the choice is not a local folder.
[[nodiscard]] std::optional<std::filesystem::path> pick_folder(GtkWindow* parent);

// Opens `uri` with the default handler of its scheme. Only https links are opened: the page
// never needs anything else opened, and a file: or custom-scheme link could start a program.
[[nodiscard]] std::expected<void, std::string> open_uri(const std::string& uri);

}  // namespace tamberlyn::platform::gtk
