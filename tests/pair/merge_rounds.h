// Two devices that hold one vault, edited at random through the record commands (moves,
// groupings, dissolutions, the editor's edits, renames, new fields and removals, drags onto
// folders, folder renames and deletions), then paired A→B and B→A through the merge, each
// receiver answering its conflicts one way or the other as pair_resolve does (a second merge of
// the same received document with the choices), and pairing on while a pairing needed answers.
// After every round: no field that neither side
// deleted is lost, no deleted field is back unless a conflict about it kept it, both documents
// hold the same folders, records and fields, a field moved on one device only is where the move
// put it, and a further pairing each way changes nothing.
// Shared by the test (seeds for a few seconds) and the fuzz target (as long as it runs);
// TAMBERLYN_MERGE_TRACE adds both documents before each edit and after each merge to a report.
#pragma once

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pair/merge.h"
#include "records/deletion.h"
#include "records/folders.h"
#include "records/grouping.h"
#include "records/order.h"
#include "records/record_commands.h"
#include "vault/manager/manager.h"
#include "vault/manager/save.h"
#include "vault/manager/vault_fixture.h"
#include "vault/model/validate.h"

namespace tamberlyn::pair::merge_rounds {

using tamberlyn::test::VaultFixture;
using vault::SecretField;
using vault::VaultDocument;
using vault::VaultManager;
using vault::VaultRecord;

constexpr std::string_view kA = "device-a";
constexpr std::string_view kB = "device-b";
constexpr std::uint64_t kAdoption = 1'000'000;

// What two alike documents share: folders, records and their fields, without times and order.
inline std::string canonical(const VaultDocument& document) {
  std::map<std::string, std::string> folders;
  for (const auto& folder : document.folders) folders[folder.id.to_string()] = folder.name;
  std::map<std::string, std::string> records;
  for (const VaultRecord& record : document.records) {
    std::map<std::string, std::string> fields;
    for (const SecretField& field : record.fields) {
      fields[field.handle.to_string()] =
          field.label + "=" + std::string(field.value.begin(), field.value.end());
    }
    std::ostringstream out;
    out << record.label << (record.standalone ? " standalone" : " group") << " in "
        << (record.folder_id ? record.folder_id->to_string() : "none") << ":";
    for (const auto& [handle, text] : fields) out << " " << handle << " " << text;
    records[record.id.to_string()] = out.str();
  }
  std::ostringstream out;
  for (const auto& [id, name] : folders) out << "folder " << id << " " << name << "\n";
  for (const auto& [id, text] : records) out << "record " << id << " " << text << "\n";
  return out.str();
}

// Field handle -> the id of the record that holds it.
inline std::map<Uuid, Uuid> holders_of(const VaultDocument& document) {
  std::map<Uuid, Uuid> out;
  for (const VaultRecord& record : document.records) {
    for (const SecretField& field : record.fields) out[field.handle] = record.id;
  }
  return out;
}

inline std::set<Uuid> handles_of(const VaultDocument& document) {
  std::set<Uuid> out;
  for (const VaultRecord& record : document.records) {
    for (const SecretField& field : record.fields) out.insert(field.handle);
  }
  return out;
}

struct Device {
  std::string name;
  VaultFixture vault;
  VaultManager& manager() { return vault.manager(); }
  const VaultDocument& document() { return manager().session->document; }
};

class Rounds {
 public:
  Rounds(Device& a, Device& b, std::uint64_t seed, ManualWallClock& clock)
      : a_(a), b_(b), random_(seed), clock_(clock) {}

  std::optional<std::string> run() {
    for (const Uuid& handle : handles_of(a_.document())) created_.insert(handle);
    for (int round = 0; round < 3; ++round) {
      const int edits = 2 + pick(12);
      for (int i = 0; i < edits; ++i) {
        Device& device = pick(2) == 0 ? a_ : b_;
        edit(device);
        if (!vault::check_vault_document(device.document())) {
          return describe(round, "an edit left a document that would not open");
        }
      }
      // A→B and B→A; answers given on one device travel back with the next pairing.
      bool answered = false;
      for (int i = 0; i < 2 || (answered && i < 6); ++i) {
        Device& from = i % 2 == 0 ? a_ : b_;
        Device& to = i % 2 == 0 ? b_ : a_;
        answered = false;
        if (auto broken = transfer(from, to, answered)) return describe(round, *broken);
      }
      if (auto broken = check(round)) return broken;
      involved_.clear();
      placed_by_.clear();
      moved_to_.clear();
    }
    return std::nullopt;
  }

 private:
  int pick(int n) { return static_cast<int>(random_() % static_cast<std::uint64_t>(n)); }

