// Pairing in both directions after edits on both devices, through the real pieces: two vaults on
// disk edited by the record commands, each transfer the snapshot the offering side writes and the
// receiving side reads back, merged and saved by merge_received_vault. After A→B and then B→A
// both devices hold every field that neither deleted, each where the later move of it put it,
// else in the record (and folder) that the device which last edited it put it in (a field
// nobody edited where A, the first to send, holds it); a third transfer changes nothing.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pair/adoption.h"
#include "pair/merge.h"
#include "pair/offer.h"
#include "pair/received_snapshot.h"
#include "records/deletion.h"
#include "records/folders.h"
#include "records/grouping.h"
#include "records/order.h"
#include "records/record_commands.h"
#include "vault/manager/manager.h"
#include "vault/manager/save.h"
#include "vault/manager/vault_fixture.h"
#include "vault/model/validate.h"

namespace tamberlyn::pair::merge_sequences_test {
namespace {

using tamberlyn::test::VaultFixture;
using vault::VaultDocument;
using vault::VaultManager;

constexpr std::string_view kA = "device-a";
constexpr std::string_view kB = "device-b";

// Where one device holds a field: its record's label and that record's folder's name.
struct Place {
  std::string record;
  std::string folder;
  bool operator==(const Place&) const = default;
};
using Places = std::map<std::string, Place>;  // field label -> place

std::ostream& operator<<(std::ostream& out, const Place& place) {
  return out << place.record << " in " << place.folder;
}

// A merge's failure as text.
std::string command_text(const VaultOrRefusal& error) {
  if (const Refusal* refusal = error.refusal()) return refusal->text();
  return vault::debug_vault_error(*error.vault_error());
}

// One device: a vault directory of its own, on the clock both share.
struct Device {
  std::string name;
  VaultFixture vault;

  VaultManager& manager() { return vault.manager(); }
  const VaultDocument& document() { return manager().session->document; }

  const vault::VaultRecord& record(std::string_view label) {
    for (const auto& record : document().records) {
      if (record.label == label) return record;
    }
    ADD_FAILURE() << name << " has no record " << label;
    static const vault::VaultRecord none;
    return none;
  }
  Uuid record_id(std::string_view label) { return record(label).id; }
  Uuid field_handle(std::string_view label) {
    for (const auto& record : document().records) {
      for (const auto& field : record.fields) {
        if (field.label == label) return field.handle;
      }
    }
    ADD_FAILURE() << name << " has no field " << label;
    return Uuid{};
  }
  std::string value(std::string_view label) {
    for (const auto& record : document().records) {
      for (const auto& field : record.fields) {
        if (field.label == label) return std::string(field.value.begin(), field.value.end());
      }
    }
    ADD_FAILURE() << name << " has no field " << label;
    return {};
  }
  Uuid folder_id(std::string_view name_of) {
    for (const auto& folder : document().folders) {
      if (folder.name == name_of) return folder.id;
    }
    ADD_FAILURE() << name << " has no folder " << name_of;
    return Uuid{};
  }

  std::vector<std::string> folder_names() {
    std::vector<std::string> out;
    for (const auto& folder : document().folders) out.push_back(folder.name);
    std::sort(out.begin(), out.end());
    return out;
  }

  Places places() {
    Places out;
    for (const auto& record : document().records) {
      std::string folder;
      for (const auto& f : document().folders) {
        if (record.folder_id == f.id) folder = f.name;
      }
      for (const auto& field : record.fields) {
        EXPECT_FALSE(out.contains(field.label)) << name << " holds " << field.label << " twice";
        out[field.label] = Place{record.label, folder};
      }
    }
    return out;
  }

