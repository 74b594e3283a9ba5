// Two devices that hold the same vault since an adoption, edited apart (moves, groupings,
// dissolutions, deletions, edits, renames, new fields, folder changes) as the input says, then
// paired A→B, B→A and A→B again through the real merge. Every merged document must pass the
// vault's document check. When no merge reported a conflict, both devices must hold every field
// neither deleted, each in the same record and that record in the same folder, and the third
// pairing must change nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/time.h"
#include "common/uuid.h"
#include "pair/merge.h"
#include "vault/model/validate.h"

namespace {

using namespace tamberlyn;

// Which property broke, for whoever reads the crash.
[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "pair merge property broken: %s\n", what);
  std::abort();
}
using vault::SecretField;
using vault::Tombstone;
using vault::VaultDocument;
using vault::VaultRecord;

constexpr std::uint64_t kAdoption = 1'000;
constexpr std::size_t kMaxEdits = 24;
constexpr std::size_t kMaxFields = 8;  // per record, far from the limits

struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::uint8_t next() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  bool done() const { return size == 0; }
};

// Ids from a counter, the same for the same input.
class Ids {
 public:
  Uuid next() {
    Uuid id;
    id.bytes[0] = 0x40;
    const std::uint64_t n = ++count_;
    for (int i = 0; i < 8; ++i) id.bytes[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
    return id;
  }

 private:
  std::uint64_t count_ = 0;
};

SecretField make_field(Ids& ids, std::uint64_t slot, std::uint64_t at) {
  SecretField field;
  field.handle = ids.next();
  field.revision = ids.next();
  field.label = "f" + std::to_string(slot);
  field.value = {'v'};
  field.management_slot = slot;
  field.updated_at_ms = at;
  return field;
}

VaultRecord make_record(Ids& ids, std::string label, const Uuid& folder, bool standalone,
                        std::uint64_t at) {
  VaultRecord record;
  record.id = ids.next();
  record.label = std::move(label);
  record.folder_id = folder;
  record.standalone = standalone;
  record.updated_at_ms = at;
  return record;
}

std::uint64_t free_slot(const VaultDocument& document) {
  std::uint64_t slot = 1;
  for (const VaultRecord& record : document.records) {
    for (const SecretField& field : record.fields) slot = std::max(slot, field.management_slot + 1);
  }
  return slot;
}

// One device's edits, each as the record commands leave the document: moves and groupings
// stamp nothing and leave no tombstone; deletions leave tombstones; edits, renames, new fields
// and folder changes stamp what they change.
struct Device {
  VaultDocument document;
  std::set<Uuid> deleted;  // field handles this device deleted

  VaultRecord* record_at(Input& in) {
    if (document.records.empty()) return nullptr;
    return &document.records[in.next() % document.records.size()];
  }

  void edit(Input& in, Ids& ids, std::uint64_t now) {
    VaultRecord* record = record_at(in);
    if (record == nullptr) return;
    switch (in.next() % 9) {
      case 0: {  // move a field into another group
        VaultRecord* target = record_at(in);
        if (record->fields.empty() || target == nullptr || target == record || target->standalone ||
            target->fields.size() >= kMaxFields) {
          return;
        }
        const std::size_t at = in.next() % record->fields.size();
        target->fields.push_back(std::move(record->fields[at]));
        record->fields.erase(record->fields.begin() + static_cast<std::ptrdiff_t>(at));
        drop_emptied_standalone(*record);
        return;
      }
      case 1: {  // a new group of two records, where the first was
        VaultRecord* other = record_at(in);
        if (other == nullptr || other == record ||
            record->fields.size() + other->fields.size() > kMaxFields) {
          return;
        }
        VaultRecord group = make_record(ids, "group", *record->folder_id, false, now);
        for (VaultRecord* source : {record, other}) {
          for (SecretField& field : source->fields) group.fields.push_back(std::move(field));
        }
        const Uuid first = record->id;
        const Uuid second = other->id;
        std::size_t at = 0;
        while (document.records[at].id != first) ++at;
        std::erase_if(document.records,
                      [&](const VaultRecord& r) { return r.id == first || r.id == second; });
        document.records.insert(document.records.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                               at, document.records.size())),
                                std::move(group));
        return;
      }
      case 2: {  // dissolve into standalone records
        std::vector<VaultRecord> parts;
        for (SecretField& field : record->fields) {
          VaultRecord part = make_record(ids, field.label, *record->folder_id, true, now);
          part.fields.push_back(std::move(field));
          parts.push_back(std::move(part));
        }
        const Uuid id = record->id;
        std::size_t at = 0;
        while (document.records[at].id != id) ++at;
        document.records.erase(document.records.begin() + static_cast<std::ptrdiff_t>(at));
        document.records.insert(document.records.begin() + static_cast<std::ptrdiff_t>(at),
                                std::make_move_iterator(parts.begin()),
                                std::make_move_iterator(parts.end()));
        return;
      }
      case 3: {  // delete a field
        if (record->fields.empty()) return;
        const std::size_t at = in.next() % record->fields.size();
        tombstone(record->fields[at].handle, now);
        deleted.insert(record->fields[at].handle);
        record->fields.erase(record->fields.begin() + static_cast<std::ptrdiff_t>(at));
        if (record->standalone && record->fields.empty()) {
          tombstone(record->id, now);
          remove_record(record->id);
        }
        return;
      }
      case 4: {  // delete a record
        tombstone(record->id, now);
        for (const SecretField& field : record->fields) {
          tombstone(field.handle, now);
          deleted.insert(field.handle);
        }
        remove_record(record->id);
        return;
      }
      case 5:  // edit a field's value
        if (record->fields.empty()) return;
        {
          SecretField& field = record->fields[in.next() % record->fields.size()];
          field.value.push_back(static_cast<std::uint8_t>('a' + in.next() % 26));
          field.updated_at_ms = now;
        }
        return;
      case 6:  // rename the record
        record->label += "'";
        record->updated_at_ms = now;
        return;
      case 7:  // a new field in a group
        if (record->standalone || record->fields.size() >= kMaxFields) return;
        record->fields.push_back(make_field(ids, free_slot(document), now));
        return;
      case 8:  // into the other folder
        record->folder_id = document.folders[in.next() % document.folders.size()].id;
        record->updated_at_ms = now;
        return;
    }
  }

  void tombstone(const Uuid& id, std::uint64_t now) {
    document.tombstones.push_back(Tombstone{id, now, false});
  }
  void remove_record(const Uuid& id) {
    std::erase_if(document.records, [&](const VaultRecord& r) { return r.id == id; });
  }
  // A standalone record that lost its one field goes, as move_field takes it.
  void drop_emptied_standalone(const VaultRecord& record) {
    if (record.standalone && record.fields.empty()) remove_record(record.id);
  }
};

