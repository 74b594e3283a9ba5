#include "platform/gtk/clipboard.h"

#include <gtk/gtk.h>

#include <cstring>

namespace tamberlyn::platform::gtk {

namespace {

enum TargetInfo : guint { kText = 1, kPasswordHint = 2 };

constexpr const char* kPasswordHintTarget = "x-kde-passwordManagerHint";

}  // namespace

struct SecretClipboard::Impl {
  GtkClipboard* clipboard = nullptr;
  // What this process offers now; wiped when the offer ends.
  SecretBytes offered;
  bool offering = false;
};

SecretClipboard::SecretClipboard() : impl_(new Impl) {
  impl_->clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
}

SecretClipboard::~SecretClipboard() {
  clear();
  delete impl_;
}

std::optional<SecretBytes> SecretClipboard::read_text() {
  char* text = gtk_clipboard_wait_for_text(impl_->clipboard);
  if (text == nullptr) return std::nullopt;
  const std::size_t size = std::strlen(text);
  SecretBytes bytes(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text), size));
  secure_wipe(text, size);
  g_free(text);
  return bytes;
}

void SecretClipboard::write_secret_text(std::span<const std::uint8_t> text) {
  static const GtkTargetEntry kTargets[] = {
      {const_cast<char*>("UTF8_STRING"), 0, kText},
      {const_cast<char*>("text/plain;charset=utf-8"), 0, kText},
      {const_cast<char*>("TEXT"), 0, kText},
      {const_cast<char*>("STRING"), 0, kText},
      {const_cast<char*>(kPasswordHintTarget), 0, kPasswordHint},
  };
  auto get = +[](GtkClipboard*, GtkSelectionData* data, guint info, gpointer owner) {
    auto* impl = static_cast<Impl*>(owner);
    if (info == kPasswordHint) {
      static const char kSecret[] = "secret";
      gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                             reinterpret_cast<const guchar*>(kSecret), sizeof kSecret - 1);
      return;
    }
    gtk_selection_data_set_text(data, reinterpret_cast<const char*>(impl->offered.data()),
                                static_cast<gint>(impl->offered.size()));
  };
  auto clear_offer = +[](GtkClipboard*, gpointer owner) {
    auto* impl = static_cast<Impl*>(owner);
    impl->offered = SecretBytes();
    impl->offering = false;
  };
  impl_->offered = SecretBytes(text);
  impl_->offering = gtk_clipboard_set_with_data(impl_->clipboard, kTargets,
                                                G_N_ELEMENTS(kTargets), get, clear_offer, impl_);
  if (!impl_->offering) impl_->offered = SecretBytes();
}

void SecretClipboard::clear() {
  gtk_clipboard_clear(impl_->clipboard);
  // Another program's content goes too: clearing is asked for only when it held our secret.
  gtk_clipboard_set_text(impl_->clipboard, "", 0);
  gtk_clipboard_clear(impl_->clipboard);
  impl_->offered = SecretBytes();
  impl_->offering = false;
}

}  // namespace tamberlyn::platform::gtk