  // The record `label` rewritten by update_record as the window saves it: its label (renamed
  // when `rename`), every text field kept, the field `edit` given `value`, a new field `add`.
  void update(std::string_view label, std::optional<std::string> rename,
              std::optional<std::string> edit, std::string_view value,
              std::optional<std::string> add = std::nullopt) {
    const vault::VaultRecord& current = record(label);
    records::PreparedUpdate update;
    update.record_id = current.id;
    update.label = rename.value_or(current.label);
    for (const auto& field : current.fields) {
      records::FieldUpdateInput input;
      input.handle = field.handle;
      input.label = field.label;
      input.description = field.description;
      if (edit && field.label == *edit) input.value = SecretBytes(as_bytes(value));
      update.fields.push_back(std::move(input));
    }
    if (add) {
      records::FieldUpdateInput input;
      input.label = *add;
      input.value = SecretBytes(as_bytes(value));
      update.fields.push_back(std::move(input));
    }
    auto updated = records::update_record(manager(), std::move(update));
    ASSERT_TRUE(updated) << vault::debug_vault_error(updated.error());
  }
};

// A's vault, adopted by B; both record the other's merge point, as an adoption leaves them.
class MergeSequences : public ::testing::Test {
 protected:
  void SetUp() override {
    a_.name = std::string(kA);
    b_.name = std::string(kB);
    a_.vault.create_and_open(shared_vault());
    ASSERT_FALSE(HasFatalFailure());
    b_.vault.open_manager();
    for (Device* device : {&a_, &b_}) device->manager().wall_clock = &clock_;
    tick();
    auto received = snapshot_of(a_);
    ASSERT_TRUE(received);
    auto adopted = adopt_received_vault(b_.manager(), kA, *received,
                                        as_bytes(tamberlyn::test::kPassword), no_recheck());
    ASSERT_TRUE(adopted) << vault::debug_vault_error(adopted.error());
    auto working = vault::begin_staged_change(a_.manager());
    ASSERT_TRUE(working);
    record_peer_merge_point(working->document, kB, clock_);
    ASSERT_TRUE(vault::save_unlocked_vault(a_.manager(), std::move(*working)));
    tick();
  }

  // Folders Work and Home; in Work the groups Server {user, token}, Mail {password} and Old
  // {hold, other}, and the standalone Wifi and Pin.
  static VaultDocument shared_vault() {
    VaultDocument document;
    document.folders.push_back(vault::VaultFolder{Uuid::v4(), "Work", 1});
    document.folders.push_back(vault::VaultFolder{Uuid::v4(), "Home", 1});
    auto group = [&](std::string label, std::vector<std::string> fields, bool standalone) {
      vault::VaultRecord record;
      record.id = Uuid::v4();
      record.label = std::move(label);
      record.folder_id = document.folders[0].id;
      record.standalone = standalone;
      record.updated_at_ms = 1;
      for (const std::string& field : fields) {
        vault::SecretField f = tamberlyn::test::text_field(field, field + "-0");
        f.updated_at_ms = 1;
        record.fields.push_back(std::move(f));
      }
      document.records.push_back(std::move(record));
    };
    group("Server", {"user", "token"}, false);
    group("Mail", {"password"}, false);
    group("Old", {"hold", "other"}, false);
    group("Wifi", {"wifi"}, true);
    group("Pin", {"pin"}, true);
    tamberlyn::test::number_slots(document);
    return document;
  }

