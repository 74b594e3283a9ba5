#include "records/ai_switches.h"

#include <string>
#include <vector>

#include "common/result.h"
#include "records/staged_save.h"
#include "vault/model/audit_log.h"
#include "vault/manager/manager.h"

namespace tamberlyn::records {

using vault::AiGrant;
using vault::AuditAction;
using vault::SecretField;
using vault::VaultDocument;
using vault::VaultError;
using vault::VaultManager;

namespace {

bool involves_field(const AiGrant& grant, const Uuid& handle) {
  if (grant.field_id == handle) return true;
  if (!grant.scope.is_run()) return false;
  for (const vault::ToolBinding& binding : grant.scope.tool().bindings) {
    if (binding.field_id == handle) return true;
  }
  return false;
}

std::unexpected<VaultError> field_not_found() {
  return std::unexpected(VaultError::invalid_input(kFieldNotFoundMessage));
}

// A change of one revision, to carry over to the grants.
struct RevisionMove {
  Uuid handle;
  Uuid old_revision;
  Uuid new_revision;
};

}  // namespace

SecretField* find_field(VaultDocument& document, const Uuid& handle) {
  for (vault::VaultRecord& record : document.records) {
    for (SecretField& field : record.fields) {
      if (field.handle == handle) return &field;
    }
  }
  return nullptr;
}

void carry_grants_to_new_revision(std::span<AiGrant> grants, const Uuid& handle,
                                  const Uuid& old_revision, const Uuid& new_revision) {
  if (new_revision == old_revision) return;
  for (AiGrant& grant : grants) {
    if (!involves_field(grant, handle)) continue;
    if (grant.one_shot_args_mac) grant.consumed = true;
    if (grant.field_id == handle && grant.field_revision == old_revision && !grant.revoked &&
        !grant.consumed && !grant.one_shot_args_mac && grant.operation_version == 1) {
      grant.field_revision = new_revision;
    }
  }
}

std::expected<Uuid, VaultError> apply_field_value_share(
    VaultDocument& document, const Uuid& handle, bool enabled,
    const std::optional<Uuid>& expected_revision, const WallClock& clock) {
  SecretField* field = find_field(document, handle);
  if (field == nullptr) return field_not_found();
  if (enabled && (!expected_revision || *expected_revision != field->revision)) {
    return std::unexpected(VaultError::invalid_input(kRevisionChangedMessage));
  }
  if (field->ai_value_shared != enabled) field->revision = Uuid::v4();
  field->ai_value_shared = enabled;
  const Uuid revision = field->revision;
  TMBL_TRY_VOID(vault::append_audit_event(
      document, vault::AuditActorKind::User, AuditAction::Update, handle.to_string(),
      enabled ? "ai-value-share-on" : "ai-value-share-off", clock));
  return revision;
}

std::expected<Uuid, VaultError> set_field_ai_access(VaultManager& manager, const Uuid& handle,
                                                    bool enabled) {
  vault::VaultSession working = TMBL_TRY(vault::begin_staged_change(manager));
  vault::VaultSessionRelease release(working);
  VaultDocument& document = working.document;
  SecretField* field = find_field(document, handle);
  if (field == nullptr) return field_not_found();
  const Uuid old_revision = field->revision;
  if (field->ai_enabled != enabled) field->revision = Uuid::v4();
  field->ai_enabled = enabled;
  const Uuid revision = field->revision;
  carry_grants_to_new_revision(document.ai.approvals, handle, old_revision, revision);
  TMBL_TRY_VOID(commit_checked(manager, std::move(working), AuditAction::Update, handle.to_string(),
                               enabled ? "ai-on" : "ai-off"));
  return revision;
}

std::expected<std::uint64_t, VaultError> set_all_fields_ai_access(VaultManager& manager,
                                                                  bool enabled) {
  vault::VaultSession working = TMBL_TRY(vault::begin_staged_change(manager));
  vault::VaultSessionRelease release(working);
  VaultDocument& document = working.document;
  std::vector<RevisionMove> moves;
  for (vault::VaultRecord& record : document.records) {
    for (SecretField& field : record.fields) {
      if (field.ai_enabled == enabled) continue;
      RevisionMove move{field.handle, field.revision, Uuid::v4()};
      field.ai_enabled = enabled;
      field.revision = move.new_revision;
      moves.push_back(move);
    }
  }
  for (const RevisionMove& move : moves) {
    carry_grants_to_new_revision(document.ai.approvals, move.handle, move.old_revision,
                                 move.new_revision);
  }
  TMBL_TRY_VOID(commit_checked(manager, std::move(working), AuditAction::Update,
                               kAllFieldsAuditTarget, enabled ? "ai-on-all" : "ai-off-all"));
  return moves.size();
}

std::expected<Uuid, VaultError> set_field_ai_value_shared(
    VaultManager& manager, const Uuid& handle, bool enabled,
    const std::optional<Uuid>& expected_revision) {
  vault::VaultSession working = TMBL_TRY(vault::begin_staged_change(manager));
  vault::VaultSessionRelease release(working);
  const Uuid revision = TMBL_TRY(apply_field_value_share(working.document, handle, enabled,
                                                         expected_revision, *manager.wall_clock));
  TMBL_TRY_VOID(save_checked(manager, std::move(working)));
  return revision;
}

}  // namespace tamberlyn::records
