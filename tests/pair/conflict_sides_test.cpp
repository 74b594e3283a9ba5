// What the conflict dialog is told of each side, from two small documents as a merge leaves
// them: one case per kind of conflict, the change read off the two versions and the time off
// the item or its tombstone.
#include "pair/conflict_sides.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tamberlyn::pair {
namespace {

using vault::SecretField;
using vault::Tombstone;
using vault::VaultDocument;
using vault::VaultFolder;
using vault::VaultRecord;

Uuid fixed_id(std::uint8_t n) {
  Uuid id;
  id.bytes[0] = 0x40;
  id.bytes[15] = n;
  return id;
}
const Uuid kFolder = fixed_id(1);
const Uuid kRecord = fixed_id(10);
const Uuid kField = fixed_id(20);

SecretField field(std::string_view label, std::string_view value, std::uint64_t at) {
  SecretField f;
  f.handle = kField;
  f.label = std::string(label);
  f.value.assign(value.begin(), value.end());
  f.updated_at_ms = at;
  return f;
}

VaultDocument document(std::string_view folder, std::uint64_t folder_at, std::string_view label,
                       std::uint64_t record_at, std::vector<SecretField> fields) {
  VaultDocument doc;
  doc.folders.push_back(VaultFolder{kFolder, std::string(folder), folder_at});
  VaultRecord record;
  record.id = kRecord;
  record.label = std::string(label);
  record.folder_id = kFolder;
  record.updated_at_ms = record_at;
  record.fields = std::move(fields);
  doc.records.push_back(std::move(record));
  return doc;
}

TEST(ConflictSidesTest, EachSideSaysHowAndWhenItChanged) {
  struct Case {
    const char* name;
    PairConflict conflict;
    VaultDocument local;
    VaultDocument received;
    PairConflictSide here;
    PairConflictSide there;
  };
  using enum PairChangeKind;
  VaultDocument without_record = document("Work", 100, "x", 100, {});
  without_record.records.clear();
  VaultDocument deleted_here = without_record;
  deleted_here.tombstones.push_back(Tombstone{kRecord, 2'500, false});
  VaultDocument field_gone_there = document("Work", 100, "Server", 100, {});
  field_gone_there.tombstones.push_back(Tombstone{kField, 3'300, false});
  std::vector<Case> cases = {
      {"folder renamed on both",
       {kFolder, PairConflictKind::Folder, "Work", "Job"},
       document("Work", 2'000, "Server", 100, {}),
       document("Job", 3'000, "Server", 100, {}),
       {Renamed, 2'000},
       {Renamed, 3'000}},
      {"record renamed only",
       {kRecord, PairConflictKind::Record, "Server", "Host"},
       document("Work", 100, "Server", 2'100, {}),
       document("Work", 100, "Host", 3'100, {}),
       {Renamed, 2'100},
       {Renamed, 3'100}},
      {"field value changed",
       {kField, PairConflictKind::Field, "token", "token"},
       document("Work", 100, "Server", 100, {field("token", "a", 2'200)}),
       document("Work", 100, "Server", 100, {field("token", "b", 3'200)}),
       {Edited, 2'200},
       {Edited, 3'200}},
      {"field renamed, same value",
       {kField, PairConflictKind::Field, "token", "key"},
       document("Work", 100, "Server", 100, {field("token", "a", 2'200)}),
       document("Work", 100, "Server", 100, {field("key", "a", 3'200)}),
       {Renamed, 2'200},
       {Renamed, 3'200}},
      {"field renamed and changed",
       {kField, PairConflictKind::Field, "token", "key"},
       document("Work", 100, "Server", 100, {field("token", "a", 2'200)}),
       document("Work", 100, "Server", 100, {field("key", "b", 3'200)}),
       {Edited, 2'200},
       {Edited, 3'200}},
      {"record deleted here, edited there",
       {kRecord, PairConflictKind::RecordDeleted, "", "Server"},
       deleted_here,
       document("Work", 100, "Server", 3'000, {field("token", "b", 3'400)}),
       {Deleted, 2'500},
       {Edited, 3'400}},
      {"field deleted there, edited here",
       {kField, PairConflictKind::FieldDeleted, "token", ""},
       document("Work", 100, "Server", 100, {field("token", "a", 2'600)}),
       field_gone_there,
       {Edited, 2'600},
       {Deleted, 3'300}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PairConflict> conflicts{c.conflict};
    describe_conflict_sides(conflicts, c.local, c.received);
    EXPECT_EQ(conflicts[0].here_side, c.here);
    EXPECT_EQ(conflicts[0].there_side, c.there);
    // The merge's decision is untouched.
    EXPECT_EQ(conflicts[0], c.conflict);
  }
}

TEST(ConflictSidesTest, ChangeKindsAreWrittenByName) {
  EXPECT_EQ(pair_change_kind_name(PairChangeKind::Edited), "edited");
  EXPECT_EQ(pair_change_kind_name(PairChangeKind::Renamed), "renamed");
  EXPECT_EQ(pair_change_kind_name(PairChangeKind::Deleted), "deleted");
}

}  // namespace
}  // namespace tamberlyn::pair
