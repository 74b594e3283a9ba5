// The merge of a received vault document, as a table of small documents: both sides start from
// one shared state (every item stamped before the last transfer), each case changes one side or
// both, and the merged copy, its counts and its conflicts are checked. Every merged document
// must still pass the vault's own document check.
#include "pair/merge.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/time.h"
#include "vault/model/audit.h"
#include "vault/model/document.h"
#include "vault/model/validate.h"

namespace tamberlyn::pair::merge_table_test {
namespace {

using vault::FieldKind;
using vault::MergePoint;
using vault::SecretField;
using vault::Tombstone;
using vault::VaultDocument;
using vault::VaultFolder;
using vault::VaultRecord;

constexpr std::string_view kPeer = "device-b";
// The shared state is stamped at kOld; the last transfer was at kBase on both devices; local
// edits are at kHere, received ones at kThere; the merge runs at kNow.
constexpr std::uint64_t kOld = 500;
constexpr std::uint64_t kBase = 1'000;
constexpr std::uint64_t kHere = 2'000;
constexpr std::uint64_t kThere = 3'000;
constexpr std::uint64_t kNow = 9'000;

Uuid fixed_id(std::uint8_t n) {
  Uuid id;
  id.bytes[0] = 0x40;
  id.bytes[15] = n;
  return id;
}
const Uuid kFolder = fixed_id(1);
const Uuid kOtherFolder = fixed_id(2);
const Uuid kRecord = fixed_id(10);
const Uuid kSecondRecord = fixed_id(11);
const Uuid kFieldA = fixed_id(20);
const Uuid kFieldB = fixed_id(21);
const Uuid kFieldC = fixed_id(22);
const Uuid kNew = fixed_id(30);
const Uuid kNewField = fixed_id(31);

SecretField make_field(const Uuid& handle, std::string_view label, std::string_view value,
                       std::uint64_t slot) {
  SecretField field;
  field.handle = handle;
  field.revision = Uuid::v4();
  field.label = std::string(label);
  field.value.assign(value.begin(), value.end());
  field.management_slot = slot;
  field.updated_at_ms = kOld;
  return field;
}

VaultRecord make_record(const Uuid& id, std::string_view label, const Uuid& folder) {
  VaultRecord record;
  record.id = id;
  record.label = std::string(label);
  record.folder_id = folder;
  record.updated_at_ms = kOld;
  return record;
}

// Two folders; "Server" (fields user, token) and "Mail" (field password) in the first.
VaultDocument shared_state() {
  VaultDocument document;
  document.folders.push_back(VaultFolder{kFolder, "Work", kOld});
  document.folders.push_back(VaultFolder{kOtherFolder, "Home", kOld});
  VaultRecord server = make_record(kRecord, "Server", kFolder);
  server.fields.push_back(make_field(kFieldA, "user", "deploy", 1));
  server.fields.push_back(make_field(kFieldB, "token", "s3cr3t", 2));
  document.records.push_back(std::move(server));
  VaultRecord mail = make_record(kSecondRecord, "Mail", kFolder);
  mail.fields.push_back(make_field(kFieldC, "password", "hunter2", 3));
  document.records.push_back(std::move(mail));
  return document;
}

VaultRecord* record_of(VaultDocument& document, const Uuid& id) {
  for (VaultRecord& record : document.records) {
    if (record.id == id) return &record;
  }
  return nullptr;
}
const VaultRecord* record_of(const VaultDocument& document, const Uuid& id) {
  return record_of(const_cast<VaultDocument&>(document), id);
}
SecretField* field_of(VaultDocument& document, const Uuid& handle) {
  for (VaultRecord& record : document.records) {
    for (SecretField& field : record.fields) {
      if (field.handle == handle) return &field;
    }
  }
  return nullptr;
}
const SecretField* field_of(const VaultDocument& document, const Uuid& handle) {
  return field_of(const_cast<VaultDocument&>(document), handle);
}
const VaultFolder* folder_of(const VaultDocument& document, const Uuid& id) {
  for (const VaultFolder& folder : document.folders) {
    if (folder.id == id) return &folder;
  }
  return nullptr;
}
const Tombstone* tombstone_of(const VaultDocument& document, const Uuid& id) {
  for (const Tombstone& tombstone : document.tombstones) {
    if (tombstone.id == id) return &tombstone;
  }
  return nullptr;
}
std::string value_of(const VaultDocument& document, const Uuid& handle) {
  const SecretField* field = field_of(document, handle);
  return field ? std::string(field->value.begin(), field->value.end()) : "<gone>";
}
void set_value(SecretField& field, std::string_view value, std::uint64_t at) {
  field.value.assign(value.begin(), value.end());
  field.updated_at_ms = at;
}
// Takes the field out of its record and leaves the tombstone a deletion leaves.
void delete_field(VaultDocument& document, const Uuid& handle, std::uint64_t at) {
  for (VaultRecord& record : document.records) {
    std::erase_if(record.fields, [&](const SecretField& field) { return field.handle == handle; });
  }
  document.tombstones.push_back(Tombstone{handle, at, false});
}
void delete_record(VaultDocument& document, const Uuid& id, std::uint64_t at) {
  auto found = std::find_if(document.records.begin(), document.records.end(),
                            [&](const VaultRecord& record) { return record.id == id; });
  document.tombstones.push_back(Tombstone{id, at, false});
  for (const SecretField& field : found->fields) {
    document.tombstones.push_back(Tombstone{field.handle, at, false});
  }
  document.records.erase(found);
}

// Local fields added after the base up to the record's limit of 120.
void fill_record(VaultRecord& record) {
  for (std::uint8_t i = 0; record.fields.size() < vault::kMaxFieldsPerRecord; ++i) {
    SecretField field = make_field(fixed_id(static_cast<std::uint8_t>(100 + i)),
                                   "f" + std::to_string(i), "v", 10 + i);
    field.updated_at_ms = kHere;
    record.fields.push_back(std::move(field));
  }
}

struct ConflictSeen {
  PairConflictKind kind;
  Uuid id;
  std::string here;
  std::string there;
};

struct MergeCase {
  std::string name;
  std::function<void(VaultDocument& local, VaultDocument& received)> edit;
  MergeChoices choices;
  std::vector<ConflictSeen> conflicts;
  std::uint64_t added = 0;
  std::uint64_t updated = 0;
  std::uint64_t removed = 0;
  std::function<void(const VaultDocument& merged)> check;
};

class MergeTable : public ::testing::TestWithParam<MergeCase> {};

// Runs the case's merge: the local document has a merge point for the peer at kBase, the peer's
// base for this device is kBase too.
VaultDocument merged_by(const MergeCase& c, MergeOutcome& outcome) {
  VaultDocument local = shared_state();
  local.merge_points.push_back(MergePoint{std::string(kPeer), kBase, {}});
  VaultDocument received = shared_state();
  if (c.edit) c.edit(local, received);
  ManualWallClock clock(kNow);
  auto merged = merge_vault_documents(local, kPeer, received, kBase, c.choices, {}, clock);
  EXPECT_TRUE(merged);
  if (merged) outcome = std::move(*merged);
  return local;
}

TEST_P(MergeTable, MergesAsTheRulesSay) {
  const MergeCase& c = GetParam();
  MergeOutcome outcome;
  const VaultDocument merged = merged_by(c, outcome);

  std::vector<std::string> got;
  for (const PairConflict& conflict : outcome.conflicts) {
    got.push_back(std::string(pair_conflict_kind_name(conflict.kind)) + " " +
                  conflict.id.to_string() + " [" + conflict.here + "|" + conflict.there + "]");
  }
  std::vector<std::string> want;
  for (const ConflictSeen& conflict : c.conflicts) {
    want.push_back(std::string(pair_conflict_kind_name(conflict.kind)) + " " +
                   conflict.id.to_string() + " [" + conflict.here + "|" + conflict.there + "]");
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(outcome.added, c.added);
  EXPECT_EQ(outcome.updated, c.updated);
  EXPECT_EQ(outcome.removed, c.removed);
  if (c.check) c.check(merged);

  EXPECT_TRUE(vault::check_vault_document(merged)) << "the merged document would not open";
  ASSERT_FALSE(merged.audit.empty());
  EXPECT_EQ(merged.audit.back().action, vault::AuditAction::Restore);
  EXPECT_EQ(merged.audit.back().target_handle, "merge:" + std::string(kPeer));
  // The base stays where the last adoption put it; what the merge made equal is settled.
  ASSERT_EQ(merged.merge_points.size(), 1u);
  EXPECT_EQ(merged.merge_points[0].at_ms, kBase);
}

MergeChoices choose(const Uuid& id, bool there) { return MergeChoices{{id, there}}; }

// This device holds as many folders as it may; the sending device has one more.
void fill_folders_and_offer_one_more(VaultDocument& local, VaultDocument& received) {
  for (std::uint8_t i = 0; local.folders.size() < vault::kMaxFolders; ++i) {
    local.folders.push_back(
        VaultFolder{fixed_id(static_cast<std::uint8_t>(100 + i)), "F" + std::to_string(i), kOld});
  }
  received.folders.push_back(VaultFolder{kNew, "Extra", kThere});
}

void check_folders_stay_at_limit(const VaultDocument& merged) {
  EXPECT_EQ(merged.folders.size(), vault::kMaxFolders);
  EXPECT_EQ(folder_of(merged, kNew), nullptr);
}

// The case table names only the members each case sets.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
const std::vector<MergeCase> kMergeCases = {
    {.name = "NothingChanged",
     .check =
         [](const VaultDocument& merged) {
           EXPECT_EQ(merged.records.size(), 2u);
           EXPECT_TRUE(merged.tombstones.empty());
         }},
    {.name = "FieldChangedThereIsTaken",
     .edit =
         [](VaultDocument& local, VaultDocument& received) {
           field_of(local, kFieldB)->access_count = 7;
           set_value(*field_of(received, kFieldB), "rotated", kThere);
         },
     .updated = 1,
     .check =
         [](const VaultDocument& merged) {
           EXPECT_EQ(value_of(merged, kFieldB), "rotated");
           EXPECT_EQ(field_of(merged, kFieldB)->access_count, 7u);
           EXPECT_EQ(field_of(merged, kFieldB)->updated_at_ms, kThere);
         }},
    {.name = "FieldChangedHereOnlyStays",
     .edit = [](VaultDocument& local,
                VaultDocument&) { set_value(*field_of(local, kFieldB), "mine", kHere); },
     .check = [](const VaultDocument& merged) { EXPECT_EQ(value_of(merged, kFieldB), "mine"); }},
    {.name = "FieldChangedOnBothIsAConflict",
     .edit =
         [](VaultDocument& local, VaultDocument& received) {
           field_of(local, kFieldB)->label = "token here";
           set_value(*field_of(local, kFieldB), "mine", kHere);
           field_of(received, kFieldB)->label = "token there";
           set_value(*field_of(received, kFieldB), "theirs", kThere);
         },
     .conflicts = {{PairConflictKind::Field, kFieldB, "token here", "token there"}},
     .check =
         [](const VaultDocument& merged) {
           EXPECT_EQ(value_of(merged, kFieldB), "mine");
           EXPECT_TRUE(merged.merge_points[0].settled.empty());
         }},
    {.name = "FieldChosenThereTakesTheReceivedVersionAndSettlesIt",
     .edit =
         [](VaultDocument& local, VaultDocument& received) {
           field_of(local, kFieldB)->access_count = 4;
           set_value(*field_of(local, kFieldB), "mine", kHere);
           set_value(*field_of(received, kFieldB), "theirs", kThere);
         },
     .choices = choose(kFieldB, true),
     .updated = 1,
     .check =
         [](const VaultDocument& merged) {
           EXPECT_EQ(value_of(merged, kFieldB), "theirs");
           // Both devices hold the version they agree on with one time.
           EXPECT_EQ(field_of(merged, kFieldB)->updated_at_ms, kThere);
           EXPECT_EQ(field_of(merged, kFieldB)->access_count, 4u);
           ASSERT_EQ(merged.merge_points[0].settled.size(), 1u);
           EXPECT_EQ(merged.merge_points[0].settled[0].id, kFieldB);
           EXPECT_EQ(merged.merge_points[0].settled[0].updated_at_ms, kThere);
         }},
    {.name = "FieldChosenHereKeepsThisSideAndSettlesIt",
     .edit =
         [](VaultDocument& local, VaultDocument& received) {
           set_value(*field_of(local, kFieldB), "mine", kHere);
           set_value(*field_of(received, kFieldB), "theirs", kThere);
         },
     .choices = choose(kFieldB, false),
     .check =
         [](const VaultDocument& merged) {
           EXPECT_EQ(value_of(merged, kFieldB), "mine");
           ASSERT_EQ(merged.merge_points[0].settled.size(), 1u);
         }},
    {.name = "ASettledVersionDoesNotConflictAgain",
     .edit =
         [](VaultDocument& local, VaultDocument& received) {
           local.merge_points[0].settled.push_back(vault::SettledItem{kFieldB, kThere});
           set_value(*field_of(local, kFieldB), "mine", kHere);
           set_value(*field_of(received, kFieldB), "theirs", kThere);
         },
     .check = [](const VaultDocument& merged) { EXPECT_EQ(value_of(merged, kFieldB), "mine"); }},
    {.name = "AChoiceForAnIdNotInConflictIsIgnored",
     .edit = [](VaultDocument& local,
                VaultDocument&) { set_value(*field_of(local, kFieldB), "mine", kHere); },
     .choices = choose(kFieldB, true),
     .check = [](const VaultDocument& merged) { EXPECT_EQ(value_of(merged, kFieldB), "mine"); }},
    {.name = "FieldDeletedThereAndUnchangedHereIsRemoved",
     .edit = [](VaultDocument&,
                VaultDocument& received) { delete_field(received, kFieldB, kThere); },
     .removed = 1,
     .check =
         [](const VaultDocument& merged) {
           EXPECT_EQ(field_of(merged, kFieldB), nullptr);
           ASSERT_NE(tombstone_of(merged, kFieldB), nullptr);
           EXPECT_EQ(tombstone_of(merged, kFieldB)->at_ms, kNow);
         }},
    {.name = "FieldDeletedThereButChangedHereIsAConflict",
     .edit =
         [](VaultDocument& local, VaultDocument& received) {
           set_value(*field_of(local, kFieldB), "mine", kHere);
           delete_field(received, kFieldB, kThere);
         },
     .conflicts = {{PairConflictKind::FieldDeleted, kFieldB, "token", ""}},
     .check = [](const VaultDocument& merged) { EXPECT_EQ(value_of(merged, kFieldB), "mine"); }},
    {.name = "FieldDeletedThereChosenHereIsProtected",
     .edit =
         [](VaultDocument& local, VaultDocument& received) {
           set_value(*field_of(local, kFieldB), "mine", kHere);
           delete_field(received, kFieldB, kThere);
         },
     .choices = choose(kFieldB, false),
     .check =
         [](const VaultDocument& merged) {
           EXPECT_EQ(value_of(merged, kFieldB), "mine");
           ASSERT_NE(tombstone_of(merged, kFieldB), nullptr);
           EXPECT_TRUE(tombstone_of(merged, kFieldB)->overruled);
         }},
    {.name = "FieldDeletedHereButChangedThereIsAConflict",
     .edit =
         [](VaultDocument& local, VaultDocument& received) {
           delete_field(local, kFieldB, kHere);
           set_value(*field_of(received, kFieldB), "theirs", kThere);
         },
     .conflicts = {{PairConflictKind::FieldDeleted, kFieldB, "", "token"}},
     .check = [](const VaultDocument& merged) { EXPECT_EQ(field_of(merged, kFieldB), nullptr); }},
    {.name = "FieldDeletedHereChosenThereComesBack",
     .edit =
         [](VaultDocument& local, VaultDocument& received) {
           delete_field(local, kFieldB, kHere);
           set_value(*field_of(received, kFieldB), "theirs", kThere);
         },
     .choices = choose(kFieldB, true),
     .added = 1,
     .check =
         [](const VaultDocument& merged) {
           EXPECT_EQ(value_of(merged, kFieldB), "theirs");
           EXPECT_EQ(field_of(merged, kFieldB)->updated_at_ms, kThere);
           EXPECT_TRUE(tombstone_of(merged, kFieldB)->overruled);
           // Stamped with the answer, so that a later deletion still wins.
           EXPECT_EQ(tombstone_of(merged, kFieldB)->at_ms, kNow);
         }},
    {.name = "AnOverruledLocalTombstoneProtectsTheFieldFromAnOlderDeletion",
     .edit =
         [](VaultDocument& local, VaultDocument& received) {
           local.tombstones.push_back(Tombstone{kFieldB, kThere + 1, true});
           delete_field(received, kFieldB, kThere);
         },
     .check =
         [](const VaultDocument& merged) {
           EXPECT_EQ(value_of(merged, kFieldB), "s3cr3t");
           EXPECT_EQ(tombstone_of(merged, kFieldB)->at_ms, kThere + 1);
           EXPECT_TRUE(tombstone_of(merged, kFieldB)->overruled);
         }},
    {.name = "ADeletionNewerThanTheKeepingWins",
     .edit =
         [](VaultDocument& local, VaultDocument& received) {
           local.tombstones.push_back(Tombstone{kFieldB, kOld, true});
           delete_field(received, kFieldB, kThere);
         },
     .removed = 1,
     .check =
         [](const VaultDocument& merged) {
           EXPECT_EQ(field_of(merged, kFieldB), nullptr);
           EXPECT_FALSE(tombstone_of(merged, kFieldB)->overruled);
         }},
    {.name = "AnOverruledReceivedTombstoneIsNoDeletion",
     .edit =
         [](VaultDocument&, VaultDocument& received) {
           delete_field(received, kFieldB, kThere);
           received.tombstones.back().overruled = true;
         },
     .check =
         [](const VaultDocument& merged) {
           EXPECT_EQ(value_of(merged, kFieldB), "s3cr3t");
           EXPECT_TRUE(tombstone_of(merged, kFieldB)->overruled);
         }},
    {.name = "RecordDeletedThereAndUnchangedHereGoesWithOneStamp",
     .edit = [](VaultDocument&,
                VaultDocument& received) { delete_record(received, kRecord, kThere); },
     .removed = 1,
     .check =
         [](const VaultDocument& merged) {
           EXPECT_EQ(record_of(merged, kRecord), nullptr);
           for (const Uuid& id : {kRecord, kFieldA, kFieldB}) {
             ASSERT_NE(tombstone_of(merged, id), nullptr);
             EXPECT_EQ(tombstone_of(merged, id)->at_ms, kNow);
           }
         }},
    {.name = "RecordDeletedThereWithAFieldChangedHereIsAConflict",
     .edit =
         [](VaultDocument& local, VaultDocument& received) {
           set_value(*field_of(local, kFieldA), "root", kHere);
           delete_record(received, kRecord, kThere);
         },
     .conflicts = {{PairConflictKind::RecordDeleted, kRecord, "Server", ""}},
     .check = [](const VaultDocument& merged) { EXPECT_NE(record_of(merged, kRecord), nullptr); }},
    {.name = "RecordDeletedHereAndEditedThereIsAConflict",
     .edit =
         [](VaultDocument& local, VaultDocument& received) {
           delete_record(local, kRecord, kHere);
           record_of(received, kRecord)->label = "Server 2";
           record_of(received, kRecord)->updated_at_ms = kThere;
         },
     .conflicts = {{PairConflictKind::RecordDeleted, kRecord, "", "Server 2"}},
     .check = [](const VaultDocument& merged) { EXPECT_EQ(record_of(merged, kRecord), nullptr); }},
    {.name = "RecordDeletedHereChosenThereComesBackWithItsFields",
     .edit =
         [](VaultDocument& local, VaultDocument& received) {
           delete_record(local, kRecord, kHere);
           record_of(received, kRecord)->label = "Server 2";
           record_of(received, kRecord)->updated_at_ms = kThere;
         },
     .choices = choose(kRecord, true),
     .added = 1,
     .check =
         [](const VaultDocument& merged) {
           ASSERT_NE(record_of(merged, kRecord), nullptr);
           EXPECT_EQ(record_of(merged, kRecord)->updated_at_ms, kThere);
           EXPECT_EQ(record_of(merged, kRecord)->fields.size(), 2u);
           for (const Uuid& id : {kRecord, kFieldA, kFieldB}) {
             EXPECT_TRUE(tombstone_of(merged, id)->overruled);
           }
         }},
    {.name = "RecordAttributesChangedOnBothAreAConflict",
     .edit =
         [](VaultDocument& local, VaultDocument& received) {
           record_of(local, kRecord)->label = "Server here";
           record_of(local, kRecord)->updated_at_ms = kHere;
           record_of(received, kRecord)->label = "Server there";
           record_of(received, kRecord)->updated_at_ms = kThere;
         },
     .conflicts = {{PairConflictKind::Record, kRecord, "Server here", "Server there"}}},
    {.name = "RecordMovedThereIsMovedHere",
     .edit =
         [](VaultDocument&, VaultDocument& received) {
           record_of(received, kRecord)->folder_id = kOtherFolder;
           record_of(received, kRecord)->updated_at_ms = kThere;
         },
     .updated = 1,
     .check =
         [](const VaultDocument& merged) {
           EXPECT_EQ(record_of(merged, kRecord)->folder_id, kOtherFolder);
         }},
    {.name = "ANewRecordThereKeepsItsLabelAndOneOnlyThisDeviceNamedSoIsNumbered",
     .edit =
         [](VaultDocument& local, VaultDocument& received) {
           record_of(local, kSecondRecord)->label = "Bank";
           record_of(local, kSecondRecord)->updated_at_ms = kHere;
           VaultRecord record = make_record(kNew, "bank", kFolder);
           record.fields.push_back(make_field(kNewField, "key", "k", 3));
           record.updated_at_ms = kThere;
           received.records.push_back(std::move(record));
         },
     .added = 1,
     .check =
         [](const VaultDocument& merged) {
           ASSERT_NE(record_of(merged, kNew), nullptr);
           EXPECT_EQ(record_of(merged, kNew)->label, "bank");
           EXPECT_EQ(record_of(merged, kSecondRecord)->label, "Bank (2)");
           EXPECT_EQ(record_of(merged, kSecondRecord)->updated_at_ms, kNow);
           // Slot 3 is the local "password" field's: the new field gets a free one.
           EXPECT_NE(field_of(merged, kNewField)->management_slot, 3u);
           EXPECT_NE(field_of(merged, kNewField)->management_slot, 0u);
         }},
    {.name = "ANewFieldOnBothSidesKeepsLabelsAndSlotsUnique",
     .edit =
         [](VaultDocument& local, VaultDocument& received) {
           SecretField here = make_field(fixed_id(40), "note", "a", 4);
           here.updated_at_ms = kHere;
           record_of(local, kRecord)->fields.push_back(std::move(here));
           SecretField there = make_field(fixed_id(41), "note", "b", 4);
           there.updated_at_ms = kThere;
           record_of(received, kRecord)->fields.push_back(std::move(there));
         },
     .added = 1,
     .check =
         [](const VaultDocument& merged) {
           EXPECT_EQ(field_of(merged, fixed_id(40))->management_slot, 4u);
           EXPECT_NE(field_of(merged, fixed_id(41))->management_slot, 4u);
           EXPECT_EQ(field_of(merged, fixed_id(41))->label, "note");
           EXPECT_EQ(field_of(merged, fixed_id(40))->label, "note (2)");
           EXPECT_EQ(field_of(merged, fixed_id(40))->updated_at_ms, kNow);
         }},
    {.name = "AFieldMovedToAnotherRecordThereMovesHereOnce",
     .edit =
         [](VaultDocument&, VaultDocument& received) {
           VaultRecord& server = *record_of(received, kRecord);
           SecretField moved = std::move(server.fields.back());
           server.fields.pop_back();
           record_of(received, kSecondRecord)->fields.push_back(std::move(moved));
         },
     .updated = 1,
     .check =
         [](const VaultDocument& merged) {
           std::size_t copies = 0;
           for (const VaultRecord& record : merged.records) {
             for (const SecretField& field : record.fields) copies += field.handle == kFieldB;
           }
           EXPECT_EQ(copies, 1u);
           EXPECT_EQ(record_of(merged, kSecondRecord)->fields.back().handle, kFieldB);
         }},
    {.name = "AFieldMovedThereButChangedHereStaysWhereItIsHere",
     .edit =
         [](VaultDocument& local, VaultDocument& received) {
           set_value(*field_of(local, kFieldB), "mine", kHere);
           VaultRecord& server = *record_of(received, kRecord);
           SecretField moved = std::move(server.fields.back());
           server.fields.pop_back();
           record_of(received, kSecondRecord)->fields.push_back(std::move(moved));
         },
     .check =
         [](const VaultDocument& merged) {
           EXPECT_EQ(record_of(merged, kRecord)->fields.back().handle, kFieldB);
           EXPECT_EQ(value_of(merged, kFieldB), "mine");
         }},
    {.name = "AFieldChangedAlikeOnBothGoesWhereTheSenderHoldsIt",
     .edit =
         [](VaultDocument& local, VaultDocument& received) {
           set_value(*field_of(local, kFieldB), "same", kHere);
           set_value(*field_of(received, kFieldB), "same", kThere);
           VaultRecord& server = *record_of(received, kRecord);
           SecretField moved = std::move(server.fields.back());
           server.fields.pop_back();
           record_of(received, kSecondRecord)->fields.push_back(std::move(moved));
         },
     .updated = 1,
     .check =
         [](const VaultDocument& merged) {
           EXPECT_EQ(record_of(merged, kSecondRecord)->fields.back().handle, kFieldB);
         }},
    {.name = "AStandaloneRecordThatGainsAFieldBecomesAGroup",
     .edit =
         [](VaultDocument& local, VaultDocument& received) {
           for (VaultDocument* document : {&local, &received}) {
             VaultRecord& mail = *record_of(*document, kSecondRecord);
             mail.standalone = true;
           }
           SecretField extra = make_field(kNewField, "otp", "123456", 9);
           extra.updated_at_ms = kThere;
           record_of(received, kSecondRecord)->fields.push_back(std::move(extra));
         },
     .added = 1,
     .check =
         [](const VaultDocument& merged) {
           EXPECT_FALSE(record_of(merged, kSecondRecord)->standalone);
           EXPECT_EQ(record_of(merged, kSecondRecord)->fields.size(), 2u);
         }},
    {.name = "AFieldWithoutRoomGoesIntoARecordOfItsOwnBesideTheFullOne",
     .edit =
         [](VaultDocument& local, VaultDocument& received) {
           fill_record(*record_of(local, kRecord));
           SecretField extra = make_field(kNewField, "otp", "123456", 9);
           extra.updated_at_ms = kThere;
           record_of(received, kRecord)->fields.push_back(std::move(extra));
         },
     .added = 1,
     .check =
         [](const VaultDocument& merged) {
           EXPECT_EQ(record_of(merged, kRecord)->fields.size(), vault::kMaxFieldsPerRecord);
           const VaultRecord* beside = &merged.records[1];
           EXPECT_EQ(beside->label, "Server (2)");
           EXPECT_EQ(beside->folder_id, kFolder);
           ASSERT_EQ(beside->fields.size(), 1u);
           EXPECT_EQ(beside->fields[0].handle, kNewField);
         }},
    {.name = "AFieldDeletedHereAndChosenThereFindsRoomBesideAFullRecord",
     .edit =
         [](VaultDocument& local, VaultDocument& received) {
           delete_field(local, kFieldB, kHere);
           fill_record(*record_of(local, kRecord));
           set_value(*field_of(received, kFieldB), "theirs", kThere);
         },
     .choices = choose(kFieldB, true),
     .added = 1,
     .check =
         [](const VaultDocument& merged) {
           EXPECT_EQ(value_of(merged, kFieldB), "theirs");
           EXPECT_TRUE(tombstone_of(merged, kFieldB)->overruled);
         }},
    {.name = "FolderRenamedThereIsRenamedHere",
     .edit =
         [](VaultDocument&, VaultDocument& received) {
           received.folders[0].name = "Office";
           received.folders[0].updated_at_ms = kThere;
         },
     .updated = 1,
     .check =
         [](const VaultDocument& merged) {
           EXPECT_EQ(folder_of(merged, kFolder)->name, "Office");
           EXPECT_EQ(folder_of(merged, kFolder)->updated_at_ms, kThere);
         }},
    {.name = "FolderRenamedOnBothIsAConflict",
     .edit =
         [](VaultDocument& local, VaultDocument& received) {
           local.folders[0].name = "Job";
           local.folders[0].updated_at_ms = kHere;
           received.folders[0].name = "Office";
           received.folders[0].updated_at_ms = kThere;
         },
     .conflicts = {{PairConflictKind::Folder, kFolder, "Job", "Office"}}},
    {.name = "FolderRenamedThereToANameTakenHereIsKeptAndTheOneHereNumbered",
     .edit =
         [](VaultDocument& local, VaultDocument& received) {
           local.folders[1].name = "Office";
           local.folders[1].updated_at_ms = kHere;
           received.folders[0].name = "office";
           received.folders[0].updated_at_ms = kThere;
         },
     .updated = 1,
     .check =
         [](const VaultDocument& merged) {
           EXPECT_EQ(folder_of(merged, kFolder)->name, "office");
           EXPECT_EQ(folder_of(merged, kOtherFolder)->name, "Office (2)");
         }},
    // The deletion already moved or deleted the folder's records there; a name holds no secret.
    {.name = "FolderDeletedThereIsRemovedThoughRenamedHere",
     .edit =
         [](VaultDocument& local, VaultDocument& received) {
           local.folders[1].name = "House";
           local.folders[1].updated_at_ms = kHere;
           received.folders.pop_back();
           received.tombstones.push_back(Tombstone{kOtherFolder, kThere, false});
         },
     .removed = 1,
     .check =
         [](const VaultDocument& merged) { EXPECT_EQ(folder_of(merged, kOtherFolder), nullptr); }},
    {.name = "FolderDeletedThereIsRemovedAndItsRecordsMoveToTheFirst",
     .edit =
         [](VaultDocument& local, VaultDocument& received) {
           record_of(local, kSecondRecord)->folder_id = kOtherFolder;
           record_of(received, kSecondRecord)->folder_id = kOtherFolder;
           received.folders.pop_back();
           received.tombstones.push_back(Tombstone{kOtherFolder, kThere, false});
         },
     .removed = 1,
     .check =
         [](const VaultDocument& merged) {
           EXPECT_EQ(folder_of(merged, kOtherFolder), nullptr);
           EXPECT_EQ(record_of(merged, kSecondRecord)->folder_id, kFolder);
         }},
    {.name = "TheOnlyFolderIsNeverDeleted",
     .edit =
         [](VaultDocument& local, VaultDocument& received) {
           local.folders.pop_back();
           received.folders.clear();
           received.tombstones.push_back(Tombstone{kFolder, kThere, false});
         },
     .check = [](const VaultDocument& merged) { EXPECT_NE(folder_of(merged, kFolder), nullptr); }},
    {.name = "NoFolderIsAddedPastTheLimit",
     .edit = fill_folders_and_offer_one_more,
     // Its records go to a folder this device has; the user is told.
     .conflicts = {{PairConflictKind::Folder, kNew, "", "Extra"}},
     .check = check_folders_stay_at_limit},
    {.name = "AFolderPastTheLimitIsToldOnlyUntilAnswered",
     .edit = fill_folders_and_offer_one_more,
     .choices = choose(kNew, true),
     .check = check_folders_stay_at_limit},
    {.name = "TombstonesAreUnitedWithoutChangingLocalTimes",
     .edit =
         [](VaultDocument& local, VaultDocument& received) {
           local.tombstones.push_back(Tombstone{fixed_id(50), kOld, false});
           received.tombstones.push_back(Tombstone{fixed_id(50), kThere, true});
           received.tombstones.push_back(Tombstone{fixed_id(51), kThere, false});
         },
     .check =
         [](const VaultDocument& merged) {
           EXPECT_EQ(tombstone_of(merged, fixed_id(50))->at_ms, kOld);
           // Only this device's own answer keeps what it deleted.
           EXPECT_FALSE(tombstone_of(merged, fixed_id(50))->overruled);
           ASSERT_NE(tombstone_of(merged, fixed_id(51)), nullptr);
           EXPECT_EQ(tombstone_of(merged, fixed_id(51))->at_ms, kThere);
         }},
};
#pragma GCC diagnostic pop

INSTANTIATE_TEST_SUITE_P(Cases, MergeTable, ::testing::ValuesIn(kMergeCases),
                         [](const auto& info) { return info.param.name; });

// Without merge points both bases are 0: every stamped difference is a conflict, and the new
// merge point (at 0) lists what the choices settled and what both sides hold alike, sorted by
// id bytes.
TEST(MergeDocuments, WithoutMergePointsEveryDifferenceConflictsAndSettledIsSorted) {
  VaultDocument local = shared_state();
  VaultDocument received = shared_state();
  set_value(*field_of(received, kFieldC), "x", kOld + 1);
  set_value(*field_of(received, kFieldA), "y", kOld + 1);
  ManualWallClock clock(kNow);

  auto first = merge_vault_documents(local, kPeer, received, 0, {}, {}, clock);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->conflicts.size(), 2u);
  EXPECT_EQ(first->conflicts[0].id, kFieldA);
  EXPECT_EQ(first->conflicts[1].id, kFieldC);

  VaultDocument again = shared_state();
  const MergeChoices choices{{kFieldC, false}, {kFieldA, false}};
  auto second = merge_vault_documents(again, kPeer, received, 0, choices, {}, clock);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->conflicts.empty());
  ASSERT_EQ(again.merge_points.size(), 1u);
  EXPECT_EQ(again.merge_points[0].at_ms, 0u);
  const auto& settled = again.merge_points[0].settled;
  for (std::size_t i = 1; i < settled.size(); ++i) EXPECT_LT(settled[i - 1].id, settled[i].id);
  for (const Uuid& chosen : {kFieldA, kFieldC}) {
    auto found = std::find_if(settled.begin(), settled.end(),
                              [&](const vault::SettledItem& item) { return item.id == chosen; });
    ASSERT_NE(found, settled.end());
    EXPECT_EQ(found->updated_at_ms, kOld + 1);
  }
  // The same received document again: nothing left to decide.
  auto third = merge_vault_documents(again, kPeer, received, 0, {}, {}, clock);
  ASSERT_TRUE(third);
  EXPECT_TRUE(third->conflicts.empty());
}

// The second merge of pair_resolve runs after the first moved the merge point past the local
// edit: the conflict it reported must still be decided by the choice.
TEST(MergeDocuments, AReportedConflictIsDecidedByTheChoiceAfterTheMergePointMoved) {
  auto run = [](bool report, bool take_there) {
    VaultDocument local = shared_state();
    // The first merge ran at 4,000, after the local edit at kHere.
    local.merge_points.push_back(MergePoint{std::string(kPeer), 4'000, {}});
    set_value(*field_of(local, kFieldB), "mine", kHere);
    VaultDocument received = shared_state();
    set_value(*field_of(received, kFieldB), "theirs", kThere);
    const std::vector<PairConflict> reported{
        PairConflict{kFieldB, PairConflictKind::Field, "token", "token"}};
    ManualWallClock clock(kNow);
    auto merged = merge_vault_documents(
        local, kPeer, received, kBase, MergeChoices{{kFieldB, take_there}},
        report ? std::span<const PairConflict>(reported) : std::span<const PairConflict>(), clock);
    EXPECT_TRUE(merged);
    return value_of(local, kFieldB);
  };
  EXPECT_EQ(run(true, false), "mine");
  EXPECT_EQ(run(true, true), "theirs");
  // Without the report the later merge point would hide the local edit.
  EXPECT_EQ(run(false, false), "theirs");
}

// A merged document the save would refuse is named by the rule it breaks, in words the pairing
// screen can show, instead of the save's "unsupported or damaged vault format" at every pairing.
TEST(MergeDocuments, ABrokenRuleIsNamedInThePairingScreensWords) {
  struct Row {
    std::string name;
    std::function<void(VaultDocument&)> breaks;
    std::optional<std::string_view> text;
  };
  const std::vector<Row> rows = {
      {"nothing broken", [](VaultDocument&) {}, std::nullopt},
      {"121 fields",
       [](VaultDocument& d) {
         fill_record(*record_of(d, kRecord));
         record_of(d, kRecord)->fields.push_back(make_field(kNewField, "one more", "v", 250));
       },
       kMergeTooManyFieldsText},
      {"a standalone record of two fields",
       [](VaultDocument& d) { record_of(d, kRecord)->standalone = true; },
       kMergeFolderOrRecordText},
      {"a record in a folder that is gone",
       [](VaultDocument& d) { record_of(d, kRecord)->folder_id = kNew; }, kMergeFolderOrRecordText},
      {"a blank folder name", [](VaultDocument& d) { d.folders[1].name = " "; },
       kMergeFolderOrRecordText},
      {"a blank field label", [](VaultDocument& d) { field_of(d, kFieldA)->label = ""; },
       kMergeFieldText},
      {"one field in two records",
       [](VaultDocument& d) {
         SecretField copy = *field_of(d, kFieldA);
         copy.management_slot = 77;
         record_of(d, kSecondRecord)->fields.push_back(std::move(copy));
       },
       kMergeDuplicateFieldText},
      {"a slot twice", [](VaultDocument& d) { field_of(d, kFieldC)->management_slot = 1; },
       kMergeSlotText},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    VaultDocument document = shared_state();
    row.breaks(document);
    EXPECT_EQ(merged_document_refusal(document), row.text);
    EXPECT_EQ(vault::check_vault_document(document).has_value(), !row.text.has_value());
  }
}

// The two devices' bases differ by the adoption's round trip: a version both hold whose time
// lies between them is still known to both afterwards, and a later deletion there is no
// conflict.
TEST(MergeDocuments, AVersionAgreedBetweenTheTwoBasesIsNoChangeHere) {
  VaultDocument local = shared_state();
  local.merge_points.push_back(MergePoint{std::string(kPeer), kBase, {}});
  VaultDocument received = shared_state();
  set_value(*field_of(local, kFieldB), "same", kBase - 1);
  set_value(*field_of(received, kFieldB), "same", kBase + 100);
  const std::uint64_t remote_base = kBase + 500;
  ManualWallClock clock(kNow);
  ASSERT_TRUE(merge_vault_documents(local, kPeer, received, remote_base, {}, {}, clock));
  EXPECT_EQ(field_of(local, kFieldB)->updated_at_ms, kBase + 100);

  delete_field(received, kFieldB, kNow + 1);
  auto deleted = merge_vault_documents(local, kPeer, received, remote_base, {}, {}, clock);
  ASSERT_TRUE(deleted);
  EXPECT_TRUE(deleted->conflicts.empty());
  EXPECT_EQ(deleted->removed, 1u);
  EXPECT_EQ(field_of(local, kFieldB), nullptr);
}

TEST(MergeDocuments, ChangedSinceBase) {
  const SettledMap settled{{kFieldA, 3'000}};
  struct Row {
    std::uint64_t base;
    Uuid id;
    std::uint64_t at;
    bool changed;
  };
  for (const Row& row : std::vector<Row>{{1'000, kFieldA, 1'000, false},
                                         {1'000, kFieldA, 3'000, false},
                                         {1'000, kFieldA, 3'001, true},
                                         {1'000, kFieldB, 3'000, true},
                                         {0, kFieldB, 1, true}}) {
    EXPECT_EQ(changed_since_base(row.base, row.id, row.at, settled), row.changed)
        << row.base << " " << row.at;
  }
}

TEST(MergeDocuments, PeerMergePointIsStampedOrAppended) {
  VaultDocument document;
  ManualWallClock clock(100);
  record_peer_merge_point(document, "a", clock);
  document.merge_points[0].settled.push_back(vault::SettledItem{kFieldA, 5});
  clock.set_ms(200);
  record_peer_merge_point(document, "a", clock);
  record_peer_merge_point(document, "b", clock);
  ASSERT_EQ(document.merge_points.size(), 2u);
  EXPECT_EQ(document.merge_points[0].at_ms, 200u);
  EXPECT_EQ(document.merge_points[0].settled.size(), 1u);
  EXPECT_EQ(document.merge_points[1].peer, "b");
}

}  // namespace
}  // namespace tamberlyn::pair::merge_table_test
