#include "relay/project/state.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "ai/access/ai_grants.h"
#include "ai/tables/connections.h"
#include "common/fs.h"

namespace tamberlyn::relay::project {

namespace {

constexpr std::array<std::string_view, 24> kSecretNames = {
    ".git",        ".ssh",     ".aws",     ".grok",    ".azure",           ".gnupg",
    ".codex",      ".npmrc",   ".netrc",   ".config",  ".claude",          ".agents",
    ".gemini",     ".pypirc",  ".docker",  ".pgpass",  ".git-credentials", "id_rsa",
    "id_ed25519",  "id_ecdsa", "id_dsa",   "auth.json", "credentials.json", "credentials"};

constexpr std::array<std::string_view, 6> kSecretSuffixes = {".tmbl", ".tambl", ".pem",
                                                             ".key",  ".p12",   ".pfx"};

char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Continuation bytes of UTF-8 are 10xxxxxx.
bool is_continuation(char c) noexcept { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

bool is_secret_file_name(std::string_view name) noexcept {
  if (name.empty()) return false;
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), ascii_lower);
  if (std::find(kSecretNames.begin(), kSecretNames.end(), lower) != kSecretNames.end()) {
    return true;
  }
  if (lower.size() >= 4 && lower.starts_with(".env")) return true;
  return std::any_of(kSecretSuffixes.begin(), kSecretSuffixes.end(),
                     [&](std::string_view suffix) { return lower.ends_with(suffix); });
}

bool has_control_character(std::string_view text) noexcept {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // U+0080..U+009F are C2 80..C2 9F.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      return true;
    }
  }
  return false;
}

std::optional<std::string_view> reject_linked_path(const std::filesystem::path& root,
                                                   const std::filesystem::path& path) {
  std::filesystem::path top = root.lexically_normal();
  // A trailing separator leaves an empty last name.
  if (!top.has_filename() && top.has_relative_path()) top = top.parent_path();
  std::filesystem::path current = path.lexically_normal();
  // A path that is not below the root has every component checked as if it were.
  while (current != top) {
    auto st = fs::stat_path(current, fs::Follow::No);
    if (!st) {
      if (!st.error().is_not_found() && st.error().err != ENOTDIR) return kCouldNotInspectPath;
    } else if (S_ISLNK(st->st_mode)) {
      return kLinkedPathRefusal;
    }
    if (!current.has_relative_path()) return std::nullopt;
    std::filesystem::path parent = current.parent_path();
    if (parent == current || parent.empty()) return std::nullopt;
    current = std::move(parent);
  }
  if (!fs::resolve_trusted_links(top)) return kLinkedPathRefusal;
  return std::nullopt;
}

std::expected<vault::AiAccessIdentity, vault::VaultError> require_ai_connection(
    vault::VaultManager& manager, const Uuid& connection_id) {
  auto identity = vault::require_ai_access_identity(manager);
  if (!identity) return std::unexpected(std::move(identity).error());
  if (!manager.session ||
      !find_bound_ai_connection(manager.session->document.ai.connections, connection_id,
                                identity->device_id, identity->vault_id)) {
    return std::unexpected(vault::VaultError::invalid_input(vault::kUnknownConnectionRefusal));
  }
  return identity;
}

bool is_project_grant_stale(std::uint64_t lock_epoch, vault::VaultManager& manager,
                            const tool::ProjectGrant& grant) {
  if (grant.lock_epoch != lock_epoch) return true;
  return !require_ai_connection(manager, grant.connection_id).has_value();
}

void cap_project_log(broker::ToolResult& result) {
  if (result.log.size() <= kProjectLogLimit) return;
  std::size_t end = kProjectLogLimit;
  while (end > 0 && is_continuation(result.log[end])) --end;
  result.log.resize(end);
  result.truncated = true;
}

json::Value project_result_value(const broker::ToolResult& result) {
  json::Value out = json::Value::object();
  out["duration_ms"] = result.duration_ms;
  if (result.exit_code) {
    out["exit_code"] = static_cast<std::int64_t>(*result.exit_code);
  } else {
    out["exit_code"] = nullptr;
  }
  out["log"] = json::Value(result.log);
  out["log_bytes"] = result.log_bytes;
  out["log_withheld"] = result.log_withheld;
  out["running"] = result.running;
  out["timed_out"] = result.timed_out;
  out["truncated"] = result.truncated;
  out["value_in_output"] = result.value_in_output;
  if (result.withheld_reason) out["withheld_reason"] = json::Value(*result.withheld_reason);
  return out;
}

json::Value finished_command_value(broker::ToolResult result) {
  cap_project_log(result);
  json::Value out = json::Value::object();
  out["tool_result"] = project_result_value(result);
  return out;
}

void sweep_project_runs(tool::ProjectState& state, vault::VaultManager& manager,
                        const MonotonicClock& clock) {
  const std::uint64_t epoch = manager.lock_epoch;
  std::vector<Uuid> stale;
  for (const tool::ProjectGrant& grant : state.grants) {
    if (is_project_grant_stale(epoch, manager, grant)) stale.push_back(grant.id);
  }
  for (const Uuid& id : stale) {
    tool::remove_project_grants(state.grants, id, std::nullopt);
  }
  if (!stale.empty()) tool::stop_runs_of_removed_projects(state.history, state.grants);

  const MonoTime now = clock.now();
  for (auto& [request_id, record] : state.history) {
    if (!record.running_tool) continue;
    std::optional<broker::ToolResult> ended;
    if (now - record.running_tool->started() >= kProjectCommandLimit) {
      tool::RunningTool run = std::move(*record.running_tool);
      record.running_tool.reset();
      ended = tool::terminate_tool_run(std::move(run), tool::RunStop::TimedOut).result;
    } else if (auto polled = tool::poll_tool_run(*record.running_tool)) {
      ended = std::move(polled->result);
    }
    if (!ended) continue;
    record.running_tool.reset();
    record.result = finished_command_value(std::move(*ended));
  }
}

}  // namespace tamberlyn::relay::project
