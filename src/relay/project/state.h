// The rules every project grant and path is held to: the deny list of secret file names, the
// refusal of symbolic links on a path, the check that a grant's connection still belongs to this
// device and vault, and the sweep that drops stale grants and collects (or, after a day, kills)
// project commands. Also the project result form of a command's ToolResult.
//
// The sweep and the staleness check run under the vault mutex and then the project state's lock,
// both held by the caller. The other functions are pure or touch only the file system.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "ai/access/ai_access.h"
#include "ai/views.h"
#include "common/json.h"
#include "common/time.h"
#include "common/uuid.h"
#include "relay/tool/project_runs.h"
#include "vault/manager/manager.h"
#include "vault/model/error.h"

namespace tamberlyn::relay::project {

inline constexpr std::size_t kProjectLogLimit = 8'192;
inline constexpr std::chrono::seconds kProjectCommandLimit{86'400};

inline constexpr std::string_view kCouldNotInspectPath = "Could not inspect this path";
inline constexpr std::string_view kLinkedPathRefusal =
    "Symbolic links and reparse points are not allowed";

// A file or folder name that may hold credentials (compared with ASCII letters in lower case):
// tool folders such as .git and .ssh, key files, .env and its variants, vault files, and the
// .pem, .key, .p12 and .pfx extensions. The empty name is not secret.
[[nodiscard]] bool is_secret_file_name(std::string_view name) noexcept;

// A character below U+0020 or from U+007F to U+009F, in valid UTF-8 text.
[[nodiscard]] bool has_control_character(std::string_view text) noexcept;

// `path` (`root` or below it) and each of its ancestors, read without following a link: below
// `root` a symbolic link anywhere refuses, an entry that does not exist yet is passed over; the
// root and the folders above it may hold links only where no one else could have placed or
// changed them (fs::resolve_trusted_links: a home folder reached through /home -> /var/home).
// None: passes.
[[nodiscard]] std::optional<std::string_view> reject_linked_path(const std::filesystem::path& root,
                                                                 const std::filesystem::path& path);

// The device identity the vault's AI records are bound to, when the connection is one of them
// (whatever its approval); else InvalidInput "AI 연결을 확인하세요". Fails while locked.
[[nodiscard]] std::expected<vault::AiAccessIdentity, vault::VaultError> require_ai_connection(
    vault::VaultManager& manager, const Uuid& connection_id);

// Made in another vault session, or its connection no longer resolves.
[[nodiscard]] bool is_project_grant_stale(std::uint64_t lock_epoch, vault::VaultManager& manager,
                                          const tool::ProjectGrant& grant);

// A log past 8,192 bytes cut at the last UTF-8 character boundary at or below it, and marked
// truncated.
void cap_project_log(broker::ToolResult& result);

// The ToolResult as a JSON object (keys in ascending order; withheld_reason only when set).
[[nodiscard]] json::Value project_result_value(const broker::ToolResult& result);

// {"tool_result": the capped result's project form}: what a finished command's record holds.
[[nodiscard]] json::Value finished_command_value(broker::ToolResult result);

// With the vault mutex and the project state's lock held: removes the stale grants with their
// requests (commands terminated), then collects every command that ended and kills, as timed
// out, every one started `kProjectCommandLimit` or more ago. Errors count as stale grants and
// commands still running.
void sweep_project_runs(tool::ProjectState& state, vault::VaultManager& manager,
                        const MonotonicClock& clock = system_monotonic_clock());

}  // namespace tamberlyn::relay::project
