#include "platform/gtk/dialogs.h"

#include <cstring>

namespace tamberlyn::platform::gtk {

namespace {

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const FileFilter& filter : filters) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, filter.name.c_str());
    for (const std::string& extension : filter.extensions) {
      const std::string pattern = extension == "*" ? std::string("*") : "*." + extension;
      gtk_file_filter_add_pattern(f, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, f);
  }
}

std::optional<std::filesystem::path> run_chooser(GtkFileChooserNative* dialog) {
  std::optional<std::filesystem::path> picked;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      picked = std::filesystem::path(name);
      g_free(name);
    }
  }
  g_object_unref(dialog);
  return picked;
}

}  // namespace

std::optional<std::filesystem::path> pick_file_to_open(GtkWindow* parent, const std::string& title,
                                                       const std::vector<FileFilter>& filters) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  add_filters(GTK_FILE_CHOOSER(dialog), filters);
  return run_chooser(dialog);
}

std::optional<OpenChoice> choose_file_to_open(GtkWindow* parent,
                                              const std::vector<FileFilter>& filters) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      nullptr, parent, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  add_filters(GTK_FILE_CHOOSER(dialog), filters);
  std::optional<OpenChoice> choice;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    choice.emplace();
    if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      choice->local_path = std::filesystem::path(name);
      g_free(name);
    }
  }
  g_object_unref(dialog);
  return choice;
}

std::optional<std::filesystem::path> pick_file_to_save(GtkWindow* parent, const std::string& title,
                                                       const std::string& default_name,
                                                       const std::vector<FileFilter>& filters) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
  if (!default_name.empty()) {
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), default_name.c_str());
  }
  add_filters(GTK_FILE_CHOOSER(dialog), filters);
  return run_chooser(dialog);
}

std::optional<std::filesystem::path> pick_folder(GtkWindow* parent) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      nullptr, parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  // A remote choice is told apart from none rather than hidden.
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), FALSE);
  std::optional<std::filesystem::path> picked;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    picked.emplace();
    if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      picked = std::filesystem::path(name);
      g_free(name);
    }
  }
  g_object_unref(dialog);
  return picked;
}

std::expected<void, std::string> open_uri(const std::string& uri) {
  const char* scheme = g_uri_peek_scheme(uri.c_str());
  const bool https = scheme != nullptr && std::strcmp(scheme, "https") == 0;
  if (!https) return std::unexpected(std::string("only https links are opened"));
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::string text = error != nullptr ? error->message : "no handler";
    if (error != nullptr) g_error_free(error);
    return std::unexpected(std::move(text));
  }
  return {};
}

}  // namespace tamberlyn::platform::gtk
