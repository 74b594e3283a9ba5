#include "platform/gtk/clipboard.h"

#include <gtk/gtk.h>

#include <cstring>
#include <limits>

namespace tamberlyn::platform::gtk {

namespace {

enum TargetInfo : guint { kText = 1, kPasswordHint = 2, kImage = 3 };

void set_password_hint(GtkSelectionData* data) {
  static const char kSecret[] = "secret";
  gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                         reinterpret_cast<const guchar*>(kSecret), sizeof kSecret - 1);
}

}  // namespace

struct SecretClipboard::Impl {
  GtkClipboard* clipboard = nullptr;
  // What this process offers now; wiped when the offer ends.
  SecretBytes offered;
  GdkPixbuf* pixbuf = nullptr;  // over `offered` while an image is offered
  bool offering = false;

  void end_offer() {
    if (pixbuf != nullptr) g_object_unref(pixbuf);
    pixbuf = nullptr;
    offered.clear();
    offering = false;
  }

  static void get(GtkClipboard*, GtkSelectionData* data, guint info, gpointer owner) {
    auto* impl = static_cast<Impl*>(owner);
    switch (info) {
      case kPasswordHint:
        set_password_hint(data);
        return;
      case kImage:
        if (impl->pixbuf != nullptr) gtk_selection_data_set_pixbuf(data, impl->pixbuf);
        return;
      default:
        gtk_selection_data_set_text(data, reinterpret_cast<const char*>(impl->offered.data()),
                                    static_cast<gint>(impl->offered.size()));
    }
  }

  static void clear_offer(GtkClipboard*, gpointer owner) { static_cast<Impl*>(owner)->end_offer(); }

  bool offer(GtkTargetList* targets) {
    gtk_target_list_add(targets, gdk_atom_intern_static_string(kPasswordHintTarget), 0,
                        kPasswordHint);
    gint count = 0;
    GtkTargetEntry* entries = gtk_target_table_new_from_list(targets, &count);
    offering = gtk_clipboard_set_with_data(clipboard, entries, static_cast<guint>(count),
                                           &Impl::get, &Impl::clear_offer, this);
    gtk_target_table_free(entries, count);
    gtk_target_list_unref(targets);
    return offering;
  }
};

SecretClipboard::SecretClipboard() : impl_(new Impl) {
  impl_->clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
}

SecretClipboard::~SecretClipboard() {
  // Only our own offer goes: whether to empty a clipboard another program holds was decided by
  // the clear before the release.
  gtk_clipboard_clear(impl_->clipboard);
  impl_->end_offer();
  delete impl_;
}

std::optional<SecretBytes> SecretClipboard::read_text() {
  char* text = gtk_clipboard_wait_for_text(impl_->clipboard);
  if (text == nullptr) return std::nullopt;
  const std::size_t size = std::strlen(text);
  SecretBytes bytes(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text), size));
  secure_wipe(text, size);
  g_free(text);
  return bytes;
}

bool SecretClipboard::write_secret_text(std::span<const std::uint8_t> text) {
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<gint>::max())) return false;
  // Taking the selection ends an earlier offer first (its clear callback runs).
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(targets, kText);
  SecretBytes copy(text);
  gtk_clipboard_clear(impl_->clipboard);
  impl_->end_offer();
  impl_->offered = std::move(copy);
  if (!impl_->offer(targets)) {
    impl_->end_offer();
    return false;
  }
  return true;
}

bool SecretClipboard::write_secret_image(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                         std::uint32_t height) {
  constexpr auto kMaxSide = static_cast<std::uint32_t>(std::numeric_limits<int>::max() / 4);
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide ||
      rgba.size() != static_cast<std::uint64_t>(width) * height * 4) {
    return false;
  }
  SecretBytes copy(rgba);
  gtk_clipboard_clear(impl_->clipboard);
  impl_->end_offer();
  impl_->offered = std::move(copy);
  // The pixbuf reads the wiped buffer this offer owns; it is dropped with the offer.
  impl_->pixbuf = gdk_pixbuf_new_from_data(impl_->offered.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                           static_cast<int>(width), static_cast<int>(height),
                                           static_cast<int>(width * 4), nullptr, nullptr);
  if (impl_->pixbuf == nullptr) {
    impl_->end_offer();
    return false;
  }
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_image_targets(targets, kImage, TRUE);
  if (!impl_->offer(targets)) {
    impl_->end_offer();
    return false;
  }
  return true;
}

void SecretClipboard::clear() {
  gtk_clipboard_clear(impl_->clipboard);
  // Another program's content goes too: clearing is asked for only when it held our secret.
  gtk_clipboard_set_text(impl_->clipboard, "", 0);
  gtk_clipboard_clear(impl_->clipboard);
  impl_->end_offer();
}

}  // namespace tamberlyn::platform::gtk