  std::string describe(int round, std::string_view what) {
    std::ostringstream out;
    out << "round " << round << ": " << what << "\nlog:\n" << log_;
    auto lines = [](const std::string& text) {
      std::set<std::string> out;
      std::istringstream in(text);
      for (std::string line; std::getline(in, line);) out.insert(line);
      return out;
    };
    const auto on_a = lines(canonical(a_.document()));
    const auto on_b = lines(canonical(b_.document()));
    for (const std::string& line : on_a) {
      out << (on_b.contains(line) ? "  both " : "  A    ") << line << "\n";
    }
    for (const std::string& line : on_b) {
      if (!on_a.contains(line)) out << "  B    " << line << "\n";
    }
    return out.str();
  }

  const VaultRecord* any_record(Device& device) {
    const auto& records = device.document().records;
    if (records.empty()) return nullptr;
    return &records[static_cast<std::size_t>(pick(static_cast<int>(records.size())))];
  }
  const VaultRecord* any_group(Device& device) {
    std::vector<const VaultRecord*> groups;
    for (const VaultRecord& record : device.document().records) {
      if (!record.standalone) groups.push_back(&record);
    }
    if (groups.empty()) return nullptr;
    return groups[static_cast<std::size_t>(pick(static_cast<int>(groups.size())))];
  }
  Uuid any_folder(Device& device) {
    const auto& folders = device.document().folders;
    return folders[static_cast<std::size_t>(pick(static_cast<int>(folders.size())))].id;
  }
  std::string fresh(std::string_view prefix) { return std::string(prefix) + std::to_string(++names_); }

  // The record rewritten by update_record as the editor saves it.
  void save_record(Device& device, const VaultRecord& record, std::string label,
                   std::optional<Uuid> edit, std::optional<Uuid> remove, bool add) {
    records::PreparedUpdate update;
    update.record_id = record.id;
    update.label = std::move(label);
    for (const SecretField& field : record.fields) {
      if (remove && field.handle == *remove) continue;
      records::FieldUpdateInput input;
      input.handle = field.handle;
      input.label = field.label;
      input.description = field.description;
      if (edit && field.handle == *edit) {
        std::string value(field.value.begin(), field.value.end());
        value += static_cast<char>('a' + pick(26));
        input.value = SecretBytes(as_bytes(value));
      }
      update.fields.push_back(std::move(input));
    }
    if (add) {
      records::FieldUpdateInput input;
      input.label = fresh("n");
      input.value = SecretBytes(as_bytes(std::string_view("new")));
      update.fields.push_back(std::move(input));
    }
    (void)records::update_record(device.manager(), std::move(update));
  }

  void edit(Device& device) {
    clock_.advance_ms(10);
    const std::set<Uuid> before = handles_of(device.document());
    const std::map<Uuid, Uuid> held_before = holders_of(device.document());
    VaultManager& manager = device.manager();
    const VaultRecord* record = any_record(device);
    if (record == nullptr) return;
    const VaultRecord copy = *record;
    if (std::getenv("TAMBERLYN_MERGE_TRACE") != nullptr) {
      log_ += "before, on " + device.name + ":\n" + canonical(device.document());
    }
    const int what = pick(15);
    bool deletes = false;
    static constexpr const char* kNames[] = {
        "move field",  "group",       "merge into",   "detach",      "dissolve",
        "delete field", "delete record", "edit value", "rename",      "add field",
        "remove field", "set folder",  "rename folder", "delete folder", "add folder"};
    log_ += device.name + " " + kNames[what] + " on " + copy.label + " " +
            copy.id.to_string().substr(0, 8) + "\n";
    switch (what) {
      case 0:
        if (const VaultRecord* group = any_group(device); group && !copy.fields.empty()) {
          (void)records::move_field(manager, copy.fields[pick(copy.fields.size())].handle,
                                    group->id, std::nullopt);
        }
        break;
      case 1:
        if (const VaultRecord* other = any_record(device); other && other->id != copy.id) {
          (void)records::create_group_from(manager, fresh("g"), std::nullopt,
                                           {copy.id, other->id});
        }
        break;
      case 2:
        if (const VaultRecord* group = any_group(device); group && group->id != copy.id) {
          (void)records::merge_records(manager, copy.id, group->id);
        }
        break;
      case 3:
        if (!copy.fields.empty()) {
          (void)records::detach_field_to_folder(
              manager, copy.fields[pick(copy.fields.size())].handle, any_folder(device));
        }
        break;
      case 4:
        (void)records::dissolve_record(manager, copy.id);
        break;
      case 5:
        if (!copy.fields.empty()) {
          (void)records::delete_field(manager, copy.id,
                                      copy.fields[pick(copy.fields.size())].handle);
          deletes = true;
        }
        break;
      case 6:
        (void)records::delete_record(manager, copy.id);
        deletes = true;
        break;
      case 7:
        if (!copy.fields.empty()) {
          save_record(device, copy, copy.label, copy.fields[pick(copy.fields.size())].handle,
                      std::nullopt, false);
        }
        break;
      case 8:
        if (!copy.standalone) save_record(device, copy, fresh("r"), std::nullopt, std::nullopt, false);
        break;
      case 9:
        if (!copy.standalone && copy.fields.size() < 6) {
          save_record(device, copy, copy.label, std::nullopt, std::nullopt, true);
        }
        break;
      case 10:
        if (!copy.standalone && !copy.fields.empty()) {
          save_record(device, copy, copy.label, std::nullopt,
                      copy.fields[pick(copy.fields.size())].handle, false);
          deletes = true;
        }
        break;
      case 11:
        (void)records::set_record_folder(manager, copy.id, any_folder(device));
        break;
      case 12:
        (void)records::rename_folder(manager, any_folder(device), fresh("F"));
        break;
      case 13:
        if (device.document().folders.size() > 1) {
          const bool contents = pick(2) == 0;
          (void)records::delete_folder(manager, any_folder(device), contents);
          deletes = contents;
        }
        break;
      case 14:
        (void)records::add_folder(manager, fresh("F"));
        break;
    }
    const std::set<Uuid> after = handles_of(device.document());
    for (const auto& [handle, holder] : holders_of(device.document())) {
      auto was = held_before.find(handle);
      if (was == held_before.end() || was->second == holder) continue;
      placed_by_[handle].insert(device.name);
      if (what == 0) {
        moved_to_[handle] = holder;
      } else {
        moved_to_.erase(handle);  // a grouping leaves no mark of its own
      }
    }
    for (const Uuid& handle : after) created_.insert(handle);
    for (const Uuid& handle : before) {
      if (!after.contains(handle)) {
        if (!deletes) lost_by_edit_ = true;
        deleted_.insert(handle);
      }
    }
  }

