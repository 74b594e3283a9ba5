#include "ai_hosts/claude_desktop.h"

#include <system_error>
#include <utility>

#include "ai_bridge/embedded.h"
#include "ai_hosts/host_json.h"
#include "ai_skill/skill.h"
#include "common/result.h"

namespace tamberlyn::ai_hosts {

namespace {

using vault::VaultError;

constexpr std::string_view kMessage = kClaudeDesktopConfigMessage;

std::unexpected<VaultError> fail() { return std::unexpected(host_error(kMessage)); }

const json::Value* server_entry(const json::Value& config, std::string_view name) {
  const json::Value* servers = json_member(config, kServersMember);
  return servers != nullptr ? json_member(*servers, name) : nullptr;
}

}  // namespace

std::expected<json::Value, VaultError> claude_desktop_server_entry(
    const std::filesystem::path& bridge, const Uuid& connection_id) {
  const std::string command = TMBL_TRY(path_text(bridge, kMessage));
  json::Value entry(json::Object{});
  entry["command"] = json_text(command);
  entry["args"] = bridge_arguments(connection_id);
  return entry;
}

std::expected<void, VaultError> write_claude_desktop_config(const std::filesystem::path& path,
                                                            const HostFileBytes& as_read,
                                                            const json::Value& config,
                                                            std::string_view name,
                                                            const json::Value* entry,
                                                            const HostOptions& options) {
  if (!config.is_object()) return fail();
  json::Value changed = config;
  json::Value& servers = changed[SecretString(kServersMember)];
  if (servers.is_null()) servers = json::Value(json::Object{});
  if (!servers.is_object()) return fail();
  auto& entries = servers.get_ref<json::Object&>();
  if (entry != nullptr) {
    entries[SecretString(name)] = *entry;
  } else {
    entries.erase(SecretString(name));
  }
  TMBL_TRY_VOID(backup_host_config(path, as_read.bytes.span(), kMessage));
  const SecretString text = write_pretty_json(changed);
  json::dispose(changed);
  return replace_host_config(path, as_bytes(std::string_view(text.data(), text.size())), as_read,
                             0600, kMessage, options);
}

std::optional<std::filesystem::path> claude_desktop_config_folder() {
  if (auto xdg = environment_value("XDG_CONFIG_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
    return std::filesystem::path(*xdg) / "Claude";
  }
  const auto home = home_folder();
  if (!home) return std::nullopt;
  return *home / ".config" / "Claude";
}

std::expected<std::filesystem::path, VaultError> claude_desktop_config_path() {
  const auto folder = claude_desktop_config_folder();
  if (!folder) return fail();
  std::error_code ec;
  if (!std::filesystem::is_directory(*folder, ec) || ec) {
    return std::unexpected(host_error(kClaudeDesktopFolderMessage));
  }
  return *folder / kClaudeDesktopConfigFile;
}

std::expected<void, VaultError> register_claude_desktop(const Uuid& connection_id,
                                                        const HostOptions& options) {
  TMBL_TRY_VOID(ai_skill::install_tmbl_skill("claude_desktop"));
  const std::filesystem::path path = TMBL_TRY(claude_desktop_config_path());
  const std::filesystem::path bridge = TMBL_TRY(ai_bridge_install::install_ai_bridge());
  const json::Value expected = TMBL_TRY(claude_desktop_server_entry(bridge, connection_id));
  auto current = TMBL_TRY(read_host_json_config(path, kMessage));
  const std::string name =
      TMBL_TRY(choose_server_entry_name(current.value, expected, connection_id, kMessage));
  if (const json::Value* entry = server_entry(current.value, name);
      entry != nullptr && json_equal(*entry, expected)) {
    return {};
  }
  TMBL_TRY_VOID(
      write_claude_desktop_config(path, current.file, current.value, name, &expected, options));
  current.file.bytes.clear();
  auto after = TMBL_TRY(read_host_json_config(path, kMessage));
  const json::Value* entry = server_entry(after.value, name);
  if (entry == nullptr || !json_equal(*entry, expected)) return fail();
  return {};
}

std::expected<void, VaultError> remove_claude_desktop_registration(const Uuid& connection_id,
                                                                   const HostOptions& options) {
  auto path = claude_desktop_config_path();
  if (!path) return {};
  const std::filesystem::path bridge = TMBL_TRY(bridge_executable_path());
  const json::Value expected = TMBL_TRY(claude_desktop_server_entry(bridge, connection_id));
  auto current = TMBL_TRY(read_host_json_config(*path, kMessage));
  current.file.bytes.clear();
  const std::vector<std::string> names =
      TMBL_TRY(find_own_registrations(current.value, expected, connection_id, kMessage));
  for (const std::string& name : names) {
    auto before = TMBL_TRY(read_host_json_config(*path, kMessage));
    const json::Value* entry = server_entry(before.value, name);
    if (entry == nullptr || !json_equal(*entry, expected)) return fail();
    TMBL_TRY_VOID(
        write_claude_desktop_config(*path, before.file, before.value, name, nullptr, options));
  }
  return {};
}

}  // namespace tamberlyn::ai_hosts
