// The command frame: what every page command that touches the vault does around its own work,
// so that all of them behave the same at their edges. In order:
//   1. while the application is quitting, the answer is "앱을 종료하고 있습니다";
//   2. the operating-system session generation is noted;
//   3. the vault mutex is taken (poisoned: "금고 상태를 안전하게 가져오지 못했습니다"), the
//      quitting flag checked again and the vault's lock epoch noted;
//   4. the body runs under the mutex;
//   5. a vault error of the body (not a throttled unlock) is written to the security journal
//      under the command layer's category with the error's code, and becomes its JSON text; a
//      refusal becomes its text, the sentence then the detail;
//   6. session guard: when the session generation moved or the operating-system session is not
//      unlocked, the vault session is closed ("manual") and the answer becomes
//      "운영체제가 잠겨 금고를 잠갔습니다";
//   7. the mutex is released and, when the lock epoch moved, the lock clean-up runs (the
//      vault's lock frame, vault/manager/locked_vault.h).
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "app/core/app_handle.h"
#include "app/core/messages.h"
#include "app/core/state.h"
#include "common/refusal.h"
#include "vault/manager/locked_vault.h"
#include "vault/model/error.h"
#include "vault/model/vault_or_refusal.h"

namespace tamberlyn::commands {

// The security-journal category of a command's failure, the same for every command.
inline constexpr std::string_view kCommandJournalCategory = "desktop-command";
inline constexpr std::string_view kSessionGuardReason = "manual";

// What a command body fails with: a vault error (journaled, answered as its JSON text) or a
// refusal, answered as its text.
using CommandError = VaultOrRefusal;

// The page's one error string for `error`, without journaling: the frame's answer.
[[nodiscard]] std::string command_error_text(const CommandError& error);

// A vault operation's result as a body's result.
template <class T>
[[nodiscard]] std::expected<T, CommandError> as_command_result(
    std::expected<T, vault::VaultError> result) {
  if (!result) return std::unexpected(CommandError(std::move(result).error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// The application's lock clean-up (finish_vault_lock) as a lock frame's; holds `app` and `state`
// by reference.
[[nodiscard]] vault::FinishVaultLock lock_clean_up_of(const AppHandle& app, AppState& state);

// The frame around a body that reports only its failure. Returns none on success, else the
// answer's error string.
using FrameBody = std::function<std::optional<CommandError>(vault::VaultManager& manager)>;
[[nodiscard]] std::optional<std::string> run_frame(const AppHandle& app, AppState& state,
                                                   const FrameBody& body);

// The frame around a body that returns std::expected<T, CommandError>: T on success, else the
// error string. A success that the session guard overrides is dropped.
template <class Body>
auto run_in_frame(const AppHandle& app, AppState& state, Body&& body)
    -> std::expected<typename std::invoke_result_t<Body&, vault::VaultManager&>::value_type,
                     std::string> {
  using T = typename std::invoke_result_t<Body&, vault::VaultManager&>::value_type;
  if constexpr (std::is_void_v<T>) {
    std::optional<std::string> failure =
        run_frame(app, state, [&](vault::VaultManager& manager) -> std::optional<CommandError> {
          auto result = body(manager);
          if (!result) return std::move(result).error();
          return std::nullopt;
        });
    if (failure) return std::unexpected(std::move(*failure));
    return {};
  } else {
    std::optional<T> value;
    std::optional<std::string> failure =
        run_frame(app, state, [&](vault::VaultManager& manager) -> std::optional<CommandError> {
          auto result = body(manager);
          if (!result) return std::move(result).error();
          value.emplace(std::move(*result));
          return std::nullopt;
        });
    if (failure) return std::unexpected(std::move(*failure));
    return std::move(*value);
  }
}

}  // namespace tamberlyn::commands
