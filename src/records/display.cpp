#include "records/display.h"

#include <string>

#include "common/result.h"
#include "records/audited_change.h"
#include "records/document_edits.h"
#include "vault/model/audit_log.h"

namespace tamberlyn::records {

using vault::VaultDocument;
using vault::VaultError;
using vault::VaultManager;

std::expected<void, VaultError> clear_record_icon(VaultManager& manager, const Uuid& record_id) {
  const WallClock& clock = *manager.wall_clock;
  const std::string target = record_id.to_string();
  return run_audited_change(
      manager, target, [&](VaultDocument& document) -> std::expected<void, VaultError> {
        const std::size_t index = TMBL_TRY(find_record_index(document.records, record_id));
        vault::VaultRecord& record = document.records[index];
        record.icon.reset();
        record.updated_at_ms = clock.now_ms();
        return vault::append_audit_event(document, vault::AuditActorKind::User,
                                         vault::AuditAction::Update, target, kIconClearedResult,
                                         clock);
      });
}

std::expected<void, VaultError> set_record_expanded(VaultManager& manager, const Uuid& record_id,
                                                    bool expanded) {
  return run_silent_change(
      manager, [&](VaultDocument& document) -> std::expected<void, VaultError> {
        const std::size_t index = TMBL_TRY(find_record_index(document.records, record_id));
        document.records[index].expanded = expanded;
        return {};
      });
}

}  // namespace tamberlyn::records
