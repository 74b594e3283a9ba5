// Records and fields of the vault document: the items the user sees, each a named group of
// secret fields (or a standalone item of one field), with optional icon and, per field, the
// value kept inline or in an encrypted attachment file. Also the kept unknown members
// (ExtraFields) that the document, records and fields carry through a read and a write.
//
// Plain values; copies are deep except for a blob's file location, which copies share.
// Field values, icon bytes, attachment keys and kept unknown values live in storage that is
// wiped when it is released. Callers hold the vault mutex while they use a session's records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/uuid.h"
#include "vault/model/json_io.h"

namespace tamberlyn::vault {

// Members of an object that this version does not know, kept to be written back unchanged:
// key -> the value's compact canonical JSON text (object keys in ascending byte order, numbers
// in their parsed kind). Entries are held in ascending byte order of their keys. The texts are
// wiped when released (short ones included).
class ExtraFields {
 public:
  struct Entry {
    std::string key;
    SecretString json;  // compact canonical JSON of the kept value
  };

  ExtraFields() = default;
  ExtraFields(const ExtraFields&) = default;
  ExtraFields(ExtraFields&&) noexcept = default;
  ExtraFields& operator=(const ExtraFields& other);
  ExtraFields& operator=(ExtraFields&& other) noexcept;
  ~ExtraFields();

  bool empty() const noexcept { return entries_.empty(); }
  std::size_t size() const noexcept { return entries_.size(); }
  std::span<const Entry> entries() const noexcept { return entries_; }

  // Keeps `value` under `key`, replacing an entry of the same key.
  void set(std::string_view key, const json::Value& value);
  // The same with an already canonical compact JSON text (not checked).
  void set_json(std::string_view key, SecretString compact_json);
  // The kept text of `key`, or null.
  const SecretString* find(std::string_view key) const noexcept;
  void clear() noexcept;

  bool operator==(const ExtraFields& other) const noexcept;

 private:
  void wipe() noexcept;
  // The zeroizing allocator also wipes short texts left behind when the vector grows.
  std::vector<Entry, ZeroizingAllocator<Entry>> entries_;
};

// The kind of a field's value, in declaration order: "text", "image", "file".
enum class FieldKind : std::uint8_t { Text, Image, File };
// How a text value is entered: "text" (the default, never written), "password", "api_key",
// "number", "date".
enum class InputKind : std::uint8_t { Text, Password, ApiKey, Number, Date };

std::string_view field_kind_name(FieldKind kind) noexcept;
std::string_view input_kind_name(InputKind kind) noexcept;
// Exact, case-sensitive; any other text is an unknown-variant error.
[[nodiscard]] ReadResult<FieldKind> match_field_kind_name(std::string_view name);
[[nodiscard]] ReadResult<InputKind> match_input_kind_name(std::string_view name);

// An encrypted attachment file. `location` is never written to JSON: empty after reading a
// body, set by the vault file reader and the attachment writer; copies of a Blob share it.
struct Blob {
  Uuid id;                  // names the file in the attachments directory
  std::uint64_t bytes = 0;  // size of the encrypted file
  Digest32 digest{};        // SHA-256 of the whole encrypted file
  std::shared_ptr<const std::filesystem::path> location;
};

// A field value kept in an attachment file instead of inline.
struct Attachment {
  Blob blob;
  Key32 key;  // encrypts this one attachment; exists only inside the encrypted body
  std::uint64_t plaintext_bytes = 0;
  Digest32 plaintext_digest{};  // SHA-256 of the plaintext value
};

struct RecordIcon {
  std::string media_type;
  ZeroizingVector bytes;
};

struct SecretField {
  Uuid handle;                        // unique over the vault
  std::uint64_t management_slot = 0;  // 0: not yet numbered
  Uuid revision;                      // replaced by a new random UUID on every change
  std::string label;
  std::string description;
  FieldKind kind = FieldKind::Text;
  InputKind input_kind = InputKind::Text;
  std::optional<std::string> media_type;
  bool ai_enabled = false;
  bool ai_value_shared = false;
  std::uint64_t updated_at_ms = 0;
  std::uint64_t access_count = 0;
  ExtraFields extra_fields;  // written after access_count, before value
  ZeroizingVector value;     // inline value; empty when the value is in `attachment`
  std::optional<Attachment> attachment;
};

struct VaultRecord {
  Uuid id;
  std::string label;
  std::optional<Uuid> folder_id;
  bool standalone = false;
  std::vector<SecretField> fields;  // display order
  std::optional<RecordIcon> icon;
  bool expanded = false;
  std::uint64_t updated_at_ms = 0;
  ExtraFields extra_fields;  // written after updated_at_ms
};

// Writers (compact; defaults left out as the record and field tables say).
void write_vault_record_json(json::Writer& out, const VaultRecord& record);
void write_secret_field_json(json::Writer& out, const SecretField& field);
// {"id":...,"bytes":...,"digest":[...]}; also the element form of the vault file's list.
void write_blob_json(json::Writer& out, const Blob& blob);
void write_attachment_json(json::Writer& out, const Attachment& attachment);
// Member `kind` / `input_kind` with the name as a string.
void write_field_kind_field(json::Writer& out, FieldKind kind);
void write_input_kind_field(json::Writer& out, InputKind kind);

// Readers over a parsed value. Records and fields read only from objects, keeping unknown
// members (a field's `destination` is dropped); a field without `revision` gets a fresh random
// version 4 UUID. Icons, attachments and blobs read from an object (unknown keys skipped) or an
// array of exactly their members.
[[nodiscard]] ReadResult<VaultRecord> read_vault_record(const json::Value& value);
[[nodiscard]] ReadResult<SecretField> read_secret_field(const json::Value& value);
[[nodiscard]] ReadResult<Blob> read_blob(const json::Value& value);
[[nodiscard]] ReadResult<Attachment> read_attachment(const json::Value& value);
[[nodiscard]] ReadResult<RecordIcon> read_record_icon(const json::Value& value);

// Whether two fields hold the same value: two attachments by plaintext length and digest; an
// attachment and an inline value by attachment_matches_value; two inline values byte for byte.
bool field_values_equal(const SecretField& candidate, const SecretField& stored);
// Length equal to plaintext_bytes and SHA-256 equal to plaintext_digest (constant time). Reads
// no file. The hashing state is wiped.
bool attachment_matches_value(const Attachment& attachment,
                              std::span<const std::uint8_t> plaintext);

}  // namespace tamberlyn::vault
