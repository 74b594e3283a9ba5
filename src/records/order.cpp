#include "records/order.h"

#include <algorithm>
#include <string>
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
using vault::FieldKind;
using vault::SecretField;
using vault::VaultDocument;
using vault::VaultError;
using vault::VaultManager;
using vault::VaultRecord;

namespace {

std::unexpected<VaultError> order_refusal(std::string_view detail) {
  return std::unexpected(VaultError::invalid_input(detail));
}

bool counts_as_media(const SecretField& field) { return field.kind != FieldKind::Text; }

std::optional<std::size_t> field_position(const VaultRecord& record, const Uuid& handle) {
  for (std::size_t i = 0; i < record.fields.size(); ++i) {
    if (record.fields[i].handle == handle) return i;
  }
  return std::nullopt;
}

// A move onto itself: the copy saved as it is.
std::expected<void, VaultError> save_unchanged(VaultManager& manager) {
  return run_silent_change(manager,
                           [](VaultDocument&) -> std::expected<void, VaultError> { return {}; });
}

}  // namespace

std::expected<void, VaultError> move_record_before(VaultManager& manager, const Uuid& record_id,
                                                   const std::optional<Uuid>& before) {
  if (before == record_id) return save_unchanged(manager);
  const WallClock& clock = *manager.wall_clock;
  const std::string target = record_id.to_string();
  return run_audited_change(
      manager, target, [&](VaultDocument& document) -> std::expected<void, VaultError> {
        const std::size_t index = TMBL_TRY(find_record_index(document.records, record_id));
        VaultRecord record = remove_record_at(document.records, index);
        std::size_t position = document.records.size();
        if (before) position = TMBL_TRY(find_record_index(document.records, *before));
        document.records.insert(document.records.begin() + static_cast<std::ptrdiff_t>(position),
                                std::move(record));
        return vault::append_audit_event(document, AuditActorKind::User, AuditAction::Update,
                                         target, "ok", clock);
      });
}

std::expected<void, VaultError> move_field(VaultManager& manager, const Uuid& handle,
                                           const Uuid& target_record_id,
                                           const std::optional<Uuid>& before) {
  if (before == handle) return save_unchanged(manager);
  const WallClock& clock = *manager.wall_clock;
  const std::string audit_target = handle.to_string();
  return run_audited_change(
      manager, audit_target, [&](VaultDocument& document) -> std::expected<void, VaultError> {
        std::vector<VaultRecord>& records = document.records;
        std::optional<std::size_t> source_index;
        std::size_t source_position = 0;
        for (std::size_t i = 0; i < records.size() && !source_index; ++i) {
          if (auto at = field_position(records[i], handle)) {
            source_index = i;
            source_position = *at;
          }
        }
        if (!source_index) return order_refusal(kFieldNotFoundMessage);
        const std::size_t target_index = TMBL_TRY(find_record_index(records, target_record_id));
        VaultRecord& source = records[*source_index];
        VaultRecord& target = records[target_index];
        const bool same_record = &source == &target;
        if (target.standalone) return order_refusal(kStandaloneNoAddMessage);
        if (!same_record && target.fields.size() >= vault::kMaxFieldsPerRecord) {
          return order_refusal(kFieldCountMessage);
        }
        if (!same_record && counts_as_media(source.fields[source_position]) &&
            static_cast<std::size_t>(std::count_if(target.fields.begin(), target.fields.end(),
                                                   counts_as_media)) >= kMaxMediaFieldsPerRecord) {
          return order_refusal(kMediaCountMessage);
        }
        SecretField field = remove_field_at(source.fields, source_position);
        std::size_t position = target.fields.size();
        if (before) {
          const auto at = field_position(target, *before);
          if (!at) return order_refusal(kFieldNotFoundMessage);
          position = *at;
        }
        target.fields.insert(target.fields.begin() + static_cast<std::ptrdiff_t>(position),
                             std::move(field));
        if (!same_record && source.fields.empty() && source.standalone) {
          discard_record(remove_record_at(records, *source_index));
        }
        if (!same_record) mark_field_placed(document, handle, clock);
        return vault::append_audit_event(document, AuditActorKind::User, AuditAction::Update,
                                         audit_target, "ok", clock);
      });
}

}  // namespace tamberlyn::records
