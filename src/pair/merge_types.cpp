#include "pair/merge_types.h"

#include <array>
#include <utility>

namespace tamberlyn::pair {

namespace {

constexpr std::array<std::pair<PairConflictKind, std::string_view>, 5> kConflictKindNames{{
    {PairConflictKind::Field, "field"},
    {PairConflictKind::FieldDeleted, "field_deleted"},
    {PairConflictKind::Record, "record"},
    {PairConflictKind::RecordDeleted, "record_deleted"},
    {PairConflictKind::Folder, "folder"},
}};

}  // namespace

std::string_view pair_conflict_kind_name(PairConflictKind kind) noexcept {
  for (const auto& [k, name] : kConflictKindNames) {
    if (k == kind) return name;
  }
  return "field";
}

std::string_view pair_change_kind_name(PairChangeKind kind) noexcept {
  switch (kind) {
    case PairChangeKind::Renamed:
      return "renamed";
    case PairChangeKind::Deleted:
      return "deleted";
    case PairChangeKind::Edited:
      break;
  }
  return "edited";
}

std::optional<PairConflictKind> parse_pair_conflict_kind(std::string_view name) {
  for (const auto& [k, known] : kConflictKindNames) {
    if (known == name) return k;
  }
  return std::nullopt;
}

}  // namespace tamberlyn::pair
