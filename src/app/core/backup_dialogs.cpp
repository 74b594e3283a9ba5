#include "app/core/backup_dialogs.h"

#include <filesystem>
#include <optional>
#include <string>

#include "app/core/frame.h"
#include "common/json.h"
#include "common/unicode.h"

namespace tamberlyn::commands {

namespace {

// Titles and filter names are short labels; anything longer is not one of the page's texts.
constexpr std::size_t kDialogLabelMaxBytes = 200;
// The longest backup file name the storage accepts.
constexpr std::size_t kBackupNameMaxBytes = 160;

bool plain_label(std::string_view text) {
  return text.size() <= kDialogLabelMaxBytes && text.find('\0') == std::string_view::npos;
}

// A name for the save dialog's name box: one path component, nothing that climbs or hides.
bool plain_file_name(std::string_view name) {
  return !name.empty() && name.size() <= kBackupNameMaxBytes && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

CommandReply path_reply(const std::optional<std::filesystem::path>& chosen) {
  if (!chosen) return SecretString("null");
  const std::string& text = chosen->native();
  if (text.empty() || !unicode::is_valid_utf8(text)) {
    return std::unexpected(std::string(kBackupPathUnusableText));
  }
  SecretString out;
  json::append_string_literal(out, text);
  return out;
}

}  // namespace

std::vector<OpenDialogFilter> backup_save_filters(std::string_view filter_name) {
  return {{std::string(filter_name), {"tmbl"}}};
}

std::vector<OpenDialogFilter> backup_open_filters(std::string_view filter_name) {
  return {{std::string(filter_name), {"tmbl", "tambl"}}};
}

CommandReply pick_backup_destination_command(CommandCall& call, std::string_view title,
                                             std::string_view default_name,
                                             std::string_view filter_name) {
  if (call.state.quitting.load()) return std::unexpected(std::string(kQuittingText));
  if (!plain_label(title) || !plain_label(filter_name) || !plain_file_name(default_name)) {
    return std::unexpected(std::string(kBackupDialogNameText));
  }
  return path_reply(call.app.host().pick_file_to_save(
      std::string(title), std::string(default_name), backup_save_filters(filter_name)));
}

CommandReply pick_backup_source_command(CommandCall& call, std::string_view title,
                                        std::string_view filter_name) {
  if (call.state.quitting.load()) return std::unexpected(std::string(kQuittingText));
  if (!plain_label(title) || !plain_label(filter_name)) {
    return std::unexpected(std::string(kBackupDialogNameText));
  }
  return path_reply(call.app.host().pick_titled_file_to_open(std::string(title),
                                                             backup_open_filters(filter_name)));
}

}  // namespace tamberlyn::commands
