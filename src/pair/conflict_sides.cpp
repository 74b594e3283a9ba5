#include "pair/conflict_sides.h"

#include <algorithm>

#include "vault/model/records.h"

namespace tamberlyn::pair {

namespace {

using vault::SecretField;
using vault::VaultDocument;
using vault::VaultFolder;
using vault::VaultRecord;

const VaultFolder* find_folder(const VaultDocument& doc, const Uuid& id) {
  for (const VaultFolder& folder : doc.folders) {
    if (folder.id == id) return &folder;
  }
  return nullptr;
}

const VaultRecord* find_record(const VaultDocument& doc, const Uuid& id) {
  for (const VaultRecord& record : doc.records) {
    if (record.id == id) return &record;
  }
  return nullptr;
}

const SecretField* find_field(const VaultDocument& doc, const Uuid& handle) {
  for (const VaultRecord& record : doc.records) {
    for (const SecretField& field : record.fields) {
      if (field.handle == handle) return &field;
    }
  }
  return nullptr;
}

std::uint64_t tombstone_at(const VaultDocument& doc, const Uuid& id) {
  for (const vault::Tombstone& tombstone : doc.tombstones) {
    if (tombstone.id == id) return tombstone.at_ms;
  }
  return 0;
}

// A record's last change counts its fields' changes too.
std::uint64_t record_changed_at(const VaultRecord& record) {
  std::uint64_t at = record.updated_at_ms;
  for (const SecretField& field : record.fields) at = std::max(at, field.updated_at_ms);
  return at;
}

bool same_icon(const VaultRecord& a, const VaultRecord& b) {
  if (a.icon.has_value() != b.icon.has_value()) return false;
  return !a.icon || std::ranges::equal(a.icon->bytes, b.icon->bytes);
}

// Only the name differs between the two versions: both sides count as a rename. Without a
// common ancestor copy that is as near as the documents tell.
PairChangeKind change_between(const VaultRecord& a, const VaultRecord& b) {
  const bool rest_equal =
      a.folder_id == b.folder_id && a.standalone == b.standalone && same_icon(a, b);
  return a.label != b.label && rest_equal ? PairChangeKind::Renamed : PairChangeKind::Edited;
}

PairChangeKind change_between(const SecretField& a, const SecretField& b) {
  const bool rest_equal = a.description == b.description && a.kind == b.kind &&
                          a.input_kind == b.input_kind && a.media_type == b.media_type &&
                          a.ai_enabled == b.ai_enabled && a.ai_value_shared == b.ai_value_shared &&
                          vault::field_values_equal(a, b);
  return a.label != b.label && rest_equal ? PairChangeKind::Renamed : PairChangeKind::Edited;
}

// Both sides hold a version of the item (a record or a field): each its own time, one change.
template <class Item>
void describe_versions(PairConflict& conflict, const Item* mine, const Item* theirs) {
  if (mine) conflict.here_side.at_ms = mine->updated_at_ms;
  if (theirs) conflict.there_side.at_ms = theirs->updated_at_ms;
  if (mine && theirs) {
    conflict.here_side.change = conflict.there_side.change = change_between(*mine, *theirs);
  }
}

void describe(PairConflict& conflict, const VaultDocument& local, const VaultDocument& received) {
  PairConflictSide& here = conflict.here_side;
  PairConflictSide& there = conflict.there_side;
  switch (conflict.kind) {
    case PairConflictKind::Folder: {
      here.change = there.change = PairChangeKind::Renamed;
      if (const VaultFolder* f = find_folder(local, conflict.id)) here.at_ms = f->updated_at_ms;
      if (const VaultFolder* f = find_folder(received, conflict.id)) there.at_ms = f->updated_at_ms;
      return;
    }
    case PairConflictKind::Record:
      describe_versions(conflict, find_record(local, conflict.id),
                        find_record(received, conflict.id));
      return;
    case PairConflictKind::Field:
      describe_versions(conflict, find_field(local, conflict.id),
                        find_field(received, conflict.id));
      return;
    case PairConflictKind::RecordDeleted:
    case PairConflictKind::FieldDeleted: {
      // The side whose name is empty deleted it.
      const bool deleted_here = conflict.here.empty();
      PairConflictSide& deleted = deleted_here ? here : there;
      PairConflictSide& kept = deleted_here ? there : here;
      const VaultDocument& keeper = deleted_here ? received : local;
      deleted.change = PairChangeKind::Deleted;
      deleted.at_ms = tombstone_at(deleted_here ? local : received, conflict.id);
      kept.change = PairChangeKind::Edited;
      if (conflict.kind == PairConflictKind::RecordDeleted) {
        if (const VaultRecord* r = find_record(keeper, conflict.id)) {
          kept.at_ms = record_changed_at(*r);
        }
      } else if (const SecretField* f = find_field(keeper, conflict.id)) {
        kept.at_ms = f->updated_at_ms;
      }
      return;
    }
  }
}

}  // namespace

void describe_conflict_sides(std::span<PairConflict> conflicts, const VaultDocument& local,
                             const VaultDocument& received) {
  for (PairConflict& conflict : conflicts) describe(conflict, local, received);
}

}  // namespace tamberlyn::pair