// Field handle -> (record id, folder id) where the document holds it.
std::map<Uuid, std::pair<Uuid, Uuid>> places_of(const VaultDocument& document) {
  std::map<Uuid, std::pair<Uuid, Uuid>> out;
  for (const VaultRecord& record : document.records) {
    for (const SecretField& field : record.fields) {
      out[field.handle] = {record.id, record.folder_id.value_or(Uuid{})};
    }
  }
  return out;
}

std::uint64_t base_of(const VaultDocument& document, std::string_view peer) {
  for (const vault::MergePoint& point : document.merge_points) {
    if (point.peer == peer) return point.at_ms;
  }
  return 0;
}

// `to` merges what `from` sends; the outcome.
pair::MergeOutcome transfer(Device& from, std::string_view from_name, Device& to,
                            std::string_view to_name, ManualWallClock& clock) {
  clock.advance_ms(10);
  const VaultDocument sent = from.document;
  auto merged = pair::merge_vault_documents(to.document, from_name, sent,
                                            base_of(from.document, to_name), {}, {}, clock);
  if (!merged) broken("the merge failed");
  if (!vault::check_vault_document(to.document)) broken("the merged document would not open");
  return std::move(*merged);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{data, size};
  Ids ids;
  ManualWallClock clock(kAdoption);

  // The vault as both devices held it at the adoption.
  VaultDocument shared;
  shared.folders.push_back(vault::VaultFolder{ids.next(), "Work", 1});
  shared.folders.push_back(vault::VaultFolder{ids.next(), "Home", 1});
  const std::size_t records = 2 + in.next() % 4;
  std::uint64_t slot = 1;
  for (std::size_t r = 0; r < records; ++r) {
    const bool standalone = in.next() % 3 == 0;
    VaultRecord record =
        make_record(ids, "r" + std::to_string(r), shared.folders[r % 2].id, standalone, 1);
    const std::size_t fields = standalone ? 1 : 1 + in.next() % 3;
    for (std::size_t f = 0; f < fields; ++f) record.fields.push_back(make_field(ids, slot++, 1));
    shared.records.push_back(std::move(record));
  }
  Device a{shared, {}};
  Device b{shared, {}};
  a.document.merge_points.push_back(vault::MergePoint{"b", kAdoption, {}});
  b.document.merge_points.push_back(vault::MergePoint{"a", kAdoption, {}});

  for (std::size_t i = 0; i < kMaxEdits && !in.done(); ++i) {
    clock.advance_ms(10);
    Device& device = in.next() % 2 == 0 ? a : b;
    device.edit(in, ids, clock.now_ms());
    if (!vault::check_vault_document(device.document)) return 0;  // an edit no command makes
  }

  const pair::MergeOutcome first = transfer(a, "a", b, "b", clock);
  const pair::MergeOutcome second = transfer(b, "b", a, "a", clock);
  if (!first.conflicts.empty() || !second.conflicts.empty()) return 0;

  const auto on_a = places_of(a.document);
  const auto on_b = places_of(b.document);
  if (on_a != on_b) broken("the devices hold their fields in different places");
  for (const auto& [handle, place] : places_of(shared)) {
    const bool deleted = a.deleted.contains(handle) || b.deleted.contains(handle);
    if (!deleted && !on_a.contains(handle)) broken("a field nobody deleted is gone");
  }
  const pair::MergeOutcome third = transfer(a, "a", b, "b", clock);
  if (!third.conflicts.empty() || third.added + third.updated + third.removed != 0) {
    broken("a third pairing changed something");
  }
  if (places_of(b.document) != on_b) broken("a third pairing moved fields");
  return 0;
}