  static PairWriteCheck no_recheck() {
    return [] { return std::expected<void, vault::VaultError>{}; };
  }
  void tick() { clock_.advance_ms(1'000); }

  // What `from` sends: the snapshot it writes, as the receiving side reads it.
  std::optional<ReceivedVault> snapshot_of(Device& from) {
    auto file = write_encrypted_snapshot(*from.manager().envelope);
    EXPECT_TRUE(file);
    if (!file) return std::nullopt;
    auto read = read_received_snapshot(file->get(), from.vault.root());
    EXPECT_TRUE(read) << (read ? "" : read.error());
    if (!read) return std::nullopt;
    return std::move(*read);
  }

  // One transfer from `from` to `to`, merged and saved on `to`.
  MergeOutcome pair(Device& from, Device& to) {
    tick();
    std::uint64_t base = 0;
    for (const auto& point : from.document().merge_points) {
      if (point.peer == to.name) base = point.at_ms;
    }
    auto received = snapshot_of(from);
    if (!received) return {};
    auto merged =
        merge_received_vault(to.manager(), from.name, *received,
                             as_bytes(tamberlyn::test::kPassword), base, {}, no_recheck());
    EXPECT_TRUE(merged) << (merged ? "" : command_text(merged.error()));
    EXPECT_TRUE(vault::check_vault_document(to.document()));
    tick();
    return merged ? *merged : MergeOutcome{};
  }

  Device a_;
  Device b_;
  ManualWallClock clock_{1'000'000};
};

struct Sequence {
  std::string name;
  std::function<void(Device& a)> on_a;
  std::function<void(Device& b)> on_b;
  // What both devices hold afterwards, for the fields that changed place; the rest stay where
  // they were.
  std::map<std::string, Place> moved;
  std::vector<std::string> deleted;
  // Values both devices hold afterwards.
  std::map<std::string, std::string> values;
  bool b_first = false;  // B edits before A
};

class MergeSequenceTable : public MergeSequences, public ::testing::WithParamInterface<Sequence> {};

TEST_P(MergeSequenceTable, BothDevicesEndAlikeAndAThirdPairingChangesNothing) {
  const Sequence& sequence = GetParam();
  Places expected = a_.places();
  for (const auto& [field, place] : sequence.moved) expected[field] = place;
  for (const std::string& field : sequence.deleted) expected.erase(field);
  const std::function<void(Device&)>& first_edits = sequence.b_first ? sequence.on_b : sequence.on_a;
  Device& first_device = sequence.b_first ? b_ : a_;
  const std::function<void(Device&)>& then_edits = sequence.b_first ? sequence.on_a : sequence.on_b;
  Device& then_device = sequence.b_first ? a_ : b_;
  if (first_edits) first_edits(first_device);
  tick();
  if (then_edits) then_edits(then_device);
  ASSERT_FALSE(HasFatalFailure());

  const MergeOutcome first = pair(a_, b_);
  EXPECT_TRUE(first.conflicts.empty());
  const MergeOutcome second = pair(b_, a_);
  EXPECT_TRUE(second.conflicts.empty());
  EXPECT_EQ(a_.places(), expected) << "on A";
  EXPECT_EQ(b_.places(), expected) << "on B";
  EXPECT_EQ(a_.folder_names(), b_.folder_names());
  for (const auto& [field, value] : sequence.values) {
    EXPECT_EQ(a_.value(field), value) << "on A";
    EXPECT_EQ(b_.value(field), value) << "on B";
  }

  const MergeOutcome third = pair(a_, b_);
  EXPECT_TRUE(third.conflicts.empty());
  EXPECT_EQ(third.added + third.updated + third.removed, 0u);
  EXPECT_EQ(b_.places(), expected) << "on B after the third transfer";
}

// The table names only the members each sequence sets.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
const std::vector<Sequence> kSequences = {
    {.name = "AFieldMovedOutOfARecordThatIsThenDeleted",
     .on_a =
         [](Device& a) {
           ASSERT_TRUE(records::move_field(a.manager(), a.field_handle("hold"),
                                           a.record_id("Server"), std::nullopt));
           ASSERT_TRUE(records::delete_record(a.manager(), a.record_id("Old")));
         },
     .moved = {{"hold", {"Server", "Work"}}},
     .deleted = {"other"}},
    {.name = "ANewGroupOfTwoStandaloneRecords",
     .on_a =
         [](Device& a) {
           ASSERT_TRUE(records::create_group_from(a.manager(), "Net", std::nullopt,
                                                  {a.record_id("Wifi"), a.record_id("Pin")}));
         },
     .moved = {{"wifi", {"Net", "Work"}}, {"pin", {"Net", "Work"}}}},
    {.name = "ARecordPouredIntoAGroup",
     .on_a =
         [](Device& a) {
           ASSERT_TRUE(
               records::merge_records(a.manager(), a.record_id("Mail"), a.record_id("Server")));
         },
     .moved = {{"password", {"Server", "Work"}}}},
    {.name = "AFieldDetachedIntoAnotherFolder",
     .on_a =
         [](Device& a) {
           ASSERT_TRUE(records::detach_field_to_folder(a.manager(), a.field_handle("token"),
                                                       a.folder_id("Home")));
         },
     .moved = {{"token", {"token", "Home"}}}},
    {.name = "AGroupDissolved",
     .on_a =
         [](Device& a) { ASSERT_TRUE(records::dissolve_record(a.manager(), a.record_id("Old"))); },
     .moved = {{"hold", {"hold", "Work"}}, {"other", {"other", "Work"}}}},
    {.name = "GroupedOnTheReceiverButEditedOnTheSender",
     .on_a = [](Device& a) { a.update("Wifi", std::nullopt, "wifi", "wifi-1"); },
     .on_b =
         [](Device& b) {
           ASSERT_TRUE(records::create_group_from(b.manager(), "Net", std::nullopt,
                                                  {b.record_id("Wifi"), b.record_id("Pin")}));
         },
     // The save of a standalone record names it after its field; the field nobody edited
     // stays where the receiver grouped it.
     .moved = {{"wifi", {"wifi", "Work"}}, {"pin", {"Net", "Work"}}}},
    // A move and an edit of one field: both stand, the value wherever the field now lives.
    {.name = "MovedOnTheSenderButEditedOnTheReceiver",
     .on_a =
         [](Device& a) {
           ASSERT_TRUE(records::move_field(a.manager(), a.field_handle("hold"),
                                           a.record_id("Server"), std::nullopt));
         },
     .on_b = [](Device& b) { b.update("Old", std::nullopt, "hold", "hold-1"); },
     .moved = {{"hold", {"Server", "Work"}}},
     .values = {{"hold", "hold-1"}}},
    {.name = "AMoveOnTheFirstReceiverStays",
     .on_b =
         [](Device& b) {
           ASSERT_TRUE(records::move_field(b.manager(), b.field_handle("hold"), b.record_id("Mail"),
                                           std::nullopt));
         },
     .moved = {{"hold", {"Mail", "Work"}}}},
    {.name = "MovedOnTheReceiverButEditedOnTheSender",
     .on_a = [](Device& a) { a.update("Old", std::nullopt, "hold", "hold-1"); },
     .on_b =
         [](Device& b) {
           ASSERT_TRUE(records::move_field(b.manager(), b.field_handle("hold"), b.record_id("Mail"),
                                           std::nullopt));
         },
     .moved = {{"hold", {"Mail", "Work"}}},
     .values = {{"hold", "hold-1"}}},
    {.name = "MovedOnTheReceiverBeforeTheSenderEditedIt",
     .on_a = [](Device& a) { a.update("Old", std::nullopt, "hold", "hold-1"); },
     .on_b =
         [](Device& b) {
           ASSERT_TRUE(records::move_field(b.manager(), b.field_handle("hold"), b.record_id("Mail"),
                                           std::nullopt));
         },
     .moved = {{"hold", {"Mail", "Work"}}},
     .values = {{"hold", "hold-1"}},
     .b_first = true},
    {.name = "MovedOnTheReceiverIntoARecordTheSenderRenamed",
     .on_a = [](Device& a) { a.update("Mail", "Mail 2", std::nullopt, ""); },
     .on_b =
         [](Device& b) {
           ASSERT_TRUE(records::move_field(b.manager(), b.field_handle("hold"), b.record_id("Mail"),
                                           std::nullopt));
         },
     .moved = {{"hold", {"Mail 2", "Work"}}, {"password", {"Mail 2", "Work"}}}},
    // Both moved one field to different records: the later move stands on both.
    {.name = "MovedOnBothTheReceiverLater",
     .on_a =
         [](Device& a) {
           ASSERT_TRUE(records::move_field(a.manager(), a.field_handle("hold"),
                                           a.record_id("Server"), std::nullopt));
         },
     .on_b =
         [](Device& b) {
           ASSERT_TRUE(records::move_field(b.manager(), b.field_handle("hold"), b.record_id("Mail"),
                                           std::nullopt));
         },
     .moved = {{"hold", {"Mail", "Work"}}}},
    {.name = "MovedOnBothTheSenderLater",
     .on_a =
         [](Device& a) {
           ASSERT_TRUE(records::move_field(a.manager(), a.field_handle("hold"),
                                           a.record_id("Server"), std::nullopt));
         },
     .on_b =
         [](Device& b) {
           ASSERT_TRUE(records::move_field(b.manager(), b.field_handle("hold"), b.record_id("Mail"),
                                           std::nullopt));
         },
     .moved = {{"hold", {"Server", "Work"}}},
     .b_first = true},
    {.name = "MovedAndEditedOnTheReceiver",
     .on_b =
         [](Device& b) {
           ASSERT_TRUE(records::move_field(b.manager(), b.field_handle("hold"), b.record_id("Mail"),
                                           std::nullopt));
           b.update("Mail", std::nullopt, "hold", "hold-1");
         },
     .moved = {{"hold", {"Mail", "Work"}}}},
    {.name = "RenamesFolderChangesAndNewFieldsOnBoth",
     .on_a =
         [](Device& a) {
           a.update("Server", "Servers", std::nullopt, "otp-0", "otp");
           ASSERT_TRUE(
               records::set_record_folder(a.manager(), a.record_id("Pin"), a.folder_id("Home")));
         },
     .on_b =
         [](Device& b) {
           ASSERT_TRUE(
               records::set_record_folder(b.manager(), b.record_id("Mail"), b.folder_id("Home")));
           ASSERT_TRUE(records::rename_folder(b.manager(), b.folder_id("Home"), "House"));
           b.update("Mail", std::nullopt, std::nullopt, "note-0", "note");
         },
     .moved = {{"user", {"Servers", "Work"}},
               {"token", {"Servers", "Work"}},
               {"otp", {"Servers", "Work"}},
               {"password", {"Mail", "House"}},
               {"note", {"Mail", "House"}},
               {"pin", {"Pin", "House"}}}},
    {.name = "ANewFieldOfOneNameOnBoth",
     .on_a = [](Device& a) { a.update("Server", std::nullopt, std::nullopt, "a", "note"); },
     .on_b = [](Device& b) { b.update("Server", std::nullopt, std::nullopt, "b", "note"); },
     // The sending device's name stands; the receiver's own field is numbered.
     .moved = {{"note", {"Server", "Work"}}, {"note (2)", {"Server", "Work"}}}},
    {.name = "TheSameGroupingOnBoth",
     .on_a =
         [](Device& a) {
           ASSERT_TRUE(records::create_group_from(a.manager(), "Net", std::nullopt,
                                                  {a.record_id("Wifi"), a.record_id("Pin")}));
         },
     .on_b =
         [](Device& b) {
           ASSERT_TRUE(records::create_group_from(b.manager(), "Net", std::nullopt,
                                                  {b.record_id("Wifi"), b.record_id("Pin")}));
         },
     .moved = {{"wifi", {"Net", "Work"}}, {"pin", {"Net", "Work"}}}},
    {.name = "AFieldMovedIntoARecordTheReceiverDeleted",
     .on_a =
         [](Device& a) {
           ASSERT_TRUE(records::move_field(a.manager(), a.field_handle("hold"), a.record_id("Mail"),
                                           std::nullopt));
           ASSERT_TRUE(records::delete_record(a.manager(), a.record_id("Old")));
         },
     .on_b =
         [](Device& b) { ASSERT_TRUE(records::delete_record(b.manager(), b.record_id("Mail"))); },
     // Neither deleted it: it lives on in a record of its own.
     .moved = {{"hold", {"Old", "Work"}}},
     .deleted = {"other", "password"}},
    {.name = "AGroupingOnTheFirstReceiverStays",
     .on_b =
         [](Device& b) {
           ASSERT_TRUE(records::create_group_from(b.manager(), "Net", std::nullopt,
                                                  {b.record_id("Wifi"), b.record_id("Pin")}));
         },
     .moved = {{"wifi", {"Net", "Work"}}, {"pin", {"Net", "Work"}}}},
    {.name = "AStandaloneItemDraggedOntoAnotherFolder",
     .on_a =
         [](Device& a) {
           ASSERT_TRUE(records::detach_field_to_folder(a.manager(), a.field_handle("wifi"),
                                                       a.folder_id("Home")));
         },
     .moved = {{"wifi", {"Wifi", "Home"}}}},
    {.name = "AFieldRemovedInTheEditor",
     .on_a =
         [](Device& a) {
           const vault::VaultRecord old = a.record("Old");
           records::PreparedUpdate update;
           update.record_id = old.id;
           update.label = old.label;
           records::FieldUpdateInput kept;
           kept.handle = old.fields[0].handle;
           kept.label = old.fields[0].label;
           update.fields.push_back(std::move(kept));
           ASSERT_TRUE(records::update_record(a.manager(), std::move(update)));
         },
     .deleted = {"other"}},
    // The deletion wins: it moved the folder's records on the deleting device already.
    {.name = "AFolderRenamedOnOneDeviceAndDeletedOnTheOther",
     .on_a =
         [](Device& a) {
           ASSERT_TRUE(
               records::set_record_folder(a.manager(), a.record_id("Pin"), a.folder_id("Home")));
           ASSERT_TRUE(records::rename_folder(a.manager(), a.folder_id("Home"), "House"));
         },
     .on_b =
         [](Device& b) {
           ASSERT_TRUE(records::delete_folder(b.manager(), b.folder_id("Home"), false));
         }},
    {.name = "DeletionsOnBoth",
     .on_a =
         [](Device& a) {
           ASSERT_TRUE(
               records::delete_field(a.manager(), a.record_id("Old"), a.field_handle("other")));
         },
     .on_b =
         [](Device& b) { ASSERT_TRUE(records::delete_record(b.manager(), b.record_id("Mail"))); },
     .deleted = {"other", "password"}},
};
#pragma GCC diagnostic pop

INSTANTIATE_TEST_SUITE_P(Sequences, MergeSequenceTable, ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return info.param.name; });

// A pairing whose conflicts the receiver answers, as pair_resolve does: the same received
// vault merged again with the choices.
struct Answered {
  std::string name;
  std::function<void(Device& a)> on_a;
  std::function<void(Device& b)> on_b;
  bool take_there = false;  // B's answer
  std::vector<std::string> held;     // fields both devices hold at the end
  std::vector<std::string> deleted;  // fields neither holds
  std::function<void(Device& a)> then_on_a;  // after the first round, then A→B once more
};

class AnsweredConflictsBase : public MergeSequences {
 protected:
  MergeOutcome answer(Device& from, Device& to, bool take_there, const MergeOutcome& first) {
    std::uint64_t base = 0;
    for (const auto& point : from.document().merge_points) {
      if (point.peer == to.name) base = point.at_ms;
    }
    auto received = snapshot_of(from);
    if (!received) return {};
    MergeChoices choices;
    for (const PairConflict& conflict : first.conflicts) choices[conflict.id] = take_there;
    auto merged = merge_received_vault(to.manager(), from.name, *received,
                                       as_bytes(tamberlyn::test::kPassword), base, choices,
                                       no_recheck(), first.conflicts);
    EXPECT_TRUE(merged) << (merged ? "" : command_text(merged.error()));
    tick();
    return merged ? *merged : MergeOutcome{};
  }
};

class AnsweredConflicts : public AnsweredConflictsBase,
                          public ::testing::WithParamInterface<Answered> {};

class AnsweredLater : public AnsweredConflictsBase, public ::testing::WithParamInterface<bool> {};

TEST_P(AnsweredConflicts, TheAnswerStandsOnBothAndNothingNeitherDeletedIsLost) {
  const Answered& c = GetParam();
  c.on_a(a_);
  tick();
  c.on_b(b_);
  ASSERT_FALSE(HasFatalFailure());
  const MergeOutcome first = pair(a_, b_);
  ASSERT_EQ(first.conflicts.size(), 1u);
  EXPECT_TRUE(answer(a_, b_, c.take_there, first).conflicts.empty());
  // The answer travels back: A is not asked again.
  EXPECT_TRUE(pair(b_, a_).conflicts.empty());
  if (c.then_on_a) {
    c.then_on_a(a_);
    EXPECT_TRUE(pair(a_, b_).conflicts.empty());
  }
  for (Device* device : {&a_, &b_}) {
    const Places places = device->places();
    for (const std::string& field : c.held) {
      EXPECT_TRUE(places.contains(field)) << device->name << " lost " << field;
    }
    for (const std::string& field : c.deleted) {
      EXPECT_FALSE(places.contains(field)) << device->name << " holds " << field;
    }
  }
  EXPECT_EQ(a_.places(), b_.places());
  const MergeOutcome again = pair(a_, b_);
  EXPECT_TRUE(again.conflicts.empty());
  EXPECT_EQ(again.added + again.updated + again.removed, 0u);
  EXPECT_TRUE(pair(b_, a_).conflicts.empty());
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
const auto kDeleteOld = [](Device& a) {
  ASSERT_TRUE(records::delete_record(a.manager(), a.record_id("Old")));
};
const auto kDeleteHold = [](Device& a) {
  ASSERT_TRUE(records::delete_field(a.manager(), a.record_id("Old"), a.field_handle("hold")));
};
const auto kEditHold = [](Device& b) { b.update("Old", std::nullopt, "hold", "hold-1"); };
const std::vector<Answered> kAnswered = {
    {.name = "ARecordKeptAgainstADeletionKeepsAllItsFields",
     .on_a = kDeleteOld,
     .on_b = kEditHold,
     .held = {"hold", "other"}},
    {.name = "ARecordDeletionTakenGoesOnBoth",
     .on_a = kDeleteOld,
     .on_b = kEditHold,
     .take_there = true,
     .deleted = {"hold", "other"}},
    {.name = "AFieldKeptAgainstADeletion",
     .on_a = kDeleteHold,
     .on_b = kEditHold,
     .held = {"hold", "other"}},
    {.name = "ASecondDeletionOfAKeptFieldTravels",
     .on_a = kDeleteHold,
     .on_b = kEditHold,
     .held = {"other"},
     .deleted = {"hold"},
     .then_on_a = kDeleteHold},
};
#pragma GCC diagnostic pop

INSTANTIATE_TEST_SUITE_P(Answers, AnsweredConflicts, ::testing::ValuesIn(kAnswered),
                         [](const auto& info) { return info.param.name; });

// The first receiver leaves the conflict for later: the other device is asked at the next
// pairing, keeps nothing it did not choose, and its answer stands on both.
TEST_P(AnsweredLater, TheOtherDeviceIsAskedAndItsAnswerStandsOnBoth) {
  const bool take_there = GetParam();
  ASSERT_TRUE(records::delete_record(a_.manager(), a_.record_id("Old")));
  tick();
  b_.update("Old", std::nullopt, "hold", "hold-1");
  ASSERT_EQ(pair(a_, b_).conflicts.size(), 1u);
  EXPECT_TRUE(b_.places().contains("other"));
  const MergeOutcome back = pair(b_, a_);
  ASSERT_EQ(back.conflicts.size(), 1u);
  EXPECT_FALSE(a_.places().contains("hold"));
  EXPECT_TRUE(answer(b_, a_, take_there, back).conflicts.empty());
  EXPECT_TRUE(pair(a_, b_).conflicts.empty());
  for (Device* device : {&a_, &b_}) {
    EXPECT_EQ(device->places().contains("hold"), take_there) << device->name;
    EXPECT_EQ(device->places().contains("other"), take_there) << device->name;
  }
  const MergeOutcome again = pair(b_, a_);
  EXPECT_TRUE(again.conflicts.empty());
  EXPECT_EQ(again.added + again.updated + again.removed, 0u);
}

INSTANTIATE_TEST_SUITE_P(Answers, AnsweredLater, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "There" : "Here"; });

// Once the devices agree on a record both edited alike, a deletion on one is no conflict.
TEST_F(MergeSequences, ARecordEditedAlikeIsNoConflictForALaterDeletion) {
  a_.update("Mail", "Mail 2", std::nullopt, "");
  tick();
  b_.update("Mail", "Mail 2", std::nullopt, "");
  EXPECT_TRUE(pair(a_, b_).conflicts.empty());
  EXPECT_TRUE(pair(b_, a_).conflicts.empty());
  ASSERT_TRUE(records::delete_record(b_.manager(), b_.record_id("Mail 2")));
  const MergeOutcome deleted = pair(b_, a_);
  EXPECT_TRUE(deleted.conflicts.empty());
  EXPECT_EQ(deleted.removed, 1u);
  EXPECT_FALSE(a_.places().contains("password"));
}

}  // namespace
}  // namespace tamberlyn::pair::merge_sequences_test
