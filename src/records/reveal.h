// Reading one field's value for the person at the window: the plaintext of a field (inline, or
// its attachment decrypted and checked), the text reveal, the image reveal and the picture of an
// image marked as not secret, each as the page receives it. The grants that guard the reveals
// and the pasteboard copy are the desktop commands'; these are the steps inside the vault mutex.
//
// Every function requires the vault mutex held by the caller. Plaintext lives in wiped storage.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/uuid.h"
#include "records/messages.h"
#include "vault/manager/manager.h"
#include "vault/model/error.h"

namespace tamberlyn::records {

// One field's value as read for a reveal or a copy.
struct FieldPlaintext {
  SecretBytes bytes;
  std::optional<std::string> media_type;
  bool not_text = false;  // the field is an image or a file
};

// The value of the first field with `handle` (records, then fields, in order), after the access
// gate at the manager's clock (no activity recorded). An unknown handle is audited (user,
// denied, the handle, "not-found") and answered InvalidInput kFieldNotFoundDetail, or the
// audit's error. The attachment read's errors pass through.
[[nodiscard]] std::expected<FieldPlaintext, vault::VaultError> read_field_plaintext(
    vault::VaultManager& manager, const Uuid& handle);

// The field's text for display. An image or file field is audited "wrong-kind" and refused with
// kRevealImageAsTextDetail; bytes that are not UTF-8 are audited "invalid-text" and refused with
// kNotTextDetail; a shown value is audited (user, reveal, "ok") with one more access counted.
[[nodiscard]] std::expected<SecretString, vault::VaultError> reveal_text_value(
    vault::VaultManager& manager, const Uuid& handle);

// The image (or media file) as a data URL, audited and counted like the text reveal. A text
// field is refused with kNotImageDetail and nothing audited; a field without media type is
// InvalidFormat.
[[nodiscard]] std::expected<SecretString, vault::VaultError> reveal_image_value(
    vault::VaultManager& manager, const Uuid& handle);

// The data URL of an image field marked as not secret (ai_value_shared), with no audit and no
// activity recorded. A missing handle, an unmarked field and a field that is not an image are
// all refused with kNotSharedImageDetail; a field without media type is InvalidFormat.
[[nodiscard]] std::expected<SecretString, vault::VaultError> shared_image_value(
    vault::VaultManager& manager, const Uuid& handle);

// "data:" + media type + ";base64," + the bytes in padded standard Base64.
[[nodiscard]] SecretString format_data_url(std::string_view media_type,
                                           std::span<const std::uint8_t> bytes);

// One more use counted on the first field with `handle` (saturating), saved even when no field
// matches; no audit entry. The access gate at the manager's clock records no activity.
[[nodiscard]] std::expected<void, vault::VaultError> count_field_access(
    vault::VaultManager& manager, const Uuid& handle);

}  // namespace tamberlyn::records
