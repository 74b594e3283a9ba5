#include "ai_hosts/hosts.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "ai/access/ai_access.h"
#include "ai/host_rows.h"
#include "ai/manager/connections.h"
#include "ai_hosts/claude_code.h"
#include "ai_hosts/claude_desktop.h"
#include "ai_hosts/codex.h"
#include "ai_hosts/host_json.h"
#include "ai_hosts/messages.h"
#include "common/json.h"
#include "common/json_members.h"
#include "common/record_codec.h"
#include "common/result.h"
#include "vault/manager/manager.h"
#include "vault/manager/save.h"
#include "vault/model/audit_log.h"

namespace tamberlyn::ai_hosts {

namespace {

using vault::AiConnectionSummary;
using vault::VaultError;

using failure::fail;

bool is_wsl(std::string_view location) { return location.starts_with(kWslPrefix); }

bool same_host(const std::optional<vault::AiHost>& host, std::string_view kind,
               std::string_view location) {
  return host && host->kind == kind && host->location == location;
}

const AiConnectionSummary* first_with_host(const std::vector<AiConnectionSummary>& connections,
                                           std::string_view kind, std::string_view location) {
  for (const AiConnectionSummary& c : connections) {
    if (same_host(c.host, kind, location)) return &c;
  }
  return nullptr;
}

std::optional<Uuid> id_of(const AiConnectionSummary* c) {
  return c != nullptr ? std::optional<Uuid>(c->id) : std::nullopt;
}

SecretString uuid_list_json(const std::vector<Uuid>& ids) {
  SecretString out;
  json::Writer w(out);
  w.begin_array();
  for (const Uuid& id : ids) w.string(id.to_string());
  w.end_array();
  return out;
}

std::expected<void, VaultError> remove_codex_entries(const Uuid& connection_id,
                                                     const HostOptions& options) {
  if (find_codex_cli()) return remove_codex_registration(connection_id, options);
  const std::filesystem::path config = TMBL_TRY(codex_config_path());
  const std::filesystem::path bridge = TMBL_TRY(bridge_executable_path());
  return edit_codex_config(config, bridge, connection_id, CodexChange::Remove, options);
}

bool claude_code_installed() { return find_claude_cli().has_value(); }

bool codex_installed() { return find_codex_cli().has_value(); }

bool claude_desktop_installed() {
  const auto folder = claude_desktop_config_folder();
  std::error_code ec;
  return folder && std::filesystem::is_directory(*folder, ec) && !ec;
}

using HostStep = std::expected<void, VaultError> (*)(const Uuid& connection_id,
                                                     const HostOptions& options);

// What this machine does with a host kind of ai::kHostRows: a null step is one the kind
// does not have here. A kind without an adapter has none of them.
struct HostAdapter {
  std::string_view kind;
  bool (*find)() = nullptr;  // whether its application is found here
  HostStep register_bridge = nullptr;
  std::string_view registered_note = {};
  HostStep remove = nullptr;
};

constexpr HostAdapter kHostAdapters[] = {
    // kind, find, register, note, remove
    {"claude_code", claude_code_installed, register_claude_code, kClaudeCodeNote,
     remove_claude_code_registration},
    {"codex", codex_installed, register_codex, kCodexNote, remove_codex_entries},
    {"claude_desktop", claude_desktop_installed, register_claude_desktop, kClaudeDesktopNote,
     remove_claude_desktop_registration},
    {"chatgpt", nullptr, nullptr, "", remove_codex_entries},
};

constexpr bool adapters_have_rows() {
  for (const HostAdapter& adapter : kHostAdapters) {
    if (ai::find_host_row(adapter.kind) == nullptr) return false;
  }
  return true;
}
static_assert(adapters_have_rows(), "every host adapter needs its row in ai::kHostRows");

const HostAdapter* find_host_adapter(std::string_view kind) noexcept {
  for (const HostAdapter& adapter : kHostAdapters) {
    if (adapter.kind == kind) return &adapter;
  }
  return nullptr;
}

}  // namespace

std::string_view host_kind_label(std::string_view kind) noexcept {
  const ai::HostRow* row = ai::find_host_row(kind);
  return row != nullptr ? row->label : "AI";
}

bool is_connectable_host_kind(std::string_view kind) noexcept {
  const ai::HostRow* row = ai::find_host_row(kind);
  return row != nullptr && row->connectable;
}

bool is_valid_host_location(std::string_view location) noexcept {
  if (location == kLocalLocation) return true;
  return is_wsl(location) && is_valid_distro_name(location.substr(kWslPrefix.size()));
}

std::string host_client_name(std::string_view kind, std::string_view location) {
  std::string name(host_kind_label(kind));
  name += " (";
  if (is_wsl(location)) {
    name += "WSL: ";
    name += location.substr(kWslPrefix.size());
  } else {
    name += kLocalPlace;
  }
  name += ")";
  return name;
}

bool host_installed(std::string_view kind) {
  const HostAdapter* adapter = find_host_adapter(kind);
  return adapter != nullptr && adapter->find != nullptr && adapter->find();
}

std::expected<HostConnectStart, VaultError> host_connect_in_frame(vault::VaultManager& manager,
                                                                  platform::Keychain& keychain,
                                                                  std::string_view kind,
                                                                  std::string_view location) {
  if (!is_connectable_host_kind(kind)) return fail(kUnknownHostKindMessage);
  if (!is_valid_host_location(location)) return fail(kBadHostLocationMessage);
  TMBL_TRY_VOID(vault::check_vault_access_and_touch(manager));
  const auto connections = TMBL_TRY(vault::list_device_ai_connections(manager));
  const AiConnectionSummary* reuse = nullptr;
  for (const AiConnectionSummary& c : connections) {
    if (!same_host(c.host, kind, location)) continue;
    if (c.approval == vault::ConnectionApproval::Approved) {
      reuse = &c;
      break;
    }
    if (reuse == nullptr) reuse = &c;
  }
  HostConnectStart start;
  if (reuse != nullptr) {
    start.connection_id = reuse->id;
  } else {
    start.connection_id = TMBL_TRY(ai::create_ai_connection(
        manager, keychain, host_client_name(kind, location),
        vault::AiHost{std::string(kind), std::string(location)}));
    start.created = true;
  }
  start.lock_epoch = manager.lock_epoch;
  return start;
}

std::expected<std::string_view, VaultError> register_host(std::string_view kind,
                                                          std::string_view location,
                                                          const Uuid& connection_id,
                                                          const HostOptions& options) {
  if (is_wsl(location)) return fail(kWslMessage);
  const HostAdapter* adapter = find_host_adapter(kind);
  if (adapter == nullptr || adapter->register_bridge == nullptr) {
    return fail(kUnknownHostKindMessage);
  }
  TMBL_TRY_VOID(adapter->register_bridge(connection_id, options));
  return adapter->registered_note;
}

SecretString host_connect_answer(const Uuid& connection_id, std::string_view note) {
  SecretString out;
  json::Writer w(out);
  w.begin_object();
  json::write_json_uuid_field(w, "connection_id", connection_id);
  json::write_json_string_field(w, "note", note);
  w.end_object();
  return out;
}

std::expected<bool, VaultError> take_back_host_connection_in_frame(vault::VaultManager& manager,
                                                                  const Uuid& connection_id,
                                                                  std::uint64_t lock_epoch) {
  if (manager.lock_epoch != lock_epoch) return false;
  const auto connections = TMBL_TRY(vault::list_device_ai_connections(manager));
  const auto it = std::find_if(connections.begin(), connections.end(),
                               [&](const AiConnectionSummary& c) { return c.id == connection_id; });
  // Approved meanwhile (by another connect of the same host): it is in use now, and stays.
  if (it == connections.end() || it->approval == vault::ConnectionApproval::Approved) return false;
  TMBL_TRY_VOID(ai::remove_ai_connection(manager, connection_id));
  return true;
}

std::expected<std::vector<AiConnectionSummary>, VaultError> host_disconnect_in_frame(
    vault::VaultManager& manager, const Uuid& connection_id) {
  TMBL_TRY_VOID(vault::check_vault_access_and_touch(manager));
  const vault::AiAccessIdentity identity = TMBL_TRY(vault::require_ai_access_identity(manager));
  const auto mine = TMBL_TRY(vault::list_device_ai_connections(manager));
  const auto found = std::find_if(mine.begin(), mine.end(), [&](const AiConnectionSummary& c) {
    return c.id == connection_id;
  });
  if (found == mine.end()) return fail(kUnknownHostConnectionMessage);
  if (!manager.session) return std::unexpected(VaultError(vault::VaultErrorKind::Locked));

  std::vector<AiConnectionSummary> selected = ai::select_host_connections(
      manager.session->document.ai.connections, identity, connection_id, found->host);
  vault::VaultSession working = vault::clone_vault_session(*manager.session);
  vault::VaultSessionRelease release(working);
  for (const AiConnectionSummary& c : selected) {
    std::erase_if(working.document.ai.connections,
                  [&](const vault::AiConnection& other) { return other.id == c.id; });
    TMBL_TRY_VOID(vault::append_audit_event(working.document, vault::AuditActorKind::User,
                                            vault::AuditAction::Update, c.id.to_string(),
                                            ai::kAuditDisconnect, *manager.wall_clock));
  }
  TMBL_TRY_VOID(vault::save_unlocked_vault(manager, std::move(working)));
  return selected;
}

std::expected<void, VaultError> remove_host_registrations(platform::Keychain& keychain,
                                                          const std::optional<vault::AiHost>& host,
                                                          const Uuid& connection_id,
                                                          const HostOptions& options) {
  auto secret = ai::delete_connection_secret(keychain, connection_id);
  std::expected<void, VaultError> entries;
  if (!host) {
    entries = remove_connection_host_entries(connection_id, options);
  } else if (is_wsl(host->location)) {
    // Nothing of a WSL distribution is reachable from here.
  } else if (const HostAdapter* adapter = find_host_adapter(host->kind);
             adapter != nullptr && adapter->remove != nullptr) {
    entries = adapter->remove(connection_id, options);
  }
  if (!secret) return secret;
  return entries;
}

std::expected<void, VaultError> remove_connection_host_entries(const Uuid& connection_id,
                                                               const HostOptions& options) {
  auto claude = remove_claude_code_registration(connection_id, options);
  auto codex = remove_codex_registration(connection_id, options);
  if (!claude) return claude;
  return codex;
}

std::vector<DiscoveryRow> discovery_rows(const std::vector<AiConnectionSummary>& connections,
                                         bool (*installed)(std::string_view kind)) {
  const std::string local(kLocalLocation);
  std::vector<DiscoveryRow> rows;
  for (const ai::HostRow& row : ai::kHostRows) {
    if (!row.discovered) continue;
    const AiConnectionSummary* serving = first_with_host(connections, row.kind, local);
    if (serving == nullptr && !row.discovery_fallback.empty()) {
      serving = first_with_host(connections, row.discovery_fallback, local);
    }
    rows.push_back(DiscoveryRow{std::string(row.kind), std::string(row.page_name), local,
                                installed(row.kind), id_of(serving)});
  }
  for (const AiConnectionSummary& c : connections) {
    if (!c.host || c.host->kind == "chatgpt_tunnel") continue;
    const bool listed = std::any_of(rows.begin(), rows.end(), [&](const DiscoveryRow& row) {
      return row.kind == c.host->kind && row.location == c.host->location;
    });
    if (listed) continue;
    rows.push_back(DiscoveryRow{c.host->kind, std::string(host_kind_label(c.host->kind)),
                                c.host->location, false, c.id});
  }
  return rows;
}

// Only written, for the page.
constexpr json::Member<DiscoveryRow> kDiscoveryRowMembers[] = {
    json::field<&DiscoveryRow::kind>("kind", json::text),
    json::field<&DiscoveryRow::name>("name", json::text),
    json::field<&DiscoveryRow::location>("location", json::text),
    json::field<&DiscoveryRow::installed>("installed", json::boolean),
    json::field<&DiscoveryRow::connection_id>("connection_id", json::nullable(json::uuid))};
constexpr json::Record<DiscoveryRow> kDiscoveryRowRecord{"struct DiscoveryRow",
                                                         kDiscoveryRowMembers};

SecretString discovery_rows_json(const std::vector<DiscoveryRow>& rows) {
  SecretString out;
  json::Writer w(out);
  w.begin_array();
  for (const DiscoveryRow& row : rows) json::write_record(w, row, kDiscoveryRowRecord);
  w.end_array();
  return out;
}

std::expected<void, VaultError> claude_registrations_in_frame(vault::VaultManager& manager,
                                                              const std::optional<Uuid>& id) {
  const auto connections = TMBL_TRY(vault::list_device_ai_connections(manager));
  if (id && std::any_of(connections.begin(), connections.end(),
                        [&](const AiConnectionSummary& c) { return c.id == *id; })) {
    return fail(kCurrentVaultConnectionMessage);
  }
  return {};
}

std::expected<SecretString, VaultError> claude_registrations_after_frame(
    std::string_view location, const std::optional<Uuid>& id, bool dry_run,
    const HostOptions& options) {
  if (is_wsl(location) && is_valid_distro_name(location.substr(kWslPrefix.size()))) {
    return fail(kWslMessage);
  }
  if (location != kLocalLocation) return fail(kClaudeCodeConfigMessage);
  const std::filesystem::path config = TMBL_TRY(claude_code_config_path());
  auto current = TMBL_TRY(read_host_json_config(config, kClaudeCodeConfigMessage));
  current.file.bytes.clear();
  const std::filesystem::path bridge = TMBL_TRY(bridge_executable_path());
  const std::vector<Uuid> listed = list_claude_code_registrations(current.value, bridge);
  if (!id) return uuid_list_json(listed);
  if (std::find(listed.begin(), listed.end(), *id) == listed.end()) {
    return fail(kClaudeCodeConfigMessage);
  }
  if (!dry_run) TMBL_TRY_VOID(remove_claude_code_registration(*id, options));
  return uuid_list_json(listed);
}

}  // namespace tamberlyn::ai_hosts
