#include "app/core/vault_settings.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "ai/grants.h"
#include "app/core/frame.h"
#include "common/result.h"
#include "vault/manager/manager.h"

namespace tamberlyn::commands {

namespace {

using vault::StagedAudit;
using vault::VaultDocument;
using vault::VaultError;
using vault::VaultManager;

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& values, std::string_view value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

StagedAudit settings_audit(std::string_view name, std::string_view result) {
  return StagedAudit{vault::AuditActorKind::User, vault::AuditAction::Update,
                     "settings:" + std::string(name), std::string(result)};
}

std::string_view on_off(bool enabled) { return enabled ? "on" : "off"; }

// The staged change of one setting, on a vault that has passed the access check: the gate
// again, a working copy, `change` on it (its refusal discards the copy), its audit entry and
// the save.
template <class Change>
std::expected<void, VaultError> save_setting(VaultManager& manager, Change&& change) {
  TMBL_TRY_VOID(vault::require_unlocked_vault(manager, manager.monotonic_clock->now()));
  vault::VaultSession working = TMBL_TRY(vault::begin_staged_change(manager));
  vault::VaultSessionRelease release(working);
  const StagedAudit audit = TMBL_TRY(change(working.document));
  return vault::commit_staged_change(manager, std::move(working), audit);
}

CommandReply null_reply(std::expected<void, std::string> done) {
  if (!done) return std::unexpected(std::move(done).error());
  return SecretString("null");
}

template <class Body>
CommandReply run_setting(CommandCall& call, Body&& body) {
  return null_reply(run_in_frame(call.app, call.state,
                                 [&](VaultManager& manager) -> std::expected<void, CommandError> {
                                   return as_command_result(body(manager));
                                 }));
}

}  // namespace

std::expected<void, VaultError> set_all_items_sort(VaultManager& manager, std::string_view value) {
  TMBL_TRY_VOID(vault::check_vault_access_and_touch(manager));
  return save_setting(manager, [&](VaultDocument& document) -> std::expected<StagedAudit, VaultError> {
    if (!listed(kAllItemsSortValues, value)) {
      return std::unexpected(VaultError::invalid_input(kUnknownSortDetail));
    }
    document.settings.all_items_sort = std::string(value);
    return settings_audit("all-items-sort", "ok");
  });
}

std::expected<void, VaultError> set_ui_language(VaultManager& manager, std::string_view value) {
  TMBL_TRY_VOID(vault::check_vault_access_and_touch(manager));
  return save_setting(manager, [&](VaultDocument& document) -> std::expected<StagedAudit, VaultError> {
    if (!listed(kUiLanguageValues, value)) {
      return std::unexpected(VaultError::invalid_input(kUnknownLanguageDetail));
    }
    document.settings.ui_language = std::string(value);
    return settings_audit("ui-language", "ok");
  });
}

std::expected<void, VaultError> set_ai_auto_approve(VaultManager& manager, bool enabled) {
  TMBL_TRY_VOID(vault::check_vault_access_and_touch(manager));
  return save_setting(manager, [&](VaultDocument& document) -> std::expected<StagedAudit, VaultError> {
    document.settings.ai_auto_approve = enabled;
    if (!enabled) {
      // What was granted automatically ends with automatic approval; the user's own grants stay.
      std::vector<Uuid> automatic;
      for (const vault::AiGrant& grant : document.ai.approvals) {
        if (grant.auto_approved && !grant.revoked) automatic.push_back(grant.id);
      }
      for (const Uuid& id : automatic) {
        TMBL_TRY_VOID(ai::revoke_grant_by_id(document, id, *manager.wall_clock));
      }
    }
    return settings_audit("ai-auto-approve", on_off(enabled));
  });
}

std::expected<void, VaultError> set_new_fields_ai_enabled(VaultManager& manager, bool enabled) {
  TMBL_TRY_VOID(vault::check_vault_access_and_touch(manager));
  return save_setting(manager, [&](VaultDocument& document) -> std::expected<StagedAudit, VaultError> {
    document.settings.new_fields_ai_enabled = enabled;
    return settings_audit("new-fields-ai-enabled", on_off(enabled));
  });
}

std::expected<void, VaultError> set_auto_lock(VaultManager& manager, std::uint64_t seconds) {
  TMBL_TRY_VOID(vault::check_vault_access_and_touch(manager));
  if (seconds != 0 && (seconds < kMinAutoLockSeconds || seconds > kMaxAutoLockSeconds)) {
    return std::unexpected(VaultError::invalid_input(kAutoLockRangeDetail));
  }
  TMBL_TRY_VOID(save_setting(manager, [&](VaultDocument& document) {
    document.settings.auto_lock_seconds = seconds;
    return std::expected<StagedAudit, VaultError>(settings_audit("auto-lock", "ok"));
  }));
  // From the activity the access check just recorded.
  manager.auto_lock_after = std::chrono::seconds(seconds);
  return {};
}

CommandReply set_all_items_sort_command(CommandCall& call, std::string_view value) {
  return run_setting(call, [&](VaultManager& m) { return set_all_items_sort(m, value); });
}

CommandReply set_ui_language_command(CommandCall& call, std::string_view value) {
  return run_setting(call, [&](VaultManager& m) { return set_ui_language(m, value); });
}

CommandReply set_ai_auto_approve_command(CommandCall& call, bool enabled) {
  return run_setting(call, [&](VaultManager& m) { return set_ai_auto_approve(m, enabled); });
}

CommandReply set_new_fields_ai_enabled_command(CommandCall& call, bool enabled) {
  return run_setting(call, [&](VaultManager& m) { return set_new_fields_ai_enabled(m, enabled); });
}

CommandReply set_auto_lock_command(CommandCall& call, std::uint64_t seconds) {
  return run_setting(call, [&](VaultManager& m) { return set_auto_lock(m, seconds); });
}

}  // namespace tamberlyn::commands
