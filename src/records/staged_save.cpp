#include "records/staged_save.h"

#include "common/result.h"
#include "vault/manager/manager.h"
#include "vault/manager/save.h"
#include "vault/model/validate.h"

namespace tamberlyn::records {

using vault::VaultError;
using vault::VaultManager;
using vault::VaultSession;

std::expected<void, VaultError> save_checked(VaultManager& manager, VaultSession working) {
  vault::VaultSessionRelease release(working);
  TMBL_TRY_VOID(vault::validate_vault_document(working.document, *manager.wall_clock));
  return vault::save_unlocked_vault(manager, std::move(working));
}

std::expected<void, VaultError> commit_checked(VaultManager& manager, VaultSession working,
                                               vault::AuditAction action, std::string_view target,
                                               std::string_view result) {
  vault::VaultSessionRelease release(working);
  TMBL_TRY_VOID(vault::append_audit_event(working.document, vault::AuditActorKind::User, action,
                                          target, result, *manager.wall_clock));
  return save_checked(manager, std::move(working));
}

VaultError audit_refusal(VaultManager& manager, std::string_view target, VaultError refusal) {
  auto working = vault::begin_staged_change(manager);
  if (!working) return std::move(working).error();
  vault::VaultSessionRelease release(*working);
  if (auto saved = commit_checked(manager, std::move(*working), vault::AuditAction::Denied, target,
                                  "failed");
      !saved) {
    return std::move(saved).error();
  }
  return refusal;
}

}  // namespace tamberlyn::records
