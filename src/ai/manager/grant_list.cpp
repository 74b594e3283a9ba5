#include "ai/manager/grant_list.h"

#include "ai/access/ai_access.h"
#include "ai/grants.h"
#include "common/result.h"
#include "vault/manager/manager.h"

namespace tamberlyn::ai {

std::expected<std::vector<GrantView>, vault::VaultError> list_grant_views(
    vault::VaultManager& manager) {
  const vault::AiAccessIdentity identity = TMBL_TRY(vault::require_ai_access_identity(manager));
  const std::uint64_t now = identity.now_ms;
  const vault::VaultDocument& document = manager.session->document;
  std::vector<GrantView> views;
  for (const vault::AiGrant& grant : document.ai.approvals) {
    if (grant.revoked) continue;
    GrantView view;
    view.id = grant.id;
    view.field_id = grant.field_id;
    if (auto labels = find_field_labels(document.records, grant.field_id)) {
      view.record = std::move(labels->record_label);
      view.field = std::move(labels->field_label);
    }
    view.scope = grant.scope;
    view.expires_at_ms = grant.expires_at_ms;
    view.active = grant_is_active(document.records, grant, now);
    const bool unexpired = !grant.expires_at_ms || now < *grant.expires_at_ms;
    view.paused = !grant.consumed && unexpired &&
                  grant.operation_version == kGrantOperationVersion && !grant.one_shot_args_mac &&
                  grant_matches_field(document.records, grant, AiAccess::NotRequired) &&
                  !field_is_ai_enabled(document.records, grant.field_id);
    view.one_shot = grant.one_shot_args_mac.has_value();
    view.auto_approved = grant.auto_approved;
    views.push_back(std::move(view));
  }
  return views;
}

}  // namespace tamberlyn::ai