  // One merge of `from`'s document into `to`'s, saved; conflicts answered at random by a
  // second merge of the same document, as pair_resolve makes it.
  std::optional<std::string> transfer(Device& from, Device& to, bool& answered) {
    clock_.advance_ms(10);
    const VaultDocument sent = from.document();
    std::uint64_t base = 0;
    for (const auto& point : sent.merge_points) {
      if (point.peer == to.name) base = point.at_ms;
    }
    MergeChoices choices;
    std::vector<PairConflict> reported;
    for (int pass = 0; pass < 2; ++pass) {
      auto working = vault::begin_staged_change(to.manager());
      if (!working) return "no staged copy";
      auto merged = merge_vault_documents(working->document, from.name, sent, base, choices,
                                          reported, clock_);
      if (!merged) return "the merge failed";
      if (!vault::check_vault_document(working->document)) {
        return from.name + "→" + to.name + ": the merged document would not open";
      }
      if (!vault::save_unlocked_vault(to.manager(), std::move(*working))) return "no save";
      if (std::getenv("TAMBERLYN_MERGE_TRACE") != nullptr) {
        log_ += "after " + from.name + "→" + to.name + " pass " + std::to_string(pass) + ":\n" +
                canonical(to.document());
      }
      if (merged->conflicts.empty()) return std::nullopt;
      if (pass == 1) return from.name + "→" + to.name + ": conflicts left after the answers";
      answered = true;
      log_ += from.name + "→" + to.name + " conflicts:";
      for (const PairConflict& conflict : merged->conflicts) {
        const bool there = pick(2) == 0;
        choices[conflict.id] = there;
        involved_.insert(conflict.id);
        log_ += " " + std::string(pair_conflict_kind_name(conflict.kind)) + "(" + conflict.here +
                "|" + conflict.there + ")=" + (there ? "there" : "here");
        for (const VaultDocument* document : {&sent, &to.document()}) {
          for (const VaultRecord& record : document->records) {
            if (record.id != conflict.id) continue;
            for (const SecretField& field : record.fields) involved_.insert(field.handle);
          }
        }
      }
      log_ += "\n";
      reported = merged->conflicts;
    }
    return std::nullopt;
  }

