#include "records/folders.h"

#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "records/audited_change.h"
#include "records/document_edits.h"
#include "records/rules.h"
#include "vault/model/audit_log.h"
#include "vault/model/validate.h"

namespace tamberlyn::records {

using vault::AuditAction;
using vault::AuditActorKind;
using vault::VaultDocument;
using vault::VaultError;
using vault::VaultFolder;
using vault::VaultManager;
using vault::VaultRecord;

namespace {

std::unexpected<VaultError> folder_refusal(std::string_view detail) {
  return std::unexpected(VaultError::invalid_input(detail));
}

// A name as the user typed it: measured before trimming.
bool folder_name_acceptable(std::string_view name) {
  return name.size() <= vault::kMaxFolderNameBytes && !is_blank(name);
}

// The name to store, or the bad-name refusal when numbering took it past the limit.
std::expected<std::string, VaultError> stored_folder_name(const VaultDocument& document,
                                                          std::string_view name,
                                                          const std::optional<Uuid>& excepted) {
  std::string stored = make_unique_folder_name(document.folders, name, excepted);
  if (stored.size() > vault::kMaxFolderNameBytes) return folder_refusal(kFolderNameMessage);
  return stored;
}

std::expected<void, VaultError> audit_folder_change(VaultDocument& document, AuditAction action,
                                                    std::string_view target,
                                                    const WallClock& clock) {
  return vault::append_audit_event(document, AuditActorKind::User, action, target, "ok", clock);
}

}  // namespace

std::string folder_audit_target(const Uuid& folder_id) { return "folder:" + folder_id.to_string(); }

std::expected<Uuid, VaultError> add_folder(VaultManager& manager, std::string_view name) {
  const WallClock& clock = *manager.wall_clock;
  return run_audited_change(
      manager, kFolderAuditTarget, [&](VaultDocument& document) -> std::expected<Uuid, VaultError> {
        if (!folder_name_acceptable(name)) return folder_refusal(kFolderNameMessage);
        std::string stored = TMBL_TRY(stored_folder_name(document, name, std::nullopt));
        if (document.folders.size() >= vault::kMaxFolders) {
          return folder_refusal(kFolderLimitMessage);
        }
        const Uuid id = Uuid::v4();
        document.folders.push_back(
            VaultFolder{.id = id, .name = std::move(stored), .updated_at_ms = clock.now_ms()});
        TMBL_TRY_VOID(
            audit_folder_change(document, AuditAction::Create, folder_audit_target(id), clock));
        return id;
      });
}

std::expected<void, VaultError> rename_folder(VaultManager& manager, const Uuid& folder_id,
                                              std::string_view name) {
  const WallClock& clock = *manager.wall_clock;
  const std::string target = folder_audit_target(folder_id);
  return run_audited_change(
      manager, target, [&](VaultDocument& document) -> std::expected<void, VaultError> {
        if (!folder_name_acceptable(name)) return folder_refusal(kFolderNameMessage);
        std::string stored = TMBL_TRY(stored_folder_name(document, name, folder_id));
        const auto index = find_folder_index(document.folders, folder_id);
        if (!index) return folder_refusal(kFolderNotFoundMessage);
        VaultFolder& folder = document.folders[*index];
        folder.name = std::move(stored);
        folder.updated_at_ms = clock.now_ms();
        return audit_folder_change(document, AuditAction::Update, target, clock);
      });
}

std::expected<void, VaultError> move_folder(VaultManager& manager, const Uuid& folder_id,
                                            std::uint64_t position) {
  const WallClock& clock = *manager.wall_clock;
  const std::string target = folder_audit_target(folder_id);
  return run_audited_change(
      manager, target, [&](VaultDocument& document) -> std::expected<void, VaultError> {
        const auto index = find_folder_index(document.folders, folder_id);
        if (!index) return folder_refusal(kFolderNotFoundMessage);
        if (position >= document.folders.size()) return folder_refusal(kFolderPositionMessage);
        VaultFolder folder = remove_folder_at(document.folders, *index);
        document.folders.insert(document.folders.begin() + static_cast<std::ptrdiff_t>(position),
                                std::move(folder));
        return audit_folder_change(document, AuditAction::Update, target, clock);
      });
}

std::expected<void, VaultError> delete_folder(VaultManager& manager, const Uuid& folder_id,
                                              bool delete_contents) {
  const WallClock& clock = *manager.wall_clock;
  const std::string target = folder_audit_target(folder_id);
  return run_audited_change(
      manager, target, [&](VaultDocument& document) -> std::expected<void, VaultError> {
        const auto index = find_folder_index(document.folders, folder_id);
        if (!index) return folder_refusal(kFolderNotFoundMessage);
        if (document.folders.size() == 1) return folder_refusal(kLastFolderMessage);
        (void)remove_folder_at(document.folders, *index);
        add_tombstone(document, folder_id, clock);
        if (delete_contents) {
          std::vector<VaultRecord> kept;
          std::vector<VaultRecord> deleted;
          kept.reserve(document.records.size());
          for (VaultRecord& record : document.records) {
            (record.folder_id == folder_id ? deleted : kept).push_back(std::move(record));
          }
          document.records = std::move(kept);
          std::vector<Uuid> ids;
          std::vector<Uuid> record_ids;
          for (VaultRecord& record : deleted) {
            ids.push_back(record.id);
            record_ids.push_back(record.id);
            for (const vault::SecretField& field : record.fields) ids.push_back(field.handle);
            discard_record(std::move(record));
          }
          add_tombstones(document, std::move(ids), clock);
          for (const Uuid& id : record_ids) {
            TMBL_TRY_VOID(
                audit_folder_change(document, AuditAction::Delete, id.to_string(), clock));
          }
        } else {
          // Stamped as any change of folder, so that the move travels at the next pairing.
          const Uuid first = document.folders.front().id;
          const std::uint64_t now = clock.now_ms();
          for (VaultRecord& record : document.records) {
            if (record.folder_id != folder_id) continue;
            record.folder_id = first;
            record.updated_at_ms = now;
          }
        }
        return audit_folder_change(document, AuditAction::Delete, target, clock);
      });
}

std::expected<void, VaultError> set_record_folder(VaultManager& manager, const Uuid& record_id,
                                                  const std::optional<Uuid>& folder_id) {
  const WallClock& clock = *manager.wall_clock;
  const std::string target = record_id.to_string();
  return run_audited_change(
      manager, target, [&](VaultDocument& document) -> std::expected<void, VaultError> {
        const std::optional<Uuid> folder = TMBL_TRY(choose_target_folder(document, folder_id));
        const std::size_t index = TMBL_TRY(find_record_index(document.records, record_id));
        VaultRecord& record = document.records[index];
        record.folder_id = folder;
        record.updated_at_ms = clock.now_ms();
        return audit_folder_change(document, AuditAction::Update, target, clock);
      });
}

}  // namespace tamberlyn::records
