#include "ai/manager/page_commands.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "ai/access/ai_grants.h"
#include "ai/connection_request.h"
#include "ai/grants.h"
#include "ai/manager/connections.h"
#include "ai/manager/grant_list.h"
#include "ai/run_log.h"
#include "common/json.h"
#include "common/json_members.h"
#include "common/record_codec.h"
#include "common/result.h"
#include "vault/manager/manager.h"
#include "vault/manager/save.h"

namespace tamberlyn::ai {

namespace {

using vault::VaultError;
using vault::VaultManager;

SecretString json_null() { return SecretString("null"); }

SecretString json_uuid_string(const Uuid& id) {
  SecretString out;
  json::Writer writer(out);
  writer.string(id.to_string());
  return out;
}

// The access check of a body that needs an unlocked vault and records activity.
std::expected<void, VaultError> check_access(VaultManager& manager) {
  return vault::check_vault_access_and_touch(manager);
}

std::expected<void, VaultError> check_device_connections(VaultManager& manager) {
  TMBL_TRY_VOID(vault::list_device_ai_connections(manager));
  return {};
}

void write_approval(json::Writer& out, vault::ConnectionApproval approval) {
  out.string(vault::connection_approval_name(approval));
}

// The page's records are only written.
constexpr json::Member<vault::AiHost> kHostMembers[] = {
    json::field<&vault::AiHost::kind>("kind", json::text),
    json::field<&vault::AiHost::location>("location", json::text)};
constexpr json::Record<vault::AiHost> kHostRecord{"struct AiHost", kHostMembers};

constexpr json::Member<vault::AiConnectionSummary> kConnectionSummaryMembers[] = {
    json::field<&vault::AiConnectionSummary::id>("id", json::uuid),
    json::field<&vault::AiConnectionSummary::client_name>("client_name", json::text),
    json::field<&vault::AiConnectionSummary::host>("host",
                                                   json::nullable(json::record<kHostRecord>)),
    json::field<&vault::AiConnectionSummary::approval>("approval",
                                                       json::custom<write_approval, nullptr>)};
constexpr json::Record<vault::AiConnectionSummary> kConnectionSummaryRecord{
    "struct AiConnectionSummary", kConnectionSummaryMembers};

constexpr json::Member<GrantView> kGrantViewMembers[] = {
    json::field<&GrantView::id>("id", json::uuid),
    json::field<&GrantView::field_id>("field_id", json::uuid),
    json::field<&GrantView::record>("record", json::text),
    json::field<&GrantView::field>("field", json::text),
    json::field<&GrantView::scope>("scope",
                                   json::custom<vault::write_operation_scope_json, nullptr>),
    json::field<&GrantView::expires_at_ms>("expires_at_ms", json::nullable(json::u64)),
    json::field<&GrantView::active>("active", json::boolean),
    json::field<&GrantView::paused>("paused", json::boolean),
    json::field<&GrantView::one_shot>("one_shot", json::boolean),
    json::field<&GrantView::auto_approved>("auto", json::boolean)};
constexpr json::Record<GrantView> kGrantViewRecord{"struct GrantView", kGrantViewMembers};

void write_connection_summary_json(json::Writer& out, const vault::AiConnectionSummary& c) {
  json::write_record(out, c, kConnectionSummaryRecord);
}

void write_grant_view_json(json::Writer& out, const GrantView& view) {
  json::write_record(out, view, kGrantViewRecord);
}

template <class T, class Write>
SecretString json_array(const std::vector<T>& items, Write write) {
  SecretString out;
  json::Writer writer(out);
  writer.begin_array();
  for (const T& item : items) write(writer, item);
  writer.end_array();
  return out;
}

}  // namespace

std::expected<SecretString, VaultError> ai_connections(VaultManager& manager) {
  TMBL_TRY_VOID(check_access(manager));
  const auto connections = TMBL_TRY(vault::list_device_ai_connections(manager));
  return json_array(connections, write_connection_summary_json);
}

std::expected<SecretString, VaultError> connect_ai(VaultManager& manager,
                                                   platform::Keychain& keychain,
                                                   std::string_view client_name,
                                                   const std::optional<Uuid>& id) {
  TMBL_TRY_VOID(check_access(manager));
  const std::uint64_t noted_epoch = manager.lock_epoch;
  if (id) {
    const auto connections = TMBL_TRY(vault::list_device_ai_connections(manager));
    const bool handmade =
        std::any_of(connections.begin(), connections.end(),
                    [&](const vault::AiConnectionSummary& c) { return c.id == *id && !c.host; });
    if (!handmade) return std::unexpected(VaultError::invalid_input(kConnectionCheckMessage));
    TMBL_TRY_VOID(approve_ai_connection(manager, keychain, *id, noted_epoch));
    return json_uuid_string(*id);
  }
  const Uuid created = TMBL_TRY(create_ai_connection(manager, keychain, client_name, std::nullopt));
  if (auto approved = approve_ai_connection(manager, keychain, created, noted_epoch); !approved) {
    (void)discard_ai_connection(manager, keychain, created);
    return std::unexpected(std::move(approved).error());
  }
  return json_uuid_string(created);
}

std::expected<void, VaultError> disconnect_ai_in_frame(VaultManager& manager, const Uuid& id) {
  TMBL_TRY_VOID(check_access(manager));
  return remove_ai_connection(manager, id);
}

std::expected<SecretString, std::string_view> disconnect_ai_after_frame(
    platform::Keychain& keychain, const Uuid& id, const ConnectionCleanup& cleanup) {
  if (cleanup.release_waiter) cleanup.release_waiter(id);
  if (cleanup.revoke_project_grants) cleanup.revoke_project_grants(id);
  const bool secret_deleted = delete_connection_secret(keychain, id).has_value();
  const bool hosts_cleared = !cleanup.remove_host_entries || cleanup.remove_host_entries(id);
  if (!secret_deleted || !hosts_cleared) return std::unexpected(kDisconnectCleanupMessage);
  return json_null();
}

std::expected<SecretString, VaultError> ai_approvals(VaultManager& manager) {
  TMBL_TRY_VOID(check_access(manager));
  const auto views = TMBL_TRY(list_grant_views(manager));
  return json_array(views, write_grant_view_json);
}

std::expected<SecretString, VaultError> revoke_ai_grant(VaultManager& manager, const Uuid& id) {
  TMBL_TRY_VOID(check_access(manager));
  if (!manager.session) return std::unexpected(VaultError(vault::VaultErrorKind::Locked));
  vault::VaultSession working = vault::clone_vault_session(*manager.session);
  vault::VaultSessionRelease release(working);
  TMBL_TRY_VOID(revoke_grant_by_id(working.document, id, *manager.wall_clock));
  TMBL_TRY_VOID(vault::save_unlocked_vault(manager, std::move(working)));
  return json_null();
}

std::expected<void, VaultError> pending_ai_approvals_in_frame(VaultManager& manager) {
  return check_device_connections(manager);
}

SecretString pending_ai_approvals_after_frame(const RelayTables* relay) {
  return list_pending_approvals(relay);
}

std::expected<void, VaultError> resolve_ai_approval_in_frame(VaultManager& manager) {
  TMBL_TRY_VOID(check_access(manager));
  return check_device_connections(manager);
}

std::expected<SecretString, std::string_view> resolve_ai_approval_after_frame(
    const RelayTables* relay, const Uuid& id, bool approve,
    std::optional<std::uint64_t> duration_ms, std::optional<bool> once) {
  auto resolved = resolve_approval_request(relay, id, approve, duration_ms, once.value_or(false));
  if (!resolved) return std::unexpected(resolved.error());
  SecretString out;
  json::Writer writer(out);
  writer.begin_object();
  writer.key("call_waiting");
  writer.boolean(resolved->call_waiting);
  writer.end_object();
  return out;
}

std::expected<void, VaultError> ai_connection_requests_in_frame(VaultManager& manager) {
  TMBL_TRY_VOID(check_access(manager));
  return check_device_connections(manager);
}

SecretString ai_connection_requests_after_frame(const RelayTables* relay) {
  std::vector<ConnectionRequest> entries;
  if (relay != nullptr) {
    std::optional<std::uint64_t> epoch;
    if (auto lease = relay->vault.lock()) epoch = (**lease).lock_epoch;
    auto listed = relay::connection_requests_newest_first(relay->connection_requests, epoch);
    if (listed) entries = std::move(*listed);
  }
  return json_array(entries, write_connection_request_json);
}

std::expected<void, VaultError> tool_run_logs_in_frame(VaultManager& manager) {
  TMBL_TRY_VOID(check_access(manager));
  return check_device_connections(manager);
}

SecretString tool_run_logs_after_frame(const RelayTables* relay) {
  std::vector<ToolRunLog> entries;
  if (relay != nullptr) {
    if (auto listed = relay::tool_run_logs_newest_first(relay->run_logs)) {
      entries = std::move(*listed);
    }
  }
  return json_array(entries, write_tool_run_log_json);
}

}  // namespace tamberlyn::ai
