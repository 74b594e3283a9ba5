// The rules every path follows that puts a record or a field into the vault document: record
// labels present, short enough and unique among comparable records (numbered otherwise), field
// labels unique within a record, bounded field counts, handles unique over the vault, and a
// management slot for every field that no other field has.
//
// The operations work on a staged copy of the document that the caller owns; they take no lock,
// write no file and never save. The calling command holds the vault mutex, saves the copy when
// everything succeeded and drops it otherwise (a failure may leave the copy partly changed).
// Every VaultError raised here is InvalidInput with one of the texts below, unless it comes
// from the model's field check or the audit append unchanged.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/time.h"
#include "common/uuid.h"
#include "records/messages.h"
#include "vault/model/document.h"
#include "vault/model/error.h"

namespace tamberlyn::records {

using vault::SecretField;
using vault::VaultDocument;
using vault::VaultError;
using vault::VaultRecord;

inline constexpr std::size_t kMaxMediaFieldsPerRecord = 20;  // image and file fields together

// The comparison form of a label: Unicode white space removed at both ends, then the full
// lower-case mapping (a capital sigma at the end of a word becomes final sigma).
[[nodiscard]] std::string label_key(std::string_view label);
// The label trimmed of white space, a space and "(n)": "Bank (2)".
[[nodiscard]] std::string numbered_label(std::string_view label, std::uint64_t n);
// True when the label is empty once white space is removed at both ends.
[[nodiscard]] bool is_blank(std::string_view text);

// The records a label competes with: the standalone ones or those of groups.
enum class RecordKind { Grouped, Standalone };

// Whether a record of the same kind (standalone or grouped) in the same folder (both none, or
// equal), other than `excluded`, has a label with the same label key.
[[nodiscard]] bool record_label_taken(const VaultDocument& document, std::string_view label,
                                      const std::optional<Uuid>& folder, RecordKind kind,
                                      const std::optional<Uuid>& excluded);

// The label unchanged when it is free, else the first free numbered label from 2 up; a chosen
// numbered label of more than 200 bytes is "레코드 이름을 확인하세요".
[[nodiscard]] std::expected<std::string, VaultError> make_unique_record_label(
    const VaultDocument& document, std::string_view label, const std::optional<Uuid>& folder,
    RecordKind kind, const std::optional<Uuid>& excluded);

// Gives each field whose label key an earlier field already has the first numbered label whose
// key is still free (the old label wiped). Lengths are not checked here.
void make_field_labels_unique(std::span<SecretField> fields);

// At most 120 fields, at most 20 of kind image or file, each accepted by the model's field
// check, no handle twice; the first failure is the result.
[[nodiscard]] std::expected<void, VaultError> validate_record_fields(
    std::span<const SecretField> fields);

// Gives each field whose slot is 0, in document order, the lowest positive number no field
// uses. Existing slots never change.
void assign_management_slots(std::span<VaultRecord> records);

// Appends a grouped record with the fields (labels made unique, then validated, handles checked
// against the whole vault), numbers the new slots and audits user / create / the new id / "ok".
// Does not look at the folder. Returns the new record's id.
[[nodiscard]] std::expected<Uuid, VaultError> insert_record(
    VaultDocument& document, std::string label, std::vector<SecretField> fields,
    std::optional<Uuid> folder, const WallClock& clock = system_wall_clock());

// Record creation with a label the user chose: the label checked (at most 200 bytes as given,
// not blank), the folder defaulted to the first folder and checked, the label made unique among
// grouped records of that folder, then insert_record. The fields are released on failure.
[[nodiscard]] std::expected<Uuid, VaultError> create_named_record(
    VaultDocument& document, std::string label, std::vector<SecretField> fields,
    std::optional<Uuid> folder, const WallClock& clock = system_wall_clock());

// A text field with fresh random handle and revision, slot 0, the label, a copy of the value,
// input kind text, AI switches off, stamped now.
[[nodiscard]] SecretField new_secret_field(std::string label, std::span<const std::uint8_t> value,
                                           const WallClock& clock = system_wall_clock());

// The record with that id, or null.
[[nodiscard]] VaultRecord* find_record(VaultDocument& document, const Uuid& id);

}  // namespace tamberlyn::records
