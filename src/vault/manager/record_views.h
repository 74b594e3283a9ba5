// The masked views of the vault's records for the window's item list and the terminal client:
// every record and field without its secret value. A field's value is replaced by a fixed mask;
// only a text value the user chose to share with AI travels, as text. Icons travel as data
// URLs. No view carries value bytes, an attachment key or a blob.
//
// build_record_views requires the vault mutex held by the caller; the writer is pure.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/uuid.h"
#include "vault/model/error.h"
#include "vault/model/records.h"

namespace tamberlyn::json {
class Writer;
}  // namespace tamberlyn::json

namespace tamberlyn::vault {

struct VaultManager;

// Eight U+2022 bullets (24 bytes), shown whether or not the field has a value.
inline constexpr std::string_view kMaskedValue = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

struct FieldView {
  Uuid handle;
  Uuid revision;
  std::uint64_t management_slot = 0;
  std::string label;
  std::string description;
  FieldKind kind = FieldKind::Text;
  InputKind input_kind = InputKind::Text;
  std::optional<std::string> media_type;
  bool ai_enabled = false;
  bool ai_value_shared = false;
  bool has_value = false;  // an attachment or a non-empty inline value
  std::string masked_value{kMaskedValue};
  // Only for a shared text field: its value as UTF-8, invalid sequences as U+FFFD.
  std::optional<SecretString> shared_value;
  std::uint64_t updated_at_ms = 0;
  std::uint64_t access_count = 0;
  bool editable = true;
};

struct RecordView {
  Uuid id;
  std::string label;
  std::optional<Uuid> folder_id;
  bool standalone = false;
  std::vector<FieldView> fields;
  std::optional<std::string> icon;  // "data:<media type>;base64,<standard base64>"
  bool expanded = false;
};

// One view per record of the session document, in order, after the access gate (which records
// no activity); Locked without a session. Changes nothing and writes no audit entry.
[[nodiscard]] std::expected<std::vector<RecordView>, VaultError> build_record_views(
    VaultManager& manager);

// The list as the page reads it: an array of record objects (id, label, folder_id, standalone,
// fields, icon, expanded); each field object has management_slot, ai_value_shared, revision,
// handle, label, description, kind, input_kind, media_type, ai_enabled, has_value, masked_value,
// shared_value, updated_at_ms, access_count (`editable` is for the terminal's list, not the
// page). Every member is written, null for an absent value.
void write_record_views_json(json::Writer& out, std::span<const RecordView> views);

}  // namespace tamberlyn::vault
