#include "pair/conflict_json.h"

#include <string>

#include "common/json.h"

namespace tamberlyn::pair {

namespace {

void write_conflict_kind(json::Writer& w, const PairConflictKind& kind) {
  w.string(pair_conflict_kind_name(kind));
}

json::ReadResult<PairConflictKind> read_conflict_kind(const json::Value& value) {
  auto name = json::read_text(value);
  if (!name) return std::unexpected(std::move(name).error());
  const auto kind = parse_pair_conflict_kind(*name);
  if (!kind) return std::unexpected(json::ReadError{"unknown conflict kind"});
  return *kind;
}

void write_side_change(json::Writer& w, const PairConflictSide& side) {
  w.string(pair_change_kind_name(side.change));
}

json::ReadResult<void> read_side_change(const json::Value& value, PairConflictSide& side) {
  auto name = json::read_text(value);
  if (!name) return std::unexpected(std::move(name).error());
  for (const PairChangeKind kind :
       {PairChangeKind::Edited, PairChangeKind::Renamed, PairChangeKind::Deleted}) {
    if (pair_change_kind_name(kind) == *name) {
      side.change = kind;
      return {};
    }
  }
  return std::unexpected(json::ReadError{"unknown change kind"});
}

void write_side_at(json::Writer& w, const PairConflictSide& side) { w.u64(side.at_ms); }

json::ReadResult<void> read_side_at(const json::Value& value, PairConflictSide& side) {
  auto at = json::read_u64(value);
  if (!at) return std::unexpected(std::move(at).error());
  side.at_ms = *at;
  return {};
}

constexpr auto kKind = json::custom<&write_conflict_kind, &read_conflict_kind>;
constexpr auto kSideChange = json::custom<&write_side_change, &read_side_change>;
constexpr auto kSideAt = json::custom<&write_side_at, &read_side_at>;

constexpr json::Member<PairConflict> kConflictMembers[] = {
    json::field<&PairConflict::id>("id", json::uuid),
    json::field<&PairConflict::kind>("kind", kKind),
    json::field<&PairConflict::here>("here", json::text),
    json::field<&PairConflict::there>("there", json::text),
    json::field<&PairConflict::here_side>("here_change", kSideChange),
    json::field<&PairConflict::here_side>("here_at", kSideAt),
    json::field<&PairConflict::there_side>("there_change", kSideChange),
    json::field<&PairConflict::there_side>("there_at", kSideAt),
};

}  // namespace

constexpr json::Record<PairConflict> kConflictRecord{"struct PairConflict", kConflictMembers,
                                                     json::UnknownKeys::Skip,
                                                     json::RecordForm::ObjectOnly};

}  // namespace tamberlyn::pair
