#include "records/grouping.h"

#include <string>
#include <unordered_set>
#include <utility>

#include "common/result.h"
#include "records/ai_switches.h"
#include "records/audited_change.h"
#include "records/document_edits.h"
#include "records/record_commands.h"
#include "records/rules.h"
#include "vault/model/audit_log.h"
#include "vault/model/validate.h"

namespace tamberlyn::records {

using vault::AuditAction;
using vault::AuditActorKind;
using vault::SecretField;
using vault::VaultDocument;
using vault::VaultError;
using vault::VaultManager;
using vault::VaultRecord;

namespace {

std::unexpected<VaultError> grouping_refusal(std::string_view detail) {
  return std::unexpected(VaultError::invalid_input(detail));
}

// A record these commands make: fresh id, stamped now, nothing else carried.
VaultRecord made_record(std::string label, std::vector<SecretField> fields,
                        std::optional<Uuid> folder, bool standalone, const WallClock& clock) {
  VaultRecord record;
  record.id = Uuid::v4();
  record.label = std::move(label);
  record.folder_id = folder;
  record.standalone = standalone;
  record.fields = std::move(fields);
  record.updated_at_ms = clock.now_ms();
  return record;
}

VaultRecord standalone_for(SecretField field, std::optional<Uuid> folder, const WallClock& clock) {
  std::string label = field.label;
  std::vector<SecretField> fields;
  fields.push_back(std::move(field));
  return made_record(std::move(label), std::move(fields), folder, true, clock);
}

void insert_record_at(std::vector<VaultRecord>& records, std::size_t position, VaultRecord record) {
  position = std::min(position, records.size());
  records.insert(records.begin() + static_cast<std::ptrdiff_t>(position), std::move(record));
}

std::expected<void, VaultError> audit_grouping(VaultDocument& document, AuditAction action,
                                               std::string_view target, std::string_view result,
                                               const WallClock& clock) {
  return vault::append_audit_event(document, AuditActorKind::User, action, target, result, clock);
}

}  // namespace

std::expected<Uuid, VaultError> create_group_from(VaultManager& manager, std::string_view label,
                                                  const std::optional<Uuid>& folder,
                                                  const std::vector<Uuid>& sources) {
  const WallClock& clock = *manager.wall_clock;
  return run_audited_change(
      manager, kRecordAuditTarget, [&](VaultDocument& document) -> std::expected<Uuid, VaultError> {
        if (label.size() > vault::kMaxRecordLabelBytes || is_blank(label)) {
          return grouping_refusal(kRecordLabelMessage);
        }
        const std::optional<Uuid> chosen = TMBL_TRY(choose_target_folder(document, folder));
        // Before the sources go: a source group with the same label counts as a clash.
        std::string group_label = TMBL_TRY(
            make_unique_record_label(document, label, chosen, RecordKind::Grouped, std::nullopt));
        if (sources.empty()) return grouping_refusal(kGroupSourcesMessage);
        if (std::unordered_set<Uuid>(sources.begin(), sources.end()).size() != sources.size()) {
          return grouping_refusal(kGroupSourcesMessage);
        }
        const std::size_t first_index = TMBL_TRY(find_record_index(document.records, sources[0]));
        std::vector<SecretField> fields;
        for (const Uuid& id : sources) {
          const std::size_t index = TMBL_TRY(find_record_index(document.records, id));
          for (SecretField& field : document.records[index].fields) {
            fields.push_back(std::move(field));
          }
        }
        make_field_labels_unique(fields);
        TMBL_TRY_VOID(validate_record_fields(fields));

        VaultRecord group =
            made_record(std::move(group_label), std::move(fields), chosen, false, clock);
        const Uuid id = group.id;
        const std::unordered_set<Uuid> gone(sources.begin(), sources.end());
        std::vector<VaultRecord> kept;
        kept.reserve(document.records.size());
        for (VaultRecord& record : document.records) {
          if (gone.contains(record.id)) {
            discard_record(std::move(record));
          } else {
            kept.push_back(std::move(record));
          }
        }
        document.records = std::move(kept);
        insert_record_at(document.records, first_index, std::move(group));
        TMBL_TRY_VOID(audit_grouping(document, AuditAction::Create, id.to_string(), "ok", clock));
        return id;
      });
}

std::expected<void, VaultError> merge_records(VaultManager& manager, const Uuid& source,
                                              const Uuid& target) {
  const WallClock& clock = *manager.wall_clock;
  const std::string audit_target = target.to_string();
  return run_audited_change(
      manager, audit_target, [&](VaultDocument& document) -> std::expected<void, VaultError> {
        if (source == target) return grouping_refusal(kSameGroupMessage);
        const std::size_t source_index = TMBL_TRY(find_record_index(document.records, source));
        const std::size_t target_index = TMBL_TRY(find_record_index(document.records, target));
        VaultRecord& into = document.records[target_index];
        if (into.standalone) return grouping_refusal(kStandaloneNoMergeMessage);
        // Moved rather than copied: a refusal drops this whole copy of the document.
        std::vector<SecretField> fields = std::move(into.fields);
        for (SecretField& field : document.records[source_index].fields) {
          fields.push_back(std::move(field));
        }
        TMBL_TRY_VOID(validate_record_fields(fields));
        into.fields = std::move(fields);
        discard_record(remove_record_at(document.records, source_index));
        return audit_grouping(document, AuditAction::Update, audit_target, "ok", clock);
      });
}

std::expected<Uuid, VaultError> detach_field_to_folder(VaultManager& manager, const Uuid& handle,
                                                       const std::optional<Uuid>& folder) {
  const WallClock& clock = *manager.wall_clock;
  const std::string failure_target = handle.to_string();
  return run_audited_change(
      manager, failure_target, [&](VaultDocument& document) -> std::expected<Uuid, VaultError> {
        const std::optional<Uuid> chosen = TMBL_TRY(choose_target_folder(document, folder));
        std::vector<VaultRecord>& records = document.records;
        for (std::size_t i = 0; i < records.size(); ++i) {
          std::vector<SecretField>& fields = records[i].fields;
          for (std::size_t k = 0; k < fields.size(); ++k) {
            if (fields[k].handle != handle) continue;
            if (records[i].standalone) {
              // A change of folder, stamped so that it travels at the next pairing.
              if (records[i].folder_id != chosen) records[i].updated_at_ms = clock.now_ms();
              records[i].folder_id = chosen;
              const Uuid id = records[i].id;
              TMBL_TRY_VOID(
                  audit_grouping(document, AuditAction::Update, id.to_string(), "ok", clock));
              return id;
            }
            VaultRecord detached = standalone_for(remove_field_at(fields, k), chosen, clock);
            const Uuid id = detached.id;
            insert_record_at(records, i + 1, std::move(detached));
            TMBL_TRY_VOID(
                audit_grouping(document, AuditAction::Update, failure_target, "ok", clock));
            return id;
          }
        }
        return grouping_refusal(kFieldNotFoundMessage);
      });
}

std::expected<void, VaultError> dissolve_record(VaultManager& manager, const Uuid& record_id) {
  const WallClock& clock = *manager.wall_clock;
  const std::string target = record_id.to_string();
  return run_audited_change(
      manager, target, [&](VaultDocument& document) -> std::expected<void, VaultError> {
        const std::size_t index = TMBL_TRY(find_record_index(document.records, record_id));
        VaultRecord record = remove_record_at(document.records, index);
        for (std::size_t k = 0; k < record.fields.size(); ++k) {
          insert_record_at(document.records, index + k,
                           standalone_for(std::move(record.fields[k]), record.folder_id, clock));
        }
        discard_record(std::move(record));
        return audit_grouping(document, AuditAction::Delete, target, kDissolvedResult, clock);
      });
}

}  // namespace tamberlyn::records
