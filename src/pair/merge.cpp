#include "pair/merge.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "records/document_edits.h"
#include "records/rules.h"
#include "vault/model/audit_log.h"
#include "vault/model/records.h"
#include "vault/model/validate.h"

namespace tamberlyn::pair {

using vault::FieldKind;
using vault::SecretField;
using vault::Tombstone;
using vault::VaultDocument;
using vault::VaultFolder;
using vault::VaultRecord;

namespace {

// Where a numbered name would pass its byte limit, the name is first cut to this many bytes
// less than the limit, which leaves room for " (n)" with n up to 8 digits.
constexpr std::size_t kMergeNumberRoom = 12;

// `text` cut to at most `limit` bytes on a UTF-8 character boundary, the cut tail wiped.
void cut_utf8_in_place(std::string& text, std::size_t limit) {
  if (text.size() <= limit) return;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  std::fill(text.begin() + static_cast<std::ptrdiff_t>(end), text.end(), '\0');
  text.resize(end);
}

void replace_label(std::string& label, std::string next) {
  drop_zeroizing_bytes(label);
  label = std::move(next);
}

Tombstone* find_merge_tombstone(VaultDocument& document, const Uuid& id) {
  for (Tombstone& tombstone : document.tombstones) {
    if (tombstone.id == id) return &tombstone;
  }
  return nullptr;
}

std::optional<std::size_t> merge_field_position(const VaultRecord& record, const Uuid& handle) {
  for (std::size_t i = 0; i < record.fields.size(); ++i) {
    if (record.fields[i].handle == handle) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> merge_record_position(const VaultDocument& document, const Uuid& id) {
  auto found = records::find_record_index(document.records, id);
  if (!found) return std::nullopt;
  return *found;
}

bool same_folder_version(const VaultFolder& a, const VaultFolder& b) { return a.name == b.name; }

bool same_record_version(const VaultRecord& a, const VaultRecord& b) {
  if (a.label != b.label || a.folder_id != b.folder_id || a.standalone != b.standalone) {
    return false;
  }
  if (a.icon.has_value() != b.icon.has_value()) return false;
  return !a.icon || a.icon->bytes == b.icon->bytes;
}

bool same_field_version(const SecretField& local, const SecretField& received) {
  return local.label == received.label && local.description == received.description &&
         local.ai_enabled == received.ai_enabled &&
         local.ai_value_shared == received.ai_value_shared &&
         local.media_type == received.media_type && local.kind == received.kind &&
         local.input_kind == received.input_kind && vault::field_values_equal(local, received);
}

std::size_t merge_media_field_count(const VaultRecord& record) {
  return static_cast<std::size_t>(
      std::count_if(record.fields.begin(), record.fields.end(),
                    [](const SecretField& field) { return field.kind != FieldKind::Text; }));
}

// Whether the record may hold one more field like `field` (the field limits of a record).
bool has_room_for_field(const VaultRecord& record, const SecretField& field) {
  if (record.fields.size() >= vault::kMaxFieldsPerRecord) return false;
  return field.kind == FieldKind::Text ||
         merge_media_field_count(record) < records::kMaxMediaFieldsPerRecord;
}

// `name` with the first " (n)" from 2 up whose comparison form `taken` does not hold, cut first
// where the number would pass `limit` bytes.
std::string free_numbered_name(std::string_view name, std::size_t limit,
                               const std::unordered_set<std::string>& taken) {
  std::string base(name);
  for (std::uint64_t n = 2;; ++n) {
    std::string candidate = records::numbered_label(base, n);
    if (candidate.size() > limit) {
      cut_utf8_in_place(base, limit - kMergeNumberRoom);
      candidate = records::numbered_label(base, n);
    }
    if (!taken.contains(records::label_key(candidate))) return candidate;
  }
}

// One merge. The bases are watermarks: everything stamped at or before the local base counts as
// known to the sending device, everything it sent stamped at or before the remote base as known
// here. Versions known to both since (taken from the sending device, or decided by a choice)
// are listed in the merge point's settled list, which every merge brings up to date; the bases
// themselves move only when the two devices hold the same vault (adoption).
class DocumentMerge {
 public:
  DocumentMerge(VaultDocument& local, std::string_view device, const VaultDocument& received,
                std::uint64_t remote_base, const MergeChoices& choices,
                std::span<const PairConflict> reported, const WallClock& clock)
      : local_(local),
        device_(device),
        received_(received),
        remote_base_(remote_base),
        choices_(choices),
        clock_(clock) {
    for (const PairConflict& conflict : reported) reported_.insert(conflict.id);
  }

  std::expected<MergeOutcome, vault::VaultError> run() {
    set_up();
    merge_folders();
    merge_folder_deletions();
    merge_record_attributes();
    place_received_fields();
    merge_field_deletions();
    merge_record_deletions();
    drop_records_emptied_by_moves();
    unite_tombstones();
    vault::ensure_default_folder(local_, clock_);
    keep_record_rules();
    keep_names_unique();
    keep_unique_slots();
    records::assign_management_slots(local_.records);
    note_settled_versions();
    write_merge_point();
    if (auto logged = vault::append_audit_event(local_, vault::AuditActorKind::User,
                                                vault::AuditAction::Restore,
                                                "merge:" + std::string(device_), "ok", clock_);
        !logged) {
      return std::unexpected(std::move(logged).error());
    }
    return std::move(outcome_);
  }

 private:
  void set_up() {
    for (const vault::MergePoint& point : local_.merge_points) {
      if (point.peer != device_) continue;
      local_base_ = point.at_ms;
      for (const vault::SettledItem& item : point.settled) settled_[item.id] = item.updated_at_ms;
      break;
    }
    // What the sending device knows of this one's versions: its merge point for this device,
    // the one whose time it offered as the base.
    const vault::MergePoint* about_here = nullptr;
    for (const vault::MergePoint& point : received_.merge_points) {
      if (remote_base_ == 0 || point.at_ms != remote_base_) continue;
      if (about_here != nullptr) {
        about_here = nullptr;  // two peers of one time: none can be told apart
        break;
      }
      about_here = &point;
    }
    if (about_here != nullptr) {
      for (const vault::SettledItem& item : about_here->settled) {
        known_there_[item.id] = item.updated_at_ms;
      }
    }
    for (const Tombstone& tombstone : received_.tombstones) {
      received_tombstones_.emplace(tombstone.id, tombstone);
    }
    for (const VaultRecord& record : local_.records) {
      local_holds_.insert(record.id);
      for (const SecretField& field : record.fields) local_holds_.insert(field.handle);
    }
    for (const VaultFolder& folder : local_.folders) local_holds_.insert(folder.id);
    for (const Tombstone& tombstone : local_.tombstones) deleted_here_before_.insert(tombstone.id);
    for (const VaultRecord& record : local_.records) {
      if (!record.fields.empty()) had_fields_.insert(record.id);
      for (const SecretField& field : record.fields) field_owner_.emplace(field.handle, record.id);
    }
    for (const VaultFolder& folder : received_.folders) sender_holds_.insert(folder.id);
    for (const VaultRecord& record : received_.records) {
      sender_holds_.insert(record.id);
      for (const SecretField& field : record.fields) sender_holds_.insert(field.handle);
    }
  }

  // Whether both devices know this version: taken or decided here (settled), or by the
  // sending device (its merge point for this one). Both hold one time for a version they agree
  // on, so either list serves for either side's time.
  bool known_to_both(const Uuid& id, std::uint64_t updated_at_ms) const {
    auto there = known_there_.find(id);
    return there != known_there_.end() && there->second == updated_at_ms;
  }
  bool changed_here(const Uuid& id, std::uint64_t updated_at_ms) const {
    if (reported_.contains(id)) return true;
    return changed_since_base(local_base_, id, updated_at_ms, settled_) &&
           !known_to_both(id, updated_at_ms) && !from_received_.contains(id);
  }
  bool changed_there(const Uuid& id, std::uint64_t updated_at_ms) const {
    return changed_since_base(remote_base_, id, updated_at_ms, settled_) &&
           !known_to_both(id, updated_at_ms);
  }
  const Tombstone* received_tombstone(const Uuid& id) const {
    auto found = received_tombstones_.find(id);
    return found == received_tombstones_.end() ? nullptr : &found->second;
  }
  // Deleted on the sending device (a tombstone kept through a conflict is no deletion).
  bool deleted_there(const Uuid& id) const {
    const Tombstone* there = received_tombstone(id);
    return there != nullptr && !there->overruled && !sender_holds_.contains(id);
  }
  // The sending device kept `id` through a conflict after this device's deletion at `deleted_at`.
  bool kept_there_after(const Uuid& id, std::uint64_t deleted_at) const {
    const Tombstone* there = received_tombstone(id);
    return there != nullptr && there->overruled && there->at_ms >= deleted_at;
  }
  // A received deletion this device's keeping does not protect against: one newer than the
  // keeping, or any when this device never kept the item.
  bool deletion_applies(const Uuid& id) {
    const Tombstone* there = received_tombstone(id);
    if (there == nullptr || there->overruled) return false;
    const Tombstone* here = find_merge_tombstone(local_, id);
    return here == nullptr || !here->overruled || there->at_ms > here->at_ms;
  }
  // A received record changed there: its own members, or any of its fields.
  bool record_changed_there(const VaultRecord& received) const {
    if (changed_there(received.id, received.updated_at_ms)) return true;
    return std::any_of(received.fields.begin(), received.fields.end(), [&](const SecretField& f) {
      return changed_there(f.handle, f.updated_at_ms);
    });
  }
  // None: no choice, the case is a conflict. True: take the received side.
  std::optional<bool> choice_for(const Uuid& id) const {
    if (choices_.empty()) return std::nullopt;
    auto found = choices_.find(id);
    if (found == choices_.end()) return std::nullopt;
    return found->second;
  }
  void settle(const Uuid& id, std::uint64_t received_updated_at_ms) {
    settled_[id] = received_updated_at_ms;
  }
  void conflict(PairConflictKind kind, const Uuid& id, std::string_view here,
                std::string_view there) {
    outcome_.conflicts.push_back(PairConflict{id, kind, std::string(here), std::string(there)});
  }
  bool live_tombstone(const Uuid& id) {
    const Tombstone* tombstone = find_merge_tombstone(local_, id);
    return tombstone != nullptr && !tombstone->overruled;
  }
  // Deleted here together with the record deleted at `deleted_at` (one deletion stamps both).
  bool deleted_here_with_record(const Uuid& handle, std::uint64_t deleted_at) {
    const Tombstone* tombstone = find_merge_tombstone(local_, handle);
    return tombstone != nullptr && !tombstone->overruled && tombstone->at_ms == deleted_at;
  }

  // The received record's folder when this device has it, else the first folder, else none.
  std::optional<Uuid> folder_for(const VaultRecord& received) const {
    if (received.folder_id && records::find_folder_index(local_.folders, *received.folder_id)) {
      return received.folder_id;
    }
    if (local_.folders.empty()) return std::nullopt;
    return local_.folders.front().id;
  }

  // ---- folders

  void rename_folder_from(VaultFolder& folder, const VaultFolder& received) {
    replace_label(folder.name, received.name);
  }

  void merge_folders() {
    for (const VaultFolder& received : received_.folders) {
      auto index = records::find_folder_index(local_.folders, received.id);
      if (!index) {
        if (live_tombstone(received.id)) {
          // The sending device's only folder cannot go there: the deletion yields here, so
          // that both keep the same one.
          if (received_.folders.size() > 1) continue;
          mark_tombstone_overruled(local_, received.id, clock_);
        }
        if (local_.folders.size() >= vault::kMaxFolders) {
          // No room: its records go to a folder this device has, and the user is told (once:
          // an answer has seen it).
          if (!choice_for(received.id)) {
            conflict(PairConflictKind::Folder, received.id, "", received.name);
          }
          continue;
        }
        local_.folders.push_back(VaultFolder{received.id, received.name, received.updated_at_ms});
        ++outcome_.added;
        continue;
      }
      VaultFolder& folder = local_.folders[*index];
      if (same_folder_version(folder, received)) continue;
      const bool there = changed_there(received.id, received.updated_at_ms);
      if (!changed_here(folder.id, folder.updated_at_ms)) {
        if (!there) continue;
        rename_folder_from(folder, received);
        folder.updated_at_ms = received.updated_at_ms;
        ++outcome_.updated;
        continue;
      }
      if (!there) continue;
      const std::optional<bool> choice = choice_for(folder.id);
      if (!choice) {
        conflict(PairConflictKind::Folder, folder.id, folder.name, received.name);
      } else if (*choice) {
        rename_folder_from(folder, received);
        folder.updated_at_ms = clock_.now_ms();
        settle(folder.id, received.updated_at_ms);
        ++outcome_.updated;
      } else {
        settle(folder.id, received.updated_at_ms);
      }
    }
  }

  void merge_folder_deletions() {
    std::vector<Uuid> ids;
    for (const Tombstone& tombstone : received_.tombstones) {
      // What the sending device holds is not deleted there, whatever its tombstone says.
      if (sender_holds_.contains(tombstone.id)) continue;
      if (records::find_folder_index(local_.folders, tombstone.id)) ids.push_back(tombstone.id);
    }
    for (const Uuid& id : ids) {
      if (!deletion_applies(id)) continue;
      auto index = records::find_folder_index(local_.folders, id);
      if (!index) continue;
      // The deletion beats a rename here: it already moved or deleted the folder's records on
      // the sending device, which no rename can undo there, and a name holds no secret.
      if (local_.folders.size() <= 1) continue;
      VaultFolder removed = records::remove_folder_at(local_.folders, *index);
      drop_zeroizing_bytes(removed.name);
      records::add_tombstone(local_, id, clock_);
      ++outcome_.removed;
    }
  }

  // ---- records

  void take_record_from(VaultRecord& record, const VaultRecord& received) {
    const std::optional<Uuid> folder = folder_for(received);
    replace_label(record.label, received.label);
    record.folder_id = folder;
    record.standalone = received.standalone;
    record.icon = received.icon;
    record.updated_at_ms = received.updated_at_ms;
  }

  // A record as the sending device holds it, without its fields (they come one by one, to where
  // they belong), at the end of the list.
  void append_received_record(const VaultRecord& received, std::uint64_t updated_at_ms) {
    VaultRecord copy;
    copy.id = received.id;
    copy.standalone = received.standalone;
    copy.icon = received.icon;
    copy.expanded = received.expanded;
    copy.extra_fields = received.extra_fields;
    copy.updated_at_ms = updated_at_ms;
    copy.folder_id = folder_for(received);
    copy.label = received.label;
    local_.records.push_back(std::move(copy));
    appended_.insert(received.id);
    ++outcome_.added;
  }

  void merge_record_attributes() {
    for (const VaultRecord& received : received_.records) {
      auto index = merge_record_position(local_, received.id);
      if (index) {
        merge_found_record(local_.records[*index], received);
        continue;
      }
      if (!live_tombstone(received.id)) {
        append_received_record(received, received.updated_at_ms);
        continue;
      }
      // Deleted here.
      const std::uint64_t deleted_at = find_merge_tombstone(local_, received.id)->at_ms;
      if (kept_there_after(received.id, deleted_at)) {
        // The sending device was asked about this deletion and kept the record: its answer
        // came after the deletion and stands here too.
        take_back_record(received, deleted_at);
        continue;
      }
      if (!record_changed_there(received)) continue;
      const std::optional<bool> choice = choice_for(received.id);
      if (!choice) {
        conflict(PairConflictKind::RecordDeleted, received.id, "", received.label);
        continue;
      }
      if (*choice) {
        take_back_record(received, deleted_at);
      } else {
        // The deletion stands, as a new one, so that it travels past the sending device's
        // changes, which this answer has seen.
        renew_deletion(received.id, deleted_at, received.fields);
      }
      settle(received.id, received.updated_at_ms);
      for (const SecretField& field : received.fields) settle(field.handle, field.updated_at_ms);
    }
  }

  // The record back as the sending device holds it, with every field deleted here together
  // with it (a field deleted here on its own before stays deleted).
  void take_back_record(const VaultRecord& received, std::uint64_t deleted_at) {
    append_received_record(received, received.updated_at_ms);
    mark_tombstone_overruled(local_, received.id, clock_);
    for (const SecretField& field : received.fields) {
      if (deleted_here_with_record(field.handle, deleted_at)) {
        mark_tombstone_overruled(local_, field.handle, clock_);
      }
    }
  }

  void renew_deletion(const Uuid& id, std::uint64_t deleted_at,
                      std::span<const SecretField> fields) {
    std::vector<Uuid> ids{id};
    for (const SecretField& field : fields) {
      if (deleted_here_with_record(field.handle, deleted_at)) ids.push_back(field.handle);
    }
    records::add_tombstones(local_, std::move(ids), clock_);
  }

  // The same version as far as this device can hold it: a folder it lacks counts as the one the
  // record would go to here.
  bool same_record_here(const VaultRecord& record, const VaultRecord& received) const {
    VaultRecord mapped;
    mapped.label = received.label;
    mapped.folder_id = folder_for(received);
    mapped.standalone = received.standalone;
    mapped.icon = received.icon;
    const bool same = same_record_version(record, mapped);
    drop_zeroizing_bytes(mapped.label);
    return same;
  }

  void merge_found_record(VaultRecord& record, const VaultRecord& received) {
    // Its folder is gone here (deleted by this merge): it goes where the sending device holds
    // it, as a folder deletion moves a record without a change of its own.
    if (record.folder_id && !records::find_folder_index(local_.folders, *record.folder_id)) {
      record.folder_id = folder_for(received);
    }
    if (same_record_here(record, received)) return;
    const bool there = changed_there(received.id, received.updated_at_ms);
    if (!changed_here(record.id, record.updated_at_ms)) {
      if (!there) return;
      take_record_from(record, received);
      ++outcome_.updated;
      return;
    }
    if (!there) return;
    const std::optional<bool> choice = choice_for(record.id);
    if (!choice) {
      conflict(PairConflictKind::Record, record.id, record.label, received.label);
    } else if (*choice) {
      take_record_from(record, received);
      record.updated_at_ms = clock_.now_ms();
      settle(record.id, received.updated_at_ms);
      ++outcome_.updated;
    } else {
      settle(record.id, received.updated_at_ms);
    }
  }

  // ---- fields

  struct FieldPlace {
    std::size_t record;
    std::size_t field;
  };
  std::optional<FieldPlace> locate(const Uuid& handle) const {
    auto owner = field_owner_.find(handle);
    if (owner == field_owner_.end()) return std::nullopt;
    auto record = merge_record_position(local_, owner->second);
    if (!record) return std::nullopt;
    auto field = merge_field_position(local_.records[*record], handle);
    if (!field) return std::nullopt;
    return FieldPlace{*record, *field};
  }

  void take_field_from(SecretField& field, const SecretField& received) {
    const std::uint64_t access_count = field.access_count;
    drop_zeroizing_bytes(field.label);
    field = received;
    field.access_count = access_count;
    from_received_.insert(field.handle);
  }

  // A received version of a field this device holds; true when the received version was taken.
  bool merge_found_field(SecretField& field, const SecretField& received) {
    if (same_field_version(field, received)) return false;
    const bool there = changed_there(received.handle, received.updated_at_ms);
    if (!changed_here(field.handle, field.updated_at_ms)) {
      if (!there) return false;
      take_field_from(field, received);
      ++outcome_.updated;
      return true;
    }
    if (!there) return false;
    const std::optional<bool> choice = choice_for(field.handle);
    if (!choice) {
      conflict(PairConflictKind::Field, field.handle, field.label, received.label);
      return false;
    }
    settle(field.handle, received.updated_at_ms);
    if (!*choice) return false;
    take_field_from(field, received);
    field.updated_at_ms = clock_.now_ms();
    ++outcome_.updated;
    return true;
  }

  // Puts `field` at the end of the record at `index`, or, when that record has no room, into a
  // record of its own beside it in the same folder (made once and filled up), so that no field
  // that arrives goes nowhere. The record that took it.
  std::size_t add_field(std::size_t index, SecretField field) {
    if (!has_room_for_field(local_.records[index], field)) {
      index = overflow_record_for(index, field);
    }
    VaultRecord& record = local_.records[index];
    field_owner_[field.handle] = record.id;
    record.fields.push_back(std::move(field));
    return index;
  }

  std::size_t overflow_record_for(std::size_t index, const SecretField& field) {
    const Uuid target = local_.records[index].id;
    if (auto known = overflow_.find(target); known != overflow_.end()) {
      if (auto at = merge_record_position(local_, known->second);
          at && has_room_for_field(local_.records[*at], field)) {
        return *at;
      }
    }
    const VaultRecord& full = local_.records[index];
    VaultRecord extra;
    extra.id = Uuid::v4();
    extra.folder_id = full.folder_id;
    extra.label = full.label;
    extra.updated_at_ms = clock_.now_ms();
    overflow_[target] = extra.id;
    local_.records.insert(local_.records.begin() + static_cast<std::ptrdiff_t>(index) + 1,
                          std::move(extra));
    return index + 1;
  }

  // Moves the field at `from` to the end of the record at `to` when it has room; false when not.
  bool move_field(FieldPlace from, std::size_t to) {
    VaultRecord& target = local_.records[to];
    if (!has_room_for_field(target, local_.records[from.record].fields[from.field])) return false;
    VaultRecord& source = local_.records[from.record];
    field_owner_[source.fields[from.field].handle] = target.id;
    target.fields.push_back(records::remove_field_at(source.fields, from.field));
    return true;
  }

  // Every field the sending device holds, in its order: its content merged as the rules say,
  // and put where the sending device holds it unless this device changed it (and keeps its own
  // version), or the record it belongs in was deleted here.
  void place_received_fields() {
    for (const VaultRecord& received : received_.records) {
      for (const SecretField& field : received.fields) place_received_field(received, field);
    }
  }

  void place_received_field(const VaultRecord& received, const SecretField& field) {
    const std::optional<std::size_t> target = merge_record_position(local_, received.id);
    const bool target_is_new = appended_.contains(received.id);
    if (auto place = locate(field.handle)) {
      SecretField& here = local_.records[place->record].fields[place->field];
      // Only a version of its own that stays keeps the field where this device put it.
      const bool own_version =
          changed_here(here.handle, here.updated_at_ms) && !same_field_version(here, field);
      const bool taken = merge_found_field(here, field);
      if (!target || *target == place->record) return;
      // A move leaves a mark: the later one says where the field lives, whatever became of
      // its value on either side.
      const std::uint64_t placed_here = placement_mark(local_.tombstones, field.handle);
      const std::uint64_t placed_there = placement_mark(received_.tombstones, field.handle);
      if (placed_here > placed_there) return;
      if (placed_here == placed_there) {
        if (own_version && !taken) return;
        if (!taken && arranged_here(local_.records[place->record], received)) return;
      }
      if (move_field(*place, *target)) ++outcome_.updated;
      return;
    }
    if (!target) return;  // its record was deleted here: the record's own rules decided
    if (live_tombstone(field.handle)) {
      // Deleted here.
      const std::uint64_t deleted_at = find_merge_tombstone(local_, field.handle)->at_ms;
      const bool kept_there = kept_there_after(field.handle, deleted_at);
      if (!kept_there) {
        if (!changed_there(field.handle, field.updated_at_ms)) return;
        const std::optional<bool> choice = choice_for(field.handle);
        if (!choice) {
          conflict(PairConflictKind::FieldDeleted, field.handle, "", field.label);
          return;
        }
        settle(field.handle, field.updated_at_ms);
        if (!*choice) {
          records::add_tombstone(local_, field.handle, clock_);
          return;
        }
      }
      settle(field.handle, field.updated_at_ms);
      SecretField copy = field;
      from_received_.insert(field.handle);
      add_field(*target, std::move(copy));
      mark_tombstone_overruled(local_, field.handle, clock_);
      ++outcome_.added;
      return;
    }
    from_received_.insert(field.handle);
    const std::size_t into = add_field(*target, field);
    // A new record's fields are not counted one by one, unless one had to go elsewhere.
    if (!target_is_new || into != *target) ++outcome_.added;
  }

  // When the field `handle` last changed record by a move that this list knows of; 0 for none.
  static std::uint64_t placement_mark(std::span<const Tombstone> tombstones, const Uuid& handle) {
    const Uuid mark = records::placement_mark_id(handle);
    for (const Tombstone& tombstone : tombstones) {
      if (tombstone.id == mark && !tombstone.overruled) return tombstone.at_ms;
    }
    return 0;
  }

  // Whether this device put a field it holds in `holder` since the two last agreed, where the
  // sending device holds it in `received`: `holder` is new here and unknown there, or this device
  // took apart `received` (it is back only as this merge appended it, unchanged there). Where
  // both devices made a new record for it, the sending device's arrangement stands.
  bool arranged_here(const VaultRecord& holder, const VaultRecord& received) const {
    const bool new_there =
        !local_holds_.contains(received.id) && changed_there(received.id, received.updated_at_ms);
    if (new_there) return false;
    if (!sender_holds_.contains(holder.id) && received_tombstone(holder.id) == nullptr &&
        changed_here(holder.id, holder.updated_at_ms)) {
      return true;
    }
    // Where each device took apart the record the other holds the field in, the sending
    // device's arrangement stands, so that the pairing back finds both alike.
    return taken_apart_here(received) && sender_holds_.contains(holder.id);
  }

  void remove_field(VaultRecord& record, std::size_t position) {
    const Uuid handle = record.fields[position].handle;
    field_owner_.erase(handle);
    records::discard_field(records::remove_field_at(record.fields, position));
    records::add_tombstone(local_, handle, clock_);
    ++outcome_.removed;
  }

  // Received deletions of fields this device holds, wherever it holds them, except those
  // deleted there together with the record that holds them here: the record's deletion decides
  // for them. A field deleted there on its own before stays deleted, whatever becomes of the
  // record.
  void merge_field_deletions() {
    std::vector<Uuid> ids;
    for (const Tombstone& tombstone : received_.tombstones) {
      if (sender_holds_.contains(tombstone.id)) continue;
      auto place = locate(tombstone.id);
      if (!place) continue;
      const Tombstone* record = received_tombstone(local_.records[place->record].id);
      const bool with_record = record != nullptr && !record->overruled &&
                               !sender_holds_.contains(record->id) &&
                               record->at_ms == tombstone.at_ms;
      if (!with_record) ids.push_back(tombstone.id);
    }
    for (const Uuid& id : ids) {
      if (!deletion_applies(id)) continue;
      auto place = locate(id);
      if (!place) continue;
      VaultRecord& record = local_.records[place->record];
      SecretField& field = record.fields[place->field];
      if (!changed_here(id, field.updated_at_ms)) {
        remove_field(record, place->field);
        continue;
      }
      const std::optional<bool> choice = choice_for(id);
      if (!choice) {
        conflict(PairConflictKind::FieldDeleted, id, field.label, "");
      } else if (*choice) {
        remove_field(record, place->field);
      } else {
        mark_tombstone_overruled(local_, id, clock_);
      }
    }
  }

  // Takes the record out with tombstones for it and its fields. A field the sending device holds
  // lives on: in the record where the sending device holds it, or, when that record is not here
  // (deleted here), in a record of its own in this one's place.
  void remove_record(std::size_t position) {
    const Uuid id = local_.records[position].id;
    std::vector<Uuid> ids{id};
    std::vector<SecretField> kept;
    for (std::size_t i = 0; i < local_.records[position].fields.size();) {
      const Uuid handle = local_.records[position].fields[i].handle;
      if (!sender_holds_.contains(handle)) {
        ids.push_back(handle);
        field_owner_.erase(handle);
        ++i;
        continue;
      }
      SecretField field = records::remove_field_at(local_.records[position].fields, i);
      const std::optional<std::size_t> home = sender_record_of(handle);
      if (home && *home != position) {
        (void)add_field(*home, std::move(field));
        // A record made for the overflow may stand before this one now.
        position = *merge_record_position(local_, id);
      } else {
        kept.push_back(std::move(field));
      }
    }
    VaultRecord removed = records::remove_record_at(local_.records, position);
    if (!kept.empty()) {
      VaultRecord rest;
      rest.id = Uuid::v4();
      rest.label = removed.label;
      rest.folder_id = removed.folder_id;
      rest.updated_at_ms = clock_.now_ms();
      for (const SecretField& field : kept) field_owner_[field.handle] = rest.id;
      rest.fields = std::move(kept);
      local_.records.insert(local_.records.begin() + static_cast<std::ptrdiff_t>(position),
                            std::move(rest));
    }
    records::discard_record(std::move(removed));
    records::add_tombstones(local_, std::move(ids), clock_);
    ++outcome_.removed;
  }

  // The local position of the record in which the sending device holds `handle`.
  std::optional<std::size_t> sender_record_of(const Uuid& handle) const {
    for (const VaultRecord& received : received_.records) {
      for (const SecretField& field : received.fields) {
        if (field.handle == handle) return merge_record_position(local_, received.id);
      }
    }
    return std::nullopt;
  }

  void merge_record_deletions() {
    std::vector<Uuid> ids;
    for (const Tombstone& tombstone : received_.tombstones) {
      if (sender_holds_.contains(tombstone.id)) continue;
      if (merge_record_position(local_, tombstone.id)) ids.push_back(tombstone.id);
    }
    for (const Uuid& id : ids) {
      if (!deletion_applies(id)) continue;
      auto position = merge_record_position(local_, id);
      if (!position) continue;
      const VaultRecord& record = local_.records[*position];
      bool changed = changed_here(record.id, record.updated_at_ms);
      for (const SecretField& field : record.fields) {
        changed = changed || changed_here(field.handle, field.updated_at_ms);
      }
      if (!changed) {
        remove_record(*position);
        continue;
      }
      const std::optional<bool> choice = choice_for(id);
      if (!choice) {
        conflict(PairConflictKind::RecordDeleted, id, record.label, "");
      } else if (*choice) {
        remove_record(*position);
      } else {
        mark_tombstone_overruled(local_, id, clock_);
      }
    }
  }

  // A record the sending device does not hold and never deleted, whose fields this merge all
  // moved to where the sending device holds them or removed as deleted there, was taken apart
  // there (grouping leaves no tombstone): it goes here too, without one.
  void drop_records_emptied_by_moves() {
    std::erase_if(local_.records, [&](VaultRecord& record) {
      if (!record.fields.empty() || sender_holds_.contains(record.id) ||
          !had_fields_.contains(record.id) || deleted_there(record.id)) {
        return false;
      }
      drop_zeroizing_bytes(record.label);
      return true;
    });
  }

  // The sending device's tombstones join this device's, but only this device's own answers
  // and deletions change the state of one it has: a deletion kept here through a conflict, or
  // one still open, leaves no live tombstone beside the item it kept.
  void unite_tombstones() {
    std::unordered_set<Uuid> held;
    for (const VaultFolder& folder : local_.folders) held.insert(folder.id);
    for (const VaultRecord& record : local_.records) {
      held.insert(record.id);
      for (const SecretField& field : record.fields) held.insert(field.handle);
    }
    for (const Tombstone& received : received_.tombstones) {
      if (Tombstone* local = find_merge_tombstone(local_, received.id)) {
        if (local->overruled == received.overruled) {
          local->at_ms = std::max(local->at_ms, received.at_ms);
        }
        continue;
      }
      if (held.contains(received.id) && !received.overruled) continue;
      local_.tombstones.push_back(Tombstone{received.id, received.at_ms, received.overruled});
    }
  }

  // ---- the document's rules that the steps above can break

  // A group the sending device holds with fields, unchanged there, that this device took apart
  // since they agreed (it had no tombstone here, and its fields all stayed where this device
  // put them).
  bool taken_apart_here(const Uuid& id) const {
    for (const VaultRecord& received : received_.records) {
      if (received.id == id) return !received.fields.empty() && taken_apart_here(received);
    }
    return false;
  }
  // A record the sending device holds, unchanged there, that this device no longer held and
  // never deleted: it was taken apart here (grouping leaves no tombstone).
  bool taken_apart_here(const VaultRecord& received) const {
    return appended_.contains(received.id) && !local_holds_.contains(received.id) &&
           !deleted_here_before_.contains(received.id) &&
           !changed_there(received.id, received.updated_at_ms);
  }

  // A standalone record holds exactly one field: one left without a field goes (as deleting
  // its field here would have taken it), one that gained fields becomes a group.
  void keep_record_rules() {
    for (std::size_t i = 0; i < local_.records.size();) {
      VaultRecord& record = local_.records[i];
      if (record.fields.empty() && appended_.contains(record.id) &&
          (record.standalone || taken_apart_here(record.id))) {
        // Received, but its one field stays where this device keeps it.
        records::discard_record(records::remove_record_at(local_.records, i));
        --outcome_.added;
        continue;
      }
      if (record.standalone && record.fields.empty()) {
        remove_record(i);
        continue;
      }
      if (record.standalone && record.fields.size() > 1) record.standalone = false;
      ++i;
    }
  }

  // Names stay unique where the vault keeps them so (folders; records of one kind in one
  // folder; fields of one record) and within their byte limits. The sending device's names
  // stand: where one clashes with a name only this device has, this device's item is numbered,
  // and that counts as its change, so the next transfer takes the number back. (Numbering the
  // received copy instead would make it differ from the one it was taken from, and the two
  // would conflict at the next transfer.)
  void keep_names_unique() {
    std::unordered_map<Uuid, const std::string*> sent;
    for (const VaultFolder& folder : received_.folders) sent[folder.id] = &folder.name;
    for (const VaultRecord& record : received_.records) {
      sent[record.id] = &record.label;
      for (const SecretField& field : record.fields) sent[field.handle] = &field.label;
    }
    auto as_sent = [&](const Uuid& id, const std::string& name) {
      auto found = sent.find(id);
      return found != sent.end() && *found->second == name;
    };
    const std::uint64_t now = clock_.now_ms();
    // One group of names that must differ: the ones as sent first, then the others in order.
    auto unique_among = [&](auto& items, auto name_of, auto id_of, auto stamp_of,
                            std::size_t limit) {
      std::unordered_set<std::string> taken;
      for (auto* item : items) {
        if (as_sent(id_of(*item), name_of(*item))) taken.insert(records::label_key(name_of(*item)));
      }
      for (auto* item : items) {
        std::string& name = name_of(*item);
        if (as_sent(id_of(*item), name)) continue;
        std::string key = records::label_key(name);
        if (taken.contains(key)) {
          replace_label(name, free_numbered_name(name, limit, taken));
          key = records::label_key(name);
          stamp_of(*item) = now;
          from_received_.erase(id_of(*item));
        }
        taken.insert(std::move(key));
      }
    };
    std::vector<VaultFolder*> folders;
    for (VaultFolder& folder : local_.folders) folders.push_back(&folder);
    unique_among(
        folders, [](VaultFolder& f) -> std::string& { return f.name; },
        [](const VaultFolder& f) { return f.id; },
        [](VaultFolder& f) -> std::uint64_t& { return f.updated_at_ms; },
        vault::kMaxFolderNameBytes);
    std::map<std::pair<std::optional<Uuid>, bool>, std::vector<VaultRecord*>> kinds;
    for (VaultRecord& record : local_.records) {
      kinds[{record.folder_id, record.standalone}].push_back(&record);
    }
    for (auto& [kind, records_of_kind] : kinds) {
      unique_among(
          records_of_kind, [](VaultRecord& r) -> std::string& { return r.label; },
          [](const VaultRecord& r) { return r.id; },
          [](VaultRecord& r) -> std::uint64_t& { return r.updated_at_ms; },
          vault::kMaxRecordLabelBytes);
    }
    for (VaultRecord& record : local_.records) {
      std::vector<SecretField*> fields;
      for (SecretField& field : record.fields) fields.push_back(&field);
      unique_among(
          fields, [](SecretField& f) -> std::string& { return f.label; },
          [](const SecretField& f) { return f.handle; },
          [](SecretField& f) -> std::uint64_t& { return f.updated_at_ms; },
          vault::kMaxFieldLabelBytes);
    }
  }

  // Management slots stay unique over the vault: where a field taken from the received side
  // repeats a slot in use here, it is numbered anew.
  void keep_unique_slots() {
    std::unordered_set<std::uint64_t> seen;
    for (const VaultRecord& record : local_.records) {
      for (const SecretField& field : record.fields) {
        if (field.management_slot != 0 && !from_received_.contains(field.handle)) {
          seen.insert(field.management_slot);
        }
      }
    }
    for (VaultRecord& record : local_.records) {
      for (SecretField& field : record.fields) {
        if (field.management_slot == 0 || !from_received_.contains(field.handle)) continue;
        if (!seen.insert(field.management_slot).second) field.management_slot = 0;
      }
    }
  }

  // Every item both devices now hold in the same version is known to both: listed as settled,
  // so that neither side's copy counts as a change of its own at the next transfer. Versions
  // older than both bases need no entry.
  // Such a version takes the sending device's time here, so that both hold one time for it and
  // either device's list names it.
  void note_settled_versions() {
    auto note = [&](const Uuid& id, std::uint64_t& here, std::uint64_t there) {
      // `there` becomes this device's time too, which its own base may not cover.
      if (here > local_base_ || there > local_base_ || there > remote_base_) settle(id, there);
      here = there;
    };
    for (const VaultFolder& received : received_.folders) {
      auto index = records::find_folder_index(local_.folders, received.id);
      if (index && same_folder_version(local_.folders[*index], received)) {
        note(received.id, local_.folders[*index].updated_at_ms, received.updated_at_ms);
      }
    }
    for (const VaultRecord& received : received_.records) {
      auto index = merge_record_position(local_, received.id);
      if (!index) continue;
      VaultRecord& record = local_.records[*index];
      if (same_record_here(record, received)) {
        note(record.id, record.updated_at_ms, received.updated_at_ms);
      }
    }
    // A field wherever this device holds it: a place is not part of its version.
    std::unordered_map<Uuid, const SecretField*> sent;
    for (const VaultRecord& received : received_.records) {
      for (const SecretField& field : received.fields) sent.emplace(field.handle, &field);
    }
    for (VaultRecord& record : local_.records) {
      for (SecretField& field : record.fields) {
        auto found = sent.find(field.handle);
        if (found != sent.end() && same_field_version(field, *found->second)) {
          note(field.handle, field.updated_at_ms, found->second->updated_at_ms);
        }
      }
    }
  }

  // The merge point of the sending device: its settled list brought up to date (sorted by id
  // bytes); its time stays, or is 0 for a device this one has no merge point for yet.
  void write_merge_point() {
    std::vector<vault::SettledItem> settled;
    settled.reserve(settled_.size());
    for (const auto& [id, updated_at_ms] : settled_) {
      settled.push_back(vault::SettledItem{id, updated_at_ms});
    }
    std::sort(settled.begin(), settled.end(),
              [](const vault::SettledItem& a, const vault::SettledItem& b) { return a.id < b.id; });
    for (vault::MergePoint& point : local_.merge_points) {
      if (point.peer != device_) continue;
      point.settled = std::move(settled);
      return;
    }
    local_.merge_points.push_back(vault::MergePoint{std::string(device_), 0, std::move(settled)});
  }

  VaultDocument& local_;
  std::string_view device_;
  const VaultDocument& received_;
  std::uint64_t remote_base_;
  const MergeChoices& choices_;
  const WallClock& clock_;
  std::uint64_t local_base_ = 0;
  SettledMap settled_;
  // This device's versions the sending device knows (its settled list for this one).
  SettledMap known_there_;
  std::unordered_map<Uuid, Tombstone> received_tombstones_;
  // Folder ids, record ids and field handles this document held before the merge.
  std::unordered_set<Uuid> local_holds_;
  // Ids with a tombstone here before the merge.
  std::unordered_set<Uuid> deleted_here_before_;
  std::unordered_set<Uuid> reported_;
  // Every field handle of the local document -> the id of the record that holds it now.
  std::unordered_map<Uuid, Uuid> field_owner_;
  // Folder ids, record ids and field handles of the received document.
  std::unordered_set<Uuid> sender_holds_;
  // Records that held fields before the merge.
  std::unordered_set<Uuid> had_fields_;
  // Records this merge appended, and the record beside each full one that takes its overflow.
  std::unordered_set<Uuid> appended_;
  std::unordered_map<Uuid, Uuid> overflow_;
  // Fields copied from the received document by this merge.
  std::unordered_set<Uuid> from_received_;
  MergeOutcome outcome_;
};

}  // namespace

bool changed_since_base(std::uint64_t remote_base, const Uuid& id,
                        std::uint64_t received_updated_at_ms, const SettledMap& settled) {
  if (received_updated_at_ms <= remote_base) return false;
  auto found = settled.find(id);
  return found == settled.end() || found->second != received_updated_at_ms;
}

void mark_tombstone_overruled(VaultDocument& document, const Uuid& id, const WallClock& clock) {
  // Stamped with the answer, so that a deletion made after it can still win.
  if (Tombstone* tombstone = find_merge_tombstone(document, id)) {
    tombstone->overruled = true;
    tombstone->at_ms = clock.now_ms();
    return;
  }
  document.tombstones.push_back(Tombstone{id, clock.now_ms(), true});
}

void record_peer_merge_point(VaultDocument& document, std::string_view peer,
                             const WallClock& clock) {
  const std::uint64_t now = clock.now_ms();
  for (vault::MergePoint& point : document.merge_points) {
    if (point.peer == peer) {
      point.at_ms = now;
      return;
    }
  }
  document.merge_points.push_back(vault::MergePoint{std::string(peer), now, {}});
}

std::optional<Message> merged_document_refusal(const VaultDocument& merged) {
  if (vault::check_vault_document(merged)) return std::nullopt;
  // The document check says only that a rule broke; these say which, in its order.
  std::unordered_set<Uuid> folders;
  for (const VaultFolder& folder : merged.folders) {
    if (!folders.insert(folder.id).second || folder.name.size() > vault::kMaxFolderNameBytes ||
        records::is_blank(folder.name)) {
      return kMergeFolderOrRecordText;
    }
  }
  if (merged.folders.size() > vault::kMaxFolders) return kMergeFolderOrRecordText;
  std::unordered_set<Uuid> ids;
  std::unordered_set<Uuid> handles;
  std::unordered_set<std::uint64_t> slots;
  for (const VaultRecord& record : merged.records) {
    if (record.fields.size() > vault::kMaxFieldsPerRecord) return kMergeTooManyFieldsText;
    if (!ids.insert(record.id).second || record.label.size() > vault::kMaxRecordLabelBytes ||
        records::is_blank(record.label) ||
        (record.folder_id && !folders.contains(*record.folder_id)) ||
        (record.standalone && record.fields.size() != 1)) {
      return kMergeFolderOrRecordText;
    }
    for (const SecretField& field : record.fields) {
      if (!vault::validate_secret_field(field)) return kMergeFieldText;
      if (!handles.insert(field.handle).second) return kMergeDuplicateFieldText;
      if (field.management_slot == 0 || !slots.insert(field.management_slot).second) {
        return kMergeSlotText;
      }
    }
  }
  // What is left is the document's own settings, which a merge does not take from the peer.
  return kMergeFolderOrRecordText;
}

std::expected<MergeOutcome, vault::VaultError> merge_vault_documents(
    VaultDocument& local, std::string_view device, const VaultDocument& received,
    std::uint64_t remote_base, const MergeChoices& choices, std::span<const PairConflict> reported,
    const WallClock& clock) {
  return DocumentMerge(local, device, received, remote_base, choices, reported, clock).run();
}

}  // namespace tamberlyn::pair
