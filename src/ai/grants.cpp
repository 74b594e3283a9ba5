#include "ai/grants.h"

#include <algorithm>
#include <utility>

#include "ai/request_validation.h"
#include "common/crypto.h"
#include "common/json.h"
#include "vault/model/audit_log.h"

namespace tamberlyn::ai {

namespace {

using vault::AiGrant;
using vault::FieldKind;
using vault::FieldRevision;
using vault::SecretField;
using vault::VaultDocument;
using vault::VaultError;
using vault::VaultRecord;

bool is_valid_host_pattern(std::string_view pattern) {
  return pattern.size() <= kMaxHostBytes && std::all_of(pattern.begin(), pattern.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                  c == '*';
         });
}

bool scope_is_well_formed(const vault::OperationScope& scope) {
  if (scope.is_send()) {
    const auto& hosts = scope.origin().hosts;
    return !hosts.empty() && hosts.size() <= kMaxSendScopeHosts &&
           std::all_of(hosts.begin(), hosts.end(),
                       [](const std::string& host) { return is_valid_host_pattern(host); });
  }
  return !validate_tool_spec(scope.tool()).has_value();
}

bool is_ai_text_field(const SecretField& field) {
  return field.ai_enabled && field.kind == FieldKind::Text;
}

// Revoked and expired grants admit nothing any more; without dropping them, enough revocations
// would block every new grant for good. A send grant also binds its field to its service (the
// value may no longer reach a program in the clear), so a field keeps one of its spent send
// grants when no other send grant of it is left.
void prune_spent_grants(std::vector<AiGrant>& grants, std::uint64_t now_ms) {
  const auto spent = [now_ms](const AiGrant& grant) {
    return grant.revoked || (grant.expires_at_ms && *grant.expires_at_ms <= now_ms);
  };
  std::vector<Uuid> bound;
  for (const AiGrant& grant : grants) {
    if (grant.scope.is_send() && !spent(grant)) bound.push_back(grant.field_id);
  }
  std::erase_if(grants, [&](const AiGrant& grant) {
    if (!spent(grant)) return false;
    if (!grant.scope.is_send() ||
        std::find(bound.begin(), bound.end(), grant.field_id) != bound.end()) {
      return true;
    }
    bound.push_back(grant.field_id);
    return false;
  });
}

}  // namespace

std::expected<Digest32, VaultError> compute_grant_args_mac(const VaultDocument& document,
                                                           const OperationWireInput& input) {
  if (!operation_texts_are_valid_utf8(input)) {
    return std::unexpected(VaultError(vault::VaultErrorKind::InvalidFormat));
  }
  SecretString canonical;
  json::Writer writer(canonical);
  write_operation_wire_input(writer, input);

  static constexpr std::uint8_t kZero[1] = {0};
  crypto::HmacSha256 mac(document.audit_key.span());
  mac.update(kGrantArgsMacLabel);
  mac.update(std::span<const std::uint8_t>(kZero));
  mac.update(std::string_view(canonical));
  Digest32 out = mac.finish();
  // The buffer may have grown past the text; wipe what it still holds before release.
  secure_wipe(canonical.data(), canonical.size());
  return out;
}

bool grant_matches_field(std::span<const VaultRecord> records, const AiGrant& grant,
                         AiAccess access) {
  if (!scope_is_well_formed(grant.scope)) return false;
  for (const VaultRecord& record : records) {
    for (const SecretField& field : record.fields) {
      if (field.handle == grant.field_id && field.revision == grant.field_revision &&
          field.kind == FieldKind::Text && (access == AiAccess::NotRequired || field.ai_enabled)) {
        return true;
      }
    }
  }
  return false;
}

bool grant_is_active(std::span<const VaultRecord> records, const AiGrant& grant,
                     std::uint64_t now_ms) {
  if (grant.revoked || grant.consumed) return false;
  if (grant.expires_at_ms && !(now_ms < *grant.expires_at_ms)) return false;
  if (grant.operation_version != kGrantOperationVersion) return false;
  return grant_matches_field(records, grant, AiAccess::Required);
}

std::expected<std::vector<FieldRevision>, VaultError> collect_field_revisions(
    const VaultDocument& document, std::span<const Uuid> handles) {
  if (handles.empty() || handles.size() > kMaxFieldRevisions) {
    return std::unexpected(VaultError::invalid_input(kFieldListMessage));
  }
  std::vector<FieldRevision> revisions;
  revisions.reserve(handles.size());
  for (const Uuid& handle : handles) {
    const SecretField* found = nullptr;
    for (const VaultRecord& record : document.records) {
      for (const SecretField& field : record.fields) {
        if (field.handle == handle && is_ai_text_field(field)) {
          found = &field;
          break;
        }
      }
      if (found != nullptr) break;
    }
    if (found == nullptr) return std::unexpected(VaultError::invalid_input(kFieldChangedMessage));
    revisions.push_back(FieldRevision{found->handle, found->revision});
  }
  return revisions;
}

