#include "ai/access/ai_grants.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "ai/access/ai_access.h"
#include "ai/grants.h"
#include "ai/request_validation.h"
#include "ai/views.h"
#include "common/crypto.h"
#include "common/json.h"
#include "common/result.h"
#include "platform/keychain.h"
#include "vault/manager/audit_queue.h"
#include "vault/manager/manager.h"
#include "vault/manager/save.h"

namespace tamberlyn::vault {

namespace {

std::unexpected<VaultError> refuse(std::string_view detail) {
  return std::unexpected(VaultError::invalid_input(detail));
}

std::expected<void, VaultError> require_unlocked_now(VaultManager& manager) {
  TMBL_TRY_VOID(require_unlocked_vault(manager, manager.monotonic_clock->now()));
  if (!manager.session) return std::unexpected(VaultError(VaultErrorKind::Locked));
  return {};
}

// The operation view of a grant, from the first field with its handle; none when it is gone.
std::optional<broker::AiOperationView> build_operation_view(const VaultDocument& document,
                                                            const AiGrant& grant) {
  for (const VaultRecord& record : document.records) {
    for (const SecretField& field : record.fields) {
      if (field.handle != grant.field_id) continue;
      return broker::AiOperationView{grant.id,          field.handle, field.label,
                                     field.description, record.label, grant.scope};
    }
  }
  return std::nullopt;
}

std::size_t written_length(const broker::AiOperationView& view) {
  SecretString text;
  json::Writer writer(text);
  broker::write_operation_view(writer, view);
  return text.size();
}

}  // namespace

std::expected<void, VaultError> require_field_ai_enabled(VaultManager& manager,
                                                         const Uuid& field_id) {
  TMBL_TRY_VOID(require_ai_access_identity(manager));
  if (!ai::field_is_ai_enabled(manager.session->document.records, field_id)) {
    return refuse(kAiFieldUnavailableRefusal);
  }
  return {};
}

std::optional<Uuid> grant_matches_operation(const VaultDocument& document,
                                            const Uuid& connection_id, const Digest32& digest,
                                            const OperationScope& scope, const Uuid& field_id,
                                            const ai::OperationWireInput& operation,
                                            std::uint64_t now_ms) {
  if (!verify_connection_credential(document.ai.connections, connection_id, digest)) {
    return std::nullopt;
  }
  // A one-shot grant admits only its own arguments: for any other it is no grant at all, and
  // the request asks the user instead of being refused under it.
  std::optional<Digest32> mac;
  bool mac_read = false;
  for (const AiGrant& grant : document.ai.approvals) {
    if (grant.field_id != field_id || grant.scope.is_run() != scope.is_run() ||
        !ai::operation_scopes_equal(grant.scope, scope) ||
        !ai::grant_is_active(document.records, grant, now_ms)) {
      continue;
    }
    if (grant.one_shot_args_mac) {
      if (!mac_read) {
        mac_read = true;
        if (auto computed = ai::compute_grant_args_mac(document, operation)) mac = *computed;
      }
      if (!mac || !crypto::constant_time_equal(*grant.one_shot_args_mac, *mac)) continue;
    }
    return grant.id;
  }
  return std::nullopt;
}

std::expected<std::optional<Uuid>, VaultError> find_grant_for_request(
    VaultManager& manager, const Uuid& connection_id, const Digest32& digest, const Uuid& field_id,
    const OperationScope& scope, const ai::OperationWireInput& operation) {
  AiAccessIdentity identity = TMBL_TRY(require_ai_access_identity(manager));
  const VaultDocument& document = manager.session->document;
  if (!connection_is_bound(document, connection_id, identity)) return refuse(kAiListRefusal);
  if (!ai::field_is_ai_enabled(document.records, field_id)) {
    return refuse(kAiFieldUnavailableRefusal);
  }
  return grant_matches_operation(document, connection_id, digest, scope, field_id, operation,
                                 identity.now_ms);
}

std::expected<std::vector<SecretBytes>, VaultError> find_operation_grant(
    const VaultDocument& document, const Uuid& connection_id, const Digest32& digest,
    const OperationScope& scope, std::span<const Uuid> field_ids,
    const ai::OperationWireInput& operation, std::uint64_t now_ms) {
  if (!verify_connection_credential(document.ai.connections, connection_id, digest)) {
    return std::unexpected(ai_access_refusal());
  }
  const auto mac = ai::compute_grant_args_mac(document, operation);
  if (!mac) return std::unexpected(ai_access_refusal());
  std::vector<SecretBytes> values;
  values.reserve(field_ids.size());
  for (const Uuid& field_id : field_ids) {
    const bool granted = std::any_of(
        document.ai.approvals.begin(), document.ai.approvals.end(), [&](const AiGrant& grant) {
          return grant.field_id == field_id && ai::operation_scopes_equal(grant.scope, scope) &&
                 grant_serves_operation(document.records, grant, *mac, now_ms);
        });
    if (!granted) return std::unexpected(ai_access_refusal());
    const SecretField* field = ai::find_field(document.records, field_id);
    if (field == nullptr) return std::unexpected(ai_access_refusal());
    values.emplace_back(std::span<const std::uint8_t>(field->value));
  }
  return values;
}

std::expected<Uuid, VaultError> create_auto_grant(VaultManager& manager, const Uuid& field_id,
                                                  OperationScope scope) {
  TMBL_TRY_VOID(require_ai_access_identity(manager));
  if (!manager.session) return std::unexpected(VaultError(VaultErrorKind::Locked));

  VaultSession working = clone_vault_session(*manager.session);
  VaultSessionRelease release(working);
  VaultDocument& document = working.document;
  if (!document.settings.ai_auto_approve) return refuse(kAutoApproveOffRefusal);

  const Uuid id = TMBL_TRY(ai::create_ai_grant(document, field_id, std::move(scope), std::nullopt,
                                               std::nullopt, *manager.wall_clock));
  for (AiGrant& grant : document.ai.approvals) {
    if (grant.id == id) grant.auto_approved = true;
  }
  TMBL_TRY_VOID(append_audit_event(document, AuditActorKind::User, AuditAction::Update,
                                   id.to_string(), "ai-grant-auto", *manager.wall_clock));
  TMBL_TRY_VOID(save_unlocked_vault(manager, std::move(working)));
  return id;
}

std::expected<OperationPage, VaultError> list_connection_operations(
    VaultManager& manager, const Uuid& connection_id, const Digest32& digest,
    const std::optional<Uuid>& cursor) {
  AiAccessIdentity identity = TMBL_TRY(require_ai_access_identity(manager));
  const VaultDocument& document = manager.session->document;
  if (!connection_is_bound(document, connection_id, identity) ||
      !verify_connection_credential(document.ai.connections, connection_id, digest)) {
    return refuse(kAiListRefusal);
  }

  std::vector<const AiGrant*> active;
  for (const AiGrant& grant : document.ai.approvals) {
    if (ai::grant_is_active(document.records, grant, identity.now_ms)) active.push_back(&grant);
  }
  std::size_t start = 0;
  if (cursor) {
    auto it = std::find_if(active.begin(), active.end(),
                           [&](const AiGrant* grant) { return grant->id == *cursor; });
    if (it == active.end()) return refuse(kAiListRefusal);
    start = static_cast<std::size_t>(it - active.begin()) + 1;
  }

  OperationPage page;
  page.server_time_ms = identity.now_ms;
  std::size_t used = 0;  // the page's views, each with its separator byte
  for (std::size_t i = start; i < active.size(); ++i) {
    auto view = build_operation_view(document, *active[i]);
    if (!view) return refuse(kAiListRefusal);
    const std::size_t length = written_length(*view);
    if (page.operations.size() >= kMaxOperationsPerPage || used + length > kMaxOperationPageBytes) {
      // A view that does not fit even an empty page gets a page of its own with no views, so
      // that the grants after it are still reached.
      page.next_after = page.operations.empty() ? active[i]->id : page.operations.back().grant_id;
      break;
    }
    used += length + 1;
    page.operations.push_back(std::move(*view));
  }
  return page;
}

std::expected<std::vector<broker::AgentFieldView>, VaultError> list_agent_fields(
    VaultManager& manager) {
  TMBL_TRY_VOID(require_unlocked_vault(manager, manager.monotonic_clock->now()));
  std::vector<broker::AgentFieldView> views;
  for (const VaultRecord& record : manager.session->document.records) {
    for (const SecretField& field : record.fields) {
      if (!field.ai_enabled) continue;
      views.push_back(broker::AgentFieldView{field.handle, field.label, field.description,
                                             field.kind, record.label, record.id});
    }
  }
  TMBL_TRY_VOID(record_audit_event_and_save(manager, AuditActorKind::Agent, AuditAction::Read,
                                            "agent-list", "ok"));
  return views;
}

std::expected<std::vector<AiConnectionSummary>, VaultError> list_device_ai_connections(
    VaultManager& manager) {
  AiAccessIdentity identity = TMBL_TRY(require_ai_access_identity(manager));
  std::vector<AiConnectionSummary> summaries;
  for (const AiConnection& connection : manager.session->document.ai.connections) {
    if (connection.device_id != identity.device_id || connection.vault_id != identity.vault_id) {
      continue;
    }
    summaries.push_back(AiConnectionSummary{connection.id, connection.client_name, connection.host,
                                            connection.approval});
  }
  return summaries;
}

std::expected<ConnectionFieldNames, VaultError> resolve_field_for_connection(
    VaultManager& manager, const Uuid& connection_id, const Uuid& field_id) {
  TMBL_TRY_VOID(require_unlocked_now(manager));
  const VaultDocument& document = manager.session->document;
  const auto& connections = document.ai.connections;
  auto connection = std::find_if(connections.begin(), connections.end(),
                                 [&](const AiConnection& c) { return c.id == connection_id; });
  if (connection == connections.end()) return refuse(kUnknownConnectionRefusal);
  auto labels = ai::find_field_labels(document.records, field_id);
  if (!labels) return refuse(kUnknownFieldRefusal);
  return ConnectionFieldNames{connection->client_name, std::move(labels->record_label),
                              std::move(labels->field_label)};
}

std::expected<std::vector<FieldRevision>, VaultError> collect_session_field_revisions(
    VaultManager& manager, std::span<const Uuid> field_ids) {
  if (!manager.session) return std::unexpected(VaultError(VaultErrorKind::Locked));
  return ai::collect_field_revisions(manager.session->document, field_ids);
}

std::expected<std::vector<FieldRevision>, PendingRevisionsRefusal>
collect_pending_request_revisions(relay::RequestTable& table, VaultManager& manager,
                                  const Uuid& connection_id, const Uuid& request_id,
                                  std::uint64_t lock_epoch, std::span<const Uuid> field_ids) {
  auto guard = table.lock();
  if (!guard) return std::unexpected(PendingRevisionsRefusal::Unavailable);
  relay::RequestRecord* record = relay::find_request_record(**guard, connection_id, request_id);
  if (record == nullptr || record->lock_epoch != lock_epoch ||
      record->state == relay::RequestState::Denied ||
      record->state == relay::RequestState::Invalidated) {
    return std::unexpected(PendingRevisionsRefusal::Denied);
  }
  auto collected = collect_session_field_revisions(manager, field_ids);
  if (!collected || !record->field_revisions || *record->field_revisions != *collected) {
    record->state = relay::RequestState::Invalidated;
    return std::unexpected(PendingRevisionsRefusal::Denied);
  }
  return std::move(*collected);
}

std::expected<void, VaultError> record_audit_event_for_field(VaultManager& manager,
                                                             AuditActorKind actor,
                                                             AuditAction action,
                                                             const Uuid& field_id,
                                                             std::string_view result) {
  TMBL_TRY_VOID(require_unlocked_now(manager));
  VaultSession working = clone_vault_session(*manager.session);
  VaultSessionRelease release(working);
  VaultDocument& document = working.document;
  [&] {
    for (VaultRecord& record : document.records) {
      for (SecretField& field : record.fields) {
        if (field.handle != field_id) continue;
        if (field.access_count != std::numeric_limits<std::uint64_t>::max()) ++field.access_count;
        return;
      }
    }
  }();
  TMBL_TRY_VOID(append_audit_event(document, actor, action, field_id.to_string(), result,
                                   *manager.wall_clock));
  return save_unlocked_vault(manager, std::move(working));
}

std::expected<Key32, ai::AiKeychainError> load_ai_connection_key(platform::Keychain& keychain,
                                                                 const Uuid& connection_id) {
  const ai::KeychainEntry entry = ai::ai_connection_keychain_entry(connection_id);
  auto read = keychain.read_item(entry.service, entry.account);
  if (!read || !*read) return std::unexpected(ai::AiKeychainError{});
  SecretBytes secret = std::move(**read);
  if (secret.size() != Key32::size()) {
    secret.clear();
    return std::unexpected(ai::AiKeychainError{});
  }
  Key32 key(std::span<const std::uint8_t, 32>(secret.data(), 32));
  secret.clear();
  return key;
}

}  // namespace tamberlyn::vault
