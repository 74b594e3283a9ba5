#include "records/deletion.h"

#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "records/ai_switches.h"
#include "records/audited_change.h"
#include "records/document_edits.h"
#include "vault/model/audit_log.h"

namespace tamberlyn::records {

using vault::AuditAction;
using vault::AuditActorKind;
using vault::VaultDocument;
using vault::VaultError;
using vault::VaultManager;
using vault::VaultRecord;

std::expected<void, VaultError> delete_record(VaultManager& manager, const Uuid& record_id) {
  const WallClock& clock = *manager.wall_clock;
  const std::string target = record_id.to_string();
  return run_audited_change(
      manager, target, [&](VaultDocument& document) -> std::expected<void, VaultError> {
        const std::size_t index = TMBL_TRY(find_record_index(document.records, record_id));
        VaultRecord record = remove_record_at(document.records, index);
        std::vector<Uuid> ids{record.id};
        for (const vault::SecretField& field : record.fields) ids.push_back(field.handle);
        discard_record(std::move(record));
        add_tombstones(document, std::move(ids), clock);
        return vault::append_audit_event(document, AuditActorKind::User, AuditAction::Delete,
                                         target, "ok", clock);
      });
}

std::expected<void, VaultError> delete_field(VaultManager& manager, const Uuid& record_id,
                                             const Uuid& handle) {
  const WallClock& clock = *manager.wall_clock;
  const std::string target = handle.to_string();
  return run_audited_change(
      manager, target, [&](VaultDocument& document) -> std::expected<void, VaultError> {
        const std::size_t index = TMBL_TRY(find_record_index(document.records, record_id));
        VaultRecord& record = document.records[index];
        std::optional<std::size_t> position;
        for (std::size_t i = 0; i < record.fields.size() && !position; ++i) {
          if (record.fields[i].handle == handle) position = i;
        }
        if (!position) return std::unexpected(VaultError::invalid_input(kFieldNotFoundMessage));
        discard_field(remove_field_at(record.fields, *position));
        std::vector<Uuid> ids{handle};
        if (record.fields.empty() && record.standalone) {
          ids.push_back(record.id);
          discard_record(remove_record_at(document.records, index));
        }
        add_tombstones(document, std::move(ids), clock);
        return vault::append_audit_event(document, AuditActorKind::User, AuditAction::Delete,
                                         target, "ok", clock);
      });
}

}  // namespace tamberlyn::records
