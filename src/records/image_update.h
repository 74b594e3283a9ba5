// The image editor's page command `update_image`: one image field of a record gets its label,
// description and AI switch, and, when the user picked a new picture, its content (bytes and
// media type). A standalone record holding the image takes the field's label as its own.
//
// Two halves around the command frame, as the other record commands: the argument read and the
// new picture's decoding and checks before the frame (refusals answered as the plain text,
// neither journalled nor audited); the change on a staged copy inside it, with the vault mutex
// held, where a refusal is audited (user / denied / the handle / "failed") on a fresh copy.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "common/bytes.h"
#include "common/time.h"
#include "common/uuid.h"
#include "records/inputs.h"
#include "records/messages.h"
#include "vault/model/error.h"
#include "vault/model/records.h"

namespace tamberlyn::vault {
struct VaultManager;
}  // namespace tamberlyn::vault

namespace tamberlyn::records {

// The single argument `command`: an object with these camelCase keys (any other key refused) or
// an array of three to seven values in this order. An absent description or AI switch stores ""
// or false; only both of mediaType and bytesBase64 (neither null) bring new content.
struct ImageUpdateCommand {
  Uuid record_id;
  Uuid handle;
  std::string label;
  std::string description;
  bool ai_enabled = false;
  std::optional<std::string> media_type;
  std::optional<SecretBytes> bytes_base64;  // the Base64 text, in wiping storage
};

// What the vault half needs: the command's texts and, with new content, the checked image field
// whose value and media type replace the stored ones.
struct PreparedImageUpdate {
  Uuid record_id;
  Uuid handle;
  std::string label;
  std::string description;
  bool ai_enabled = false;
  std::optional<vault::SecretField> content;
};

[[nodiscard]] std::expected<ImageUpdateCommand, ArgumentError> read_image_update_command(
    const json::Value& value);

// Before the frame: with both mediaType and bytesBase64, decode_media_payload and
// validate_media_input as an image (a placeholder label; the field's own label is checked
// inside); their error text is the answer, unchanged.
[[nodiscard]] std::expected<PreparedImageUpdate, Refusal> prepare_image_update(
    ImageUpdateCommand command, const WallClock& clock = system_wall_clock());

// Inside the frame, after its access check: require_unlocked_vault, then on a staged copy the
// label and description bounds ("이미지 이름이 유효하지 않습니다"), the record and its image field
// ("이미지를 찾을 수 없습니다"), the standalone label made unique, the field rewritten (revision
// renewed when the AI switch or the content changes; sharing off when the content changes; the
// content held inline), the audit entry user / update / the handle / "ok", and the checked save.
[[nodiscard]] std::expected<void, vault::VaultError> update_image(vault::VaultManager& manager,
                                                                  PreparedImageUpdate update);

}  // namespace tamberlyn::records
