// The vault document: everything the encrypted vault body holds (folders, records, settings,
// AI state, audit log and checkpoint, deletion markers, merge points, kept unknown members),
// plus two values that are never written: the audit key derived when the vault is opened and
// the marker telling that the body was stored in an older format.
//
// Pure data and its one JSON form: no I/O, no clock, no shared state. Callers hold the vault
// mutex while they read, change or write a session's document. Releasing a document wipes its
// secrets (field values, icon bytes, attachment keys, kept unknown values, the audit key).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/uuid.h"
#include "vault/model/ai.h"
#include "vault/model/audit.h"
#include "vault/model/json_io.h"
#include "vault/model/records.h"

namespace tamberlyn::vault {

// The body format version written by this program.
inline constexpr std::uint32_t kVaultDocumentFormatVersion = 14;

// "default" and "system": the defaults of the two text settings.
std::string_view default_all_items_sort() noexcept;
std::string_view default_ui_language() noexcept;

struct VaultFolder {
  Uuid id;
  std::string name;
  std::uint64_t updated_at_ms = 0;

  bool operator==(const VaultFolder&) const = default;
};

struct VaultSettings {
  std::uint64_t auto_lock_seconds = 0;  // 0 (never) or 30..28800
  std::string all_items_sort{default_all_items_sort()};
  bool ai_auto_approve = false;
  bool new_fields_ai_enabled = false;
  std::string ui_language{default_ui_language()};

  bool operator==(const VaultSettings&) const = default;
};

// A deleted folder, record or field, by its id or handle. One per id.
struct Tombstone {
  Uuid id;
  std::uint64_t at_ms = 0;
  bool overruled = false;

  bool operator==(const Tombstone&) const = default;
};

// An item whose difference with a peer was settled, with its updated_at_ms at that moment.
// Written as [id, updated_at_ms].
struct SettledItem {
  Uuid id;
  std::uint64_t updated_at_ms = 0;

  bool operator==(const SettledItem&) const = default;
};

// The last exchange with one paired device.
struct MergePoint {
  std::string peer;
  std::uint64_t at_ms = 0;
  std::vector<SettledItem> settled;

  bool operator==(const MergePoint&) const = default;
};

struct VaultDocument {
  std::uint32_t format_version = kVaultDocumentFormatVersion;
  std::uint64_t epoch = 1;
  std::string display_name;
  std::uint64_t created_at_ms = 0;
  std::vector<VaultFolder> folders;
  std::vector<VaultRecord> records;
  std::vector<Tombstone> tombstones;
  std::vector<MergePoint> merge_points;
  AiState ai;
  VaultSettings settings;
  AuditCheckpoint audit_checkpoint;
  std::vector<AuditEvent> audit;
  ExtraFields extra_fields;  // written after `audit`

  // Never written. Derived when the vault is opened; zero after reading or creating.
  Key32 audit_key;
  // Never written. Set by body decoding for a body stored below the current version; cleared
  // by the unlock path once it has made its backup.
  bool upgraded = false;
  std::uint32_t stored_version = kVaultDocumentFormatVersion;
};

// The compact JSON text of the document (no white space, members in their fixed order,
// defaults left out where the types say so). Cannot fail for a document in memory.
[[nodiscard]] SecretString write_vault_document_json(const VaultDocument& document);
// The same, appended to an open writer as one value.
void write_vault_document_json(json::Writer& out, const VaultDocument& document);

// The document from the body's parsed top-level object (repeated keys already reduced to their
// last value). Unknown top-level keys are kept; the first error ends the read and nothing
// partial is returned. The result has a zero audit key and a clear upgrade marker.
[[nodiscard]] ReadResult<VaultDocument> read_vault_document(const json::Value& value);

// Member writers and readers of the small types, shared with other writers of these records.
void write_vault_folder_json(json::Writer& out, const VaultFolder& folder);
void write_vault_settings_json(json::Writer& out, const VaultSettings& settings);
void write_tombstone_json(json::Writer& out, const Tombstone& tombstone);
void write_merge_point_json(json::Writer& out, const MergePoint& merge_point);
[[nodiscard]] ReadResult<VaultFolder> read_vault_folder(const json::Value& value);
[[nodiscard]] ReadResult<VaultSettings> read_vault_settings(const json::Value& value);
[[nodiscard]] ReadResult<Tombstone> read_tombstone(const json::Value& value);
[[nodiscard]] ReadResult<MergePoint> read_merge_point(const json::Value& value);

}  // namespace tamberlyn::vault
