// The settings commands: each changes one member of the vault's settings, which live inside the
// encrypted document, as an ordinary staged change (a copy changed, one audit entry user /
// update / "settings:<name>", the copy saved). Values outside the fixed tables are refused and
// nothing is saved. Turning automatic approval off also revokes every automatic grant still in
// force; a new idle time applies at once.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string_view>

#include "app/core/command.h"
#include "app/core/messages.h"
#include "vault/model/error.h"

namespace tamberlyn::vault {
struct VaultManager;
}  // namespace tamberlyn::vault

namespace tamberlyn::commands {

inline constexpr std::array<std::string_view, 7> kAllItemsSortValues = {
    "default", "newest", "oldest", "most", "least", "name", "name_desc"};
inline constexpr std::array<std::string_view, 16> kUiLanguageValues = {
    "system", "en", "pt", "es", "ja", "ko", "fr", "de",
    "ru",     "it", "pl", "nl", "zh-Hans", "zh-Hant", "vi", "th"};
inline constexpr std::uint64_t kMinAutoLockSeconds = 30;
inline constexpr std::uint64_t kMaxAutoLockSeconds = 28'800;

// The five changes, under the vault mutex; each starts with the access check (which records
// activity).
[[nodiscard]] std::expected<void, vault::VaultError> set_all_items_sort(
    vault::VaultManager& manager, std::string_view value);
[[nodiscard]] std::expected<void, vault::VaultError> set_ui_language(vault::VaultManager& manager,
                                                                     std::string_view value);
[[nodiscard]] std::expected<void, vault::VaultError> set_ai_auto_approve(
    vault::VaultManager& manager, bool enabled);
[[nodiscard]] std::expected<void, vault::VaultError> set_new_fields_ai_enabled(
    vault::VaultManager& manager, bool enabled);
[[nodiscard]] std::expected<void, vault::VaultError> set_auto_lock(vault::VaultManager& manager,
                                                                   std::uint64_t seconds);

CommandReply set_all_items_sort_command(CommandCall& call, std::string_view value);
CommandReply set_ui_language_command(CommandCall& call, std::string_view value);
CommandReply set_ai_auto_approve_command(CommandCall& call, bool enabled);
CommandReply set_new_fields_ai_enabled_command(CommandCall& call, bool enabled);
CommandReply set_auto_lock_command(CommandCall& call, std::uint64_t seconds);

}  // namespace tamberlyn::commands
