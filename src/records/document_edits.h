// Plain edits of a vault document that several commands share: looking up and taking out a
// record or a field by position, the folder-name rule, and the deletion markers (tombstones)
// that every removal of a folder, record or field leaves so that a paired device learns of it.
//
// No I/O and no lock: the caller holds the vault mutex and works on a staged copy.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/time.h"
#include "common/uuid.h"
#include "vault/model/document.h"
#include "vault/model/error.h"

namespace tamberlyn::records {

// The index of the first record with `id`; InvalidInput "레코드를 찾을 수 없습니다" when none.
[[nodiscard]] std::expected<std::size_t, vault::VaultError> find_record_index(
    std::span<const vault::VaultRecord> records, const Uuid& id);

// The index of the folder with `id`, or none.
[[nodiscard]] std::optional<std::size_t> find_folder_index(
    std::span<const vault::VaultFolder> folders, const Uuid& id);

// The folder a command puts a record into: `requested` when the document has it ("폴더를 찾을 수
// 없습니다" otherwise), else the first folder, else none.
[[nodiscard]] std::expected<std::optional<Uuid>, vault::VaultError> choose_target_folder(
    const vault::VaultDocument& document, const std::optional<Uuid>& requested);

// Take out and return the element at `position` (which must be inside the list); the others
// keep their order.
[[nodiscard]] vault::VaultRecord remove_record_at(std::vector<vault::VaultRecord>& records,
                                                  std::size_t position);
[[nodiscard]] vault::SecretField remove_field_at(std::vector<vault::SecretField>& fields,
                                                 std::size_t position);
[[nodiscard]] vault::VaultFolder remove_folder_at(std::vector<vault::VaultFolder>& folders,
                                                  std::size_t position);

// Release a record or field taken out of the document, labels wiped (the values are in wiping
// storage already).
void discard_record(vault::VaultRecord record) noexcept;
void discard_field(vault::SecretField field) noexcept;

// Whether a folder other than `excepted` (any folder when none) has the same comparison form
// (white space trimmed, full lower case) as `name`.
[[nodiscard]] bool folder_name_taken(std::span<const vault::VaultFolder> folders,
                                     std::string_view name, const std::optional<Uuid>& excepted);

// `name` exactly as given when it is free, else the trimmed name with the first free " (n)"
// from 2 up. The result may be longer than a stored folder name may be; callers check.
[[nodiscard]] std::string make_unique_folder_name(std::span<const vault::VaultFolder> folders,
                                                  std::string_view name,
                                                  const std::optional<Uuid>& excepted);

// The tombstone of `id` stamped now and not overruled: an existing one is refreshed, else one is
// appended. The list keeps insertion order and one entry per id.
void add_tombstone(vault::VaultDocument& document, const Uuid& id,
                   const WallClock& clock = system_wall_clock());
// The same for each id in order, all with one reading of the clock.
void add_tombstones(vault::VaultDocument& document, std::vector<Uuid> ids,
                    const WallClock& clock = system_wall_clock());

// A field that changes record leaves a placement mark among the tombstones, so that a paired
// device can tell this device's move from its own arrangement (field and record times stay the
// value's and the record's own). The mark's id is derived from the handle (name-based, version
// 8), so it names no folder, record or field and deletes nothing; its time is when the field
// last changed record, and rises past any mark already held, so a move made after learning
// another device's move is later than it whatever the two clocks say.
[[nodiscard]] Uuid placement_mark_id(const Uuid& handle);
void mark_field_placed(vault::VaultDocument& document, const Uuid& handle,
                       const WallClock& clock = system_wall_clock());

}  // namespace tamberlyn::records
