// The record editor's page commands: `add_record` (a new grouped record with text fields and
// images) and `update_record` (one record rewritten: label, every text field, new images), and
// `append_media_field`, which adds one prepared image or file field to a grouped record.
//
// Each command runs in two halves around the command frame. The `prepare_` half runs before the
// frame, without the vault mutex: it builds the fields from the page's inputs (decoding every
// image) and answers a refusal as the plain error text for the page, neither journalled nor
// audited. The vault half runs inside the frame with the vault mutex held, after the frame's
// access check; it works on one staged copy, and a refusal of the change itself is audited
// (user / denied / target / "failed") on a fresh copy before its error returns. The staged copy
// passes the model's document checks before it is saved.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "common/json_members.h"
#include "common/time.h"
#include "common/uuid.h"
#include "records/inputs.h"
#include "records/messages.h"
#include "vault/model/document.h"
#include "vault/model/error.h"

namespace tamberlyn::vault {
struct VaultManager;
}  // namespace tamberlyn::vault

namespace tamberlyn::records {

// The audit target of a refused creation.
inline constexpr std::string_view kRecordAuditTarget = "record";

// A named argument the reader refused: the key and the reader's message, for the dispatcher's
// argument error.
struct CommandArgumentError {
  std::string key;
  ArgumentError error;
};

// ---- add_record ---------------------------------------------------------------------------

// Arguments: `label` (string), `fields` (array of FieldInput), `images` (array of ImageInput;
// absent or null: none), `folderId` (UUID text; absent or null: the first folder). Other keys
// are ignored.
struct AddRecordArgs {
  std::string label;
  std::vector<FieldInput> fields;
  std::vector<ImageInput> images;
  std::optional<Uuid> folder_id;
};

// The record to create: its label, the text fields in input order followed by the image fields
// in input order, and the folder asked for. Holds the values; wiped on release.
struct PreparedRecord {
  std::string label;
  std::vector<vault::SecretField> fields;
  std::optional<Uuid> folder_id;
};

// Reads the arguments from the command's argument object.
[[nodiscard]] std::expected<AddRecordArgs, CommandArgumentError> read_add_record_args(
    const json::Value& args);

// Before the frame: every FieldInput becomes a text field (consumed as it goes), then the images
// are checked and built (build_record_images); its refusal text is the error.
[[nodiscard]] std::expected<PreparedRecord, Refusal> prepare_add_record(
    AddRecordArgs args, const WallClock& clock = system_wall_clock());

// Inside the frame: require_unlocked_vault, then create_named_record on a staged copy and the
// save. A refused creation is audited with the target "record". Reply: the new record's id
// (a JSON string, lower-case hyphenated).
[[nodiscard]] std::expected<Uuid, vault::VaultError> add_record(vault::VaultManager& manager,
                                                                PreparedRecord record);

// ---- update_record ------------------------------------------------------------------------

// Arguments: `recordId` (UUID text), `label` (string), `fields` (array of FieldUpdateInput),
// `images` (array of ImageInput; absent or null: none).
struct UpdateRecordArgs {
  Uuid record_id;
  std::string label;
  std::vector<FieldUpdateInput> fields;
  std::vector<ImageInput> images;
};

struct PreparedUpdate {
  Uuid record_id;
  std::string label;
  std::vector<FieldUpdateInput> fields;
  std::vector<vault::SecretField> images;  // built image fields, in input order
};

[[nodiscard]] std::expected<UpdateRecordArgs, CommandArgumentError> read_update_record_args(
    const json::Value& args);

// Before the frame: the images checked and built; the refusal text is the error.
[[nodiscard]] std::expected<PreparedUpdate, Refusal> prepare_update_record(
    UpdateRecordArgs args, const WallClock& clock = system_wall_clock());

// Inside the frame: the record rewritten on a staged copy (label, text fields kept, changed,
// added or removed, image and file fields carried over untouched, grants moved for switch-only
// changes, slots numbered, one audit entry, then one per new image) and saved. A refusal after
// the access check is audited with the record id as target. Reply: JSON null.
[[nodiscard]] std::expected<void, vault::VaultError> update_record(vault::VaultManager& manager,
                                                                   PreparedUpdate update);

// ---- shared -------------------------------------------------------------------------------

// Appends a prepared image or file field (consumed) to the grouped record `record_id` of a
// staged document, renumbers the slots and audits user / update / the record id / "ok". Does not
// save and does not touch the record's updated_at_ms.
[[nodiscard]] std::expected<void, vault::VaultError> append_media_field(
    vault::VaultDocument& document, const Uuid& record_id, vault::SecretField field,
    const WallClock& clock = system_wall_clock());

}  // namespace tamberlyn::records
