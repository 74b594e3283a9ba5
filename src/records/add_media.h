// The page command `add_media_from_bytes`: one image or one audio or video file chosen by the
// user, stored as a further field of a grouped record or as a standalone record of its own.
//
// Two halves around the command frame: the upload decoded and checked before it (refusals
// answered as their text, neither journalled nor audited); the store inside it with the vault
// mutex held, where a refusal is audited on a fresh copy (target the record id, or "record" for
// a refused new record).
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "common/bytes.h"
#include "common/time.h"
#include "common/uuid.h"
#include "records/inputs.h"
#include "vault/model/error.h"
#include "vault/model/records.h"

namespace tamberlyn::vault {
struct VaultManager;
}  // namespace tamberlyn::vault

namespace tamberlyn::records {

// The `target` argument: an object with the keys recordId and folderId, each a UUID text or
// null (other keys refused), or an array of the two in this order. With a record the folder is
// not looked at; without one a standalone record is made in the folder, else the first folder.
struct MediaTarget {
  std::optional<Uuid> record_id;
  std::optional<Uuid> folder_id;
};

// The command's arguments as the dispatcher has read them.
struct AddMediaArgs {
  std::string kind;
  std::string label;
  std::string description;
  std::string media_type;
  SecretBytes bytes_base64;
  MediaTarget target;
  bool ai_enabled = false;  // absent or null: off, whatever the vault's default for new fields
};

[[nodiscard]] std::expected<MediaTarget, ArgumentError> read_media_target(const json::Value& value);

// Before the frame: decode_media_payload, validate_media_input, then the description and the AI
// switch set on the field. The error text is the answer, unchanged. The Base64 text is wiped.
[[nodiscard]] std::expected<vault::SecretField, Refusal> prepare_media_field(
    AddMediaArgs& args, const WallClock& clock = system_wall_clock());

// Inside the frame, after its access check: require_unlocked_vault, then append_media_field on a
// staged copy (a grouped record with room for one more image or file field) and the checked
// save. A refusal is audited user / denied / the record id / "failed". The field is taken over.
[[nodiscard]] std::expected<void, vault::VaultError> store_field_in_record(
    vault::VaultManager& manager, const Uuid& record_id, vault::SecretField field);

// The two roads of the command: into the target's record, or a new standalone record
// (store_field_as_new_record) in its folder. Returns the id of the record that holds the field.
[[nodiscard]] std::expected<Uuid, vault::VaultError> add_media_field(vault::VaultManager& manager,
                                                                     vault::SecretField field,
                                                                     const MediaTarget& target);

}  // namespace tamberlyn::records