bool field_revisions_unchanged(const VaultDocument& document,
                               std::span<const FieldRevision> revisions) {
  std::vector<Uuid> handles;
  handles.reserve(revisions.size());
  for (const FieldRevision& revision : revisions) handles.push_back(revision.handle);
  auto current = collect_field_revisions(document, handles);
  return current &&
         std::equal(current->begin(), current->end(), revisions.begin(), revisions.end());
}

std::expected<Uuid, VaultError> create_ai_grant(VaultDocument& working, const Uuid& field_id,
                                                vault::OperationScope scope,
                                                std::optional<std::uint64_t> expires_at_ms,
                                                const std::optional<OperationWireInput>& one_shot,
                                                const WallClock& clock) {
  const SecretField* field = find_field(working.records, field_id);
  if (field == nullptr) return std::unexpected(VaultError::invalid_input(kGrantNotAllowedMessage));

  AiGrant grant;
  if (one_shot) {
    if (!operation_matches_scope_kind(*one_shot, scope)) {
      return std::unexpected(VaultError::invalid_input(kOneShotKindMessage));
    }
    auto mac = compute_grant_args_mac(working, *one_shot);
    if (!mac) return std::unexpected(std::move(mac).error());
    grant.one_shot_args_mac = *mac;
  }
  grant.id = Uuid::v4();
  grant.field_id = field_id;
  grant.field_revision = field->revision;
  grant.operation_version = kGrantOperationVersion;
  grant.scope = std::move(scope);
  grant.expires_at_ms = expires_at_ms;

  if (!grant_matches_field(working.records, grant, AiAccess::Required)) {
    return std::unexpected(VaultError::invalid_input(kGrantNotAllowedMessage));
  }

  const Uuid id = grant.id;
  auto& grants = working.ai.approvals;
  auto same = std::find_if(grants.begin(), grants.end(), [&](const AiGrant& old) {
    return old.field_id == grant.field_id && operation_scopes_equal(old.scope, grant.scope);
  });
  if (same != grants.end()) {
    *same = std::move(grant);
  } else {
    if (grants.size() >= kMaxAiGrants) prune_spent_grants(grants, clock.now_ms());
    if (grants.size() >= kMaxAiGrants) {
      return std::unexpected(VaultError::invalid_input(kGrantLimitMessage));
    }
    grants.push_back(std::move(grant));
  }

  auto audited =
      vault::append_audit_event(working, vault::AuditActorKind::User, vault::AuditAction::Update,
                                id.to_string(), "ai-grant", clock);
  if (!audited) return std::unexpected(std::move(audited).error());
  return id;
}

std::expected<bool, VaultError> revoke_grant_by_id(VaultDocument& working, const Uuid& grant_id,
                                                   const WallClock& clock) {
  bool found = false;
  for (AiGrant& grant : working.ai.approvals) {
    if (grant.id != grant_id) continue;
    found = true;
    if (grant.scope.is_send()) {
      grant.revoked = true;
      grant.consumed = true;
      grant.one_shot_args_mac.reset();
    }
  }
  if (!found) return false;
  std::erase_if(working.ai.approvals,
                [&](const AiGrant& grant) { return grant.id == grant_id && !grant.revoked; });
  auto audited =
      vault::append_audit_event(working, vault::AuditActorKind::User, vault::AuditAction::Update,
                                grant_id.to_string(), "ai-revoke", clock);
  if (!audited) return std::unexpected(std::move(audited).error());
  return true;
}

std::expected<std::size_t, VaultError> drop_grants_for_changed_tool(VaultDocument& working,
                                                                    const Uuid& field_id,
                                                                    const vault::ToolSpec& tool,
                                                                    const WallClock& clock) {
  const vault::OperationScope scope = vault::OperationScope::run(tool);
  const std::size_t removed = std::erase_if(working.ai.approvals, [&](const AiGrant& grant) {
    return grant.field_id == field_id && grant.scope.is_run() &&
           same_tool_identity(grant.scope.tool(), tool) &&
           !operation_scopes_equal(grant.scope, scope);
  });
  if (removed == 0) return 0;
  auto audited =
      vault::append_audit_event(working, vault::AuditActorKind::User, vault::AuditAction::Update,
                                field_id.to_string(), "ai-tool-changed", clock);
  if (!audited) return std::unexpected(std::move(audited).error());
  return removed;
}

std::optional<FieldLabels> find_field_labels(std::span<const VaultRecord> records,
                                             const Uuid& field_id) {
  for (const VaultRecord& record : records) {
    for (const SecretField& field : record.fields) {
      if (field.handle == field_id) return FieldLabels{record.label, field.label};
    }
  }
  return std::nullopt;
}

bool field_is_ai_enabled(std::span<const VaultRecord> records, const Uuid& field_id) {
  for (const VaultRecord& record : records) {
    for (const SecretField& field : record.fields) {
      if (field.handle == field_id && is_ai_text_field(field)) return true;
    }
  }
  return false;
}

const SecretField* find_field(std::span<const VaultRecord> records, const Uuid& field_id) {
  for (const VaultRecord& record : records) {
    for (const SecretField& field : record.fields) {
      if (field.handle == field_id) return &field;
    }
  }
  return nullptr;
}

}  // namespace tamberlyn::ai