  std::optional<std::string> check(int round) {
    if (lost_by_edit_) return describe(round, "a command that deletes nothing lost a field");
    const std::set<Uuid> on_a = handles_of(a_.document());
    const std::set<Uuid> on_b = handles_of(b_.document());
    for (const Uuid& handle : created_) {
      const bool deleted = deleted_.contains(handle);
      // A conflict answered for a deletion takes the record's fields with it.
      if (!deleted && !involved_.contains(handle) &&
          (!on_a.contains(handle) || !on_b.contains(handle))) {
        return describe(round, "a field nobody deleted is lost: " + handle.to_string());
      }
      if (deleted && !involved_.contains(handle) &&
          (on_a.contains(handle) || on_b.contains(handle))) {
        return describe(round, "a deleted field is back: " + handle.to_string());
      }
      // Kept through a conflict: it lives on as any other field; gone through one: deleted.
      if (deleted && on_a.contains(handle) && on_b.contains(handle)) deleted_.erase(handle);
      if (!on_a.contains(handle) && !on_b.contains(handle)) deleted_.insert(handle);
    }
    if (canonical(a_.document()) != canonical(b_.document())) {
      return describe(round, "the devices differ");
    }
    // A field moved into another record on one device only stays where that move put it,
    // where both still hold the field and that record.
    const std::map<Uuid, Uuid> holders = holders_of(a_.document());
    std::set<Uuid> records_held;
    for (const VaultRecord& record : a_.document().records) records_held.insert(record.id);
    for (const auto& [handle, target] : moved_to_) {
      if (placed_by_[handle].size() != 1 || involved_.contains(handle) ||
          !holders.contains(handle) || !records_held.contains(target)) {
        continue;
      }
      if (holders.at(handle) != target) {
        return describe(round, "a moved field is not where its move put it: " +
                                   handle.to_string());
      }
    }
    const std::string before = canonical(a_.document());
    for (auto [from, to] : {std::pair{&a_, &b_}, std::pair{&b_, &a_}}) {
      const VaultDocument sent = from->document();
      std::uint64_t base = 0;
      for (const auto& point : sent.merge_points) {
        if (point.peer == to->name) base = point.at_ms;
      }
      clock_.advance_ms(10);
      auto working = vault::begin_staged_change(to->manager());
      if (!working) return "no staged copy";
      auto merged = merge_vault_documents(working->document, from->name, sent, base, {}, {}, clock_);
      if (!merged) return "the merge failed";
      if (!merged->conflicts.empty() || merged->added + merged->updated + merged->removed != 0) {
        return describe(round, "a further pairing " + from->name + "→" + to->name +
                                   " changed something or found a conflict");
      }
      if (!vault::save_unlocked_vault(to->manager(), std::move(*working))) return "no save";
      if (canonical(to->document()) != before) return describe(round, "a further pairing differs");
    }
    return std::nullopt;
  }

  Device& a_;
  Device& b_;
  std::mt19937_64 random_;
  ManualWallClock& clock_;
  std::set<Uuid> created_;
  std::set<Uuid> deleted_;
  std::set<Uuid> involved_;
  // This round: the devices that changed each field's record, and where a move last put it.
  std::map<Uuid, std::set<std::string>> placed_by_;
  std::map<Uuid, Uuid> moved_to_;
  bool lost_by_edit_ = false;
  int names_ = 0;
  std::string log_;
};

// Folders Work and Home; groups and standalone items in both.
inline VaultDocument shared_vault() {
  VaultDocument document;
  document.folders.push_back(vault::VaultFolder{Uuid::v4(), "Work", 1});
  document.folders.push_back(vault::VaultFolder{Uuid::v4(), "Home", 1});
  int n = 0;
  auto add = [&](std::string label, int fields, bool standalone, std::size_t folder) {
    VaultRecord record;
    record.id = Uuid::v4();
    record.label = std::move(label);
    record.folder_id = document.folders[folder].id;
    record.standalone = standalone;
    record.updated_at_ms = 1;
    for (int i = 0; i < fields; ++i) {
      const std::string name = "s" + std::to_string(++n);
      SecretField field = tamberlyn::test::text_field(name, name + "-0");
      field.updated_at_ms = 1;
      record.fields.push_back(std::move(field));
    }
    document.records.push_back(std::move(record));
  };
  add("Server", 2, false, 0);
  add("Mail", 1, false, 0);
  add("Old", 3, false, 1);
  add("Wifi", 1, true, 0);
  add("Pin", 1, true, 1);
  tamberlyn::test::number_slots(document);
  document.merge_points.clear();
  return document;
}

inline void start_devices(Device& a, Device& b, ManualWallClock& clock) {
  a.name = std::string(kA);
  b.name = std::string(kB);
  VaultDocument document = shared_vault();
  VaultDocument for_a = document;
  for_a.merge_points.push_back(vault::MergePoint{b.name, kAdoption, {}});
  VaultDocument for_b = document;
  for_b.merge_points.push_back(vault::MergePoint{a.name, kAdoption, {}});
  a.vault.create_and_open(std::move(for_a));
  b.vault.create_and_open(std::move(for_b));
  for (Device* device : {&a, &b}) device->manager().wall_clock = &clock;
}

// The rounds of one seed on two new devices; what broke, or none.
inline std::optional<std::string> run_seed(std::uint64_t seed) {
  ManualWallClock clock(kAdoption + 1'000);
  Device a;
  Device b;
  start_devices(a, b, clock);
  if (!a.manager().session || !b.manager().session) return "the devices did not open";
  Rounds rounds(a, b, seed, clock);
  return rounds.run();
}

}  // namespace tamberlyn::pair::merge_rounds
