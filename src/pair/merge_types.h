// What a merge of a received vault document reports: the counts of what it changed and the
// conflicts it left for the user, and the user's choices that a later merge applies to them.
// Plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/uuid.h"

namespace tamberlyn::pair {

// Written as "field", "field_deleted", "record", "record_deleted", "folder".
enum class PairConflictKind : std::uint8_t { Field, FieldDeleted, Record, RecordDeleted, Folder };

[[nodiscard]] std::string_view pair_conflict_kind_name(PairConflictKind kind) noexcept;
// Exact names only.
[[nodiscard]] std::optional<PairConflictKind> parse_pair_conflict_kind(std::string_view name);

// How one side last changed a conflicting item, as the dialog tells it (never its values):
// written as "edited", "renamed", "deleted".
enum class PairChangeKind : std::uint8_t { Edited, Renamed, Deleted };
[[nodiscard]] std::string_view pair_change_kind_name(PairChangeKind kind) noexcept;

struct PairConflictSide {
  PairChangeKind change = PairChangeKind::Edited;
  std::uint64_t at_ms = 0;  // when that side last changed it; 0 when not known

  bool operator==(const PairConflictSide&) const = default;
};

// An item both devices changed (or one changed and the other deleted). `here` and `there` are
// the item's name on each side, "" for the side that deleted it.
struct PairConflict {
  PairConflict() = default;
  PairConflict(const Uuid& item, PairConflictKind what, std::string here_name,
               std::string there_name)
      : id(item), kind(what), here(std::move(here_name)), there(std::move(there_name)) {}

  Uuid id;  // folder id, record id or field handle
  PairConflictKind kind = PairConflictKind::Field;
  std::string here;
  std::string there;
  // Read from both documents once the merge is done (describe_conflict_sides).
  PairConflictSide here_side;
  PairConflictSide there_side;

  // What the merge decided; the sides only describe it.
  bool operator==(const PairConflict& other) const {
    return id == other.id && kind == other.kind && here == other.here && there == other.there;
  }
};

// Conflict id -> true to take the received side, false to keep this device's.
using MergeChoices = std::unordered_map<Uuid, bool>;

struct MergeOutcome {
  std::vector<PairConflict> conflicts;  // in the order the merge met them
  std::uint64_t added = 0;
  std::uint64_t updated = 0;
  std::uint64_t removed = 0;
};

}  // namespace tamberlyn::pair
