#include "ai_hosts/claude_code.h"

#include <system_error>
#include <utility>

#include "ai_bridge/embedded.h"
#include "ai_hosts/host_json.h"
#include "ai_skill/skill.h"
#include "common/result.h"

namespace tamberlyn::ai_hosts {

namespace {

using vault::VaultError;

constexpr std::string_view kMessage = kClaudeCodeConfigMessage;

std::unexpected<VaultError> fail() { return std::unexpected(host_error(kMessage)); }

const json::Value* server_entry(const json::Value& config, std::string_view name) {
  const json::Value* servers = json_member(config, kServersMember);
  return servers != nullptr ? json_member(*servers, name) : nullptr;
}

// Every top-level member of `before` is still in `after`, and every entry of `before`'s
// mcpServers other than `changed` is still there with an equal value.
bool others_kept(const json::Value& before, const json::Value& after, std::string_view changed) {
  for (const auto& [key, member] : before.get_ref<const json::Object&>()) {
    if (json_member(after, std::string_view(key.data(), key.size())) == nullptr) return false;
  }
  const json::Value* servers = json_member(before, kServersMember);
  if (servers == nullptr) return true;
  for (const auto& [key, entry] : servers->get_ref<const json::Object&>()) {
    const std::string_view name(key.data(), key.size());
    if (name == changed) continue;
    const json::Value* now = server_entry(after, name);
    if (now == nullptr || !json_equal(*now, entry)) return false;
  }
  return true;
}

// Steps from the first read of the file on; every failure is kMessage.
std::expected<void, VaultError> add_entry(const std::filesystem::path& config,
                                          const std::filesystem::path& claude,
                                          const std::string& bridge_text,
                                          const json::Value& expected, const Uuid& id,
                                          const HostOptions& options) {
  auto first = TMBL_TRY(read_host_json_config(config, kMessage));
  const std::string name = TMBL_TRY(choose_server_entry_name(first.value, expected, id, kMessage));
  if (const json::Value* entry = server_entry(first.value, name);
      entry != nullptr && json_equal(*entry, expected)) {
    return {};
  }
  TMBL_TRY_VOID(backup_host_config(config, first.file.bytes.span(), kMessage));
  before_unchanged_check(options);
  auto second = TMBL_TRY(read_host_json_config(config, kMessage));
  if (!second.file.same_as(first.file)) return fail();
  first.file.bytes.clear();

  const HostCommand add{claude,
                        {"mcp", "add", "--scope", "user", "--transport", "stdio", name, "--",
                         bridge_text, "mcp", "--connection", id.to_string()},
                        {}};
  TMBL_TRY_VOID(run_host_cli(add, config, kMessage, options));

  auto after = TMBL_TRY(read_host_json_config(config, kMessage));
  const json::Value* entry = server_entry(after.value, name);
  if (entry == nullptr || !json_equal(*entry, expected)) return fail();
  if (!others_kept(second.value, after.value, name)) return fail();
  return {};
}

}  // namespace

std::expected<json::Value, VaultError> claude_code_server_entry(const std::filesystem::path& bridge,
                                                                const Uuid& connection_id) {
  const std::string command = TMBL_TRY(path_text(bridge, kMessage));
  json::Value entry(json::Object{});
  entry["type"] = json_text("stdio");
  entry["command"] = json_text(command);
  entry["args"] = bridge_arguments(connection_id);
  entry["env"] = json::Value(json::Object{});
  return entry;
}

std::vector<Uuid> list_claude_code_registrations(const json::Value& config,
                                                 const std::filesystem::path& bridge) {
  std::vector<Uuid> out;
  const json::Value* servers = json_member(config, kServersMember);
  if (servers == nullptr || !servers->is_object()) return out;
  for (const auto& [key, entry] : servers->get_ref<const json::Object&>()) {
    const json::Value* args = json_member(entry, "args");
    if (args == nullptr || !args->is_array() || args->size() < 3 || !(*args)[2].is_string()) {
      continue;
    }
    const auto& third = (*args)[2].get_ref<const SecretString&>();
    const std::optional<Uuid> id = Uuid::parse(std::string_view(third.data(), third.size()));
    if (!id || !is_own_server_entry(std::string_view(key.data(), key.size()), *id)) continue;
    auto expected = claude_code_server_entry(bridge, *id);
    if (expected && json_equal(entry, *expected)) out.push_back(*id);
  }
  return out;
}

std::expected<std::filesystem::path, VaultError> claude_code_config_path() {
  std::filesystem::path base;
  if (auto dir = environment_value("CLAUDE_CONFIG_DIR")) {
    base = *dir;
  } else {
    const auto home = home_folder();
    if (!home) return fail();
    base = *home;
  }
  if (base.empty() || base.native().front() != '/') return fail();
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::canonical(base, ec);
  if (ec || !std::filesystem::is_directory(folder, ec) || ec) return fail();
  return folder / ".claude.json";
}

std::expected<std::filesystem::path, VaultError> find_claude_cli() {
  const auto home = home_folder();
  if (!home) return fail();
  std::vector<std::filesystem::path> candidates{*home / ".local" / "bin" / "claude"};
  for (const auto& folder : search_path_folders()) candidates.push_back(folder / "claude");
  for (const auto& candidate : candidates) {
    if (auto found = canonical_regular_file(candidate)) return *found;
  }
  return std::unexpected(host_error(kClaudeCliMissingMessage));
}

std::expected<void, VaultError> register_claude_code(const Uuid& connection_id,
                                                     const HostOptions& options) {
  TMBL_TRY_VOID(ai_skill::install_tmbl_skill("claude_code"));
  const std::filesystem::path config = TMBL_TRY(claude_code_config_path());
  const std::filesystem::path claude = TMBL_TRY(find_claude_cli());
  const std::filesystem::path bridge = TMBL_TRY(ai_bridge_install::install_ai_bridge());
  const json::Value expected = TMBL_TRY(claude_code_server_entry(bridge, connection_id));
  auto added = add_entry(config, claude, bridge.native(), expected, connection_id, options);
  if (!added) {
    // Whatever the tool may have written before the failure goes again.
    (void)remove_claude_code_registration(connection_id, options);
    return added;
  }
  return {};
}

std::expected<void, VaultError> remove_claude_code_registration(const Uuid& connection_id,
                                                                const HostOptions& options) {
  const std::filesystem::path config = TMBL_TRY(claude_code_config_path());
  const std::filesystem::path bridge = TMBL_TRY(bridge_executable_path());
  auto current = TMBL_TRY(read_host_json_config(config, kMessage));
  current.file.bytes.clear();
  const json::Value expected = TMBL_TRY(claude_code_server_entry(bridge, connection_id));
  const std::vector<std::string> names =
      TMBL_TRY(find_own_registrations(current.value, expected, connection_id, kMessage));

  for (const std::string& name : names) {
    auto before = TMBL_TRY(read_host_json_config(config, kMessage));
    const json::Value* entry = server_entry(before.value, name);
    if (entry == nullptr || !json_equal(*entry, expected)) return fail();
    const std::filesystem::path claude = TMBL_TRY(find_claude_cli());
    TMBL_TRY_VOID(backup_host_config(config, before.file.bytes.span(), kMessage));
    before_unchanged_check(options);
    auto again = TMBL_TRY(read_host_json_config(config, kMessage));
    if (!again.file.same_as(before.file)) return fail();

    const HostCommand remove{claude, {"mcp", "remove", "--scope", "user", name}, {}};
    TMBL_TRY_VOID(run_host_cli(remove, config, kMessage, options));

    auto after = TMBL_TRY(read_host_json_config(config, kMessage));
    if (server_entry(after.value, name) != nullptr) return fail();
    if (!others_kept(before.value, after.value, name)) return fail();
  }
  return {};
}

}  // namespace tamberlyn::ai_hosts
