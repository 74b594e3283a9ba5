// The `tmbl` skill file that each assistant host gets beside the bridge: one fixed Markdown text
// in `skills/tmbl/SKILL.md` under the host's skill root, written without following a symbolic
// link on its path that someone else could have placed or changed (a home reached through a
// link of the system's is fine), nor one at SKILL.md itself. A different file found there is kept
// beside it first, and the skill folder of the old name `tamberlyn` is moved aside so that no host
// loads it any more.
//
// Roots: as the kind's row in ai/host_rows.h says ("claude_code" under $CLAUDE_CONFIG_DIR when set,
// else ~/.claude; "claude_desktop" under ~/.claude); every other kind under ~/.agents.
//
// Thread-safe: the installer takes no application lock; the refresh runs one at a time.
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "ai_skill/messages.h"
#include "vault/model/ai.h"
#include "vault/model/error.h"

namespace tamberlyn::ai_skill {

inline constexpr std::string_view kSkillRefreshDeferredLine =
    "Tamberlyn skill update deferred; retry AI connection setup.\n";
inline constexpr std::string_view kSkillFileName = "SKILL.md";
inline constexpr std::string_view kLegacySkillFolder = "tamberlyn";
inline constexpr std::string_view kSkillBackupFolder = ".tamberlyn-skill-backups";

// The skill's text, the same for every host.
[[nodiscard]] std::string_view tmbl_skill_text() noexcept;

// The root that holds `skills/tmbl` for the host kind. Fails without a home folder, and when
// $CLAUDE_CONFIG_DIR is set for "claude_code" but is not an absolute path.
[[nodiscard]] std::expected<std::filesystem::path, vault::VaultError> skill_root(
    std::string_view host_kind);

// Writes SKILL.md for the host kind and answers its path (its links resolved). Refuses, before
// creating anything, a link on the path that others could change (the detail names it), a link
// at SKILL.md, or a non-directory on the way; creates the missing folders; a
// file of other content is kept as "SKILL.md." + a random UUID first; the written file (0600)
// is read back. A file already holding the text is left alone. Then retire_legacy_skill.
[[nodiscard]] std::expected<std::filesystem::path, vault::VaultError> install_tmbl_skill(
    std::string_view host_kind);

// Moves `skills/tamberlyn` (beside the skill folder) to `.tamberlyn-skill-backups` in the root
// as "tamberlyn-" + a random UUID, and renames its SKILL.md to "SKILL.md." + the same UUID.
// Nothing to do when there is no such folder; a link, or a folder without a regular SKILL.md,
// fails. A move that succeeded is not undone when the rename fails.
[[nodiscard]] std::expected<void, vault::VaultError> retire_legacy_skill(
    const std::filesystem::path& skill_dir);

// The refresh thread's body: once for every distinct (kind, location), installs the skill of
// the kinds whose row refreshes it ("codex", "claude_desktop", "claude_code"); a failure writes
// kSkillRefreshDeferredLine to standard error and the next host is tried. Returns at once when
// another refresh is running.
void refresh_skills_for_hosts(std::span<const vault::AiHost> hosts);

// Starts the detached thread "tamberlyn-skill-refresh" with refresh_skills_for_hosts. False when
// the thread cannot be started.
bool spawn_skill_refresh(std::vector<vault::AiHost> hosts);

}  // namespace tamberlyn::ai_skill
