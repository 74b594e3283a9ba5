#include "records/standalone.h"

#include <string>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"
#include "records/record_commands.h"
#include "records/rules.h"
#include "records/staged_save.h"
#include "vault/manager/manager.h"

namespace tamberlyn::records {

using vault::SecretField;
using vault::VaultDocument;
using vault::VaultError;
using vault::VaultManager;

namespace {

std::expected<Uuid, VaultError> insert_standalone(VaultDocument& document, SecretField field,
                                                  std::optional<Uuid> folder,
                                                  const WallClock& clock) {
  if (!folder && !document.folders.empty()) folder = document.folders.front().id;
  if (folder) {
    bool found = false;
    for (const vault::VaultFolder& f : document.folders) found = found || f.id == *folder;
    if (!found) return std::unexpected(VaultError::invalid_input(kFolderNotFoundMessage));
  }
  std::string label =
      TMBL_TRY(make_unique_record_label(document, field.label, folder, RecordKind::Standalone, {}));
  if (label != field.label) {
    drop_zeroizing_bytes(field.label);
    field.label = label;
  }
  std::vector<SecretField> fields;
  fields.push_back(std::move(field));
  const Uuid id =
      TMBL_TRY(insert_record(document, std::move(label), std::move(fields), folder, clock));
  VaultRecord* record = find_record(document, id);
  record->standalone = true;
  record->updated_at_ms = clock.now_ms();
  return id;
}

}  // namespace

std::expected<Uuid, VaultError> store_field_as_new_record(VaultManager& manager, SecretField field,
                                                          std::optional<Uuid> folder) {
  TMBL_TRY_VOID(vault::require_unlocked_vault(manager, manager.monotonic_clock->now()));
  vault::VaultSession working = TMBL_TRY(vault::begin_staged_change(manager));
  vault::VaultSessionRelease release(working);
  std::expected<Uuid, VaultError> id =
      insert_standalone(working.document, std::move(field), folder, *manager.wall_clock);
  if (!id) {
    vault::release_vault_session(working);
    return std::unexpected(audit_refusal(manager, kRecordAuditTarget, std::move(id).error()));
  }
  TMBL_TRY_VOID(save_checked(manager, std::move(working)));
  return *id;
}

}  // namespace tamberlyn::records
