#include "app/core/frame.h"

#include "app/core/lock.h"
#include "vault/manager/locked_vault.h"
#include "vault/manager/security_journal.h"

namespace tamberlyn::commands {

std::string command_error_text(const CommandError& error) {
  if (const vault::VaultError* vault_error = error.vault_error()) {
    return vault::format_vault_error_json(*vault_error);
  }
  return error.refusal()->text();
}

vault::FinishVaultLock lock_clean_up_of(const AppHandle& app, AppState& state) {
  return [&app, &state](std::uint64_t lock_epoch) { finish_vault_lock(app, state, lock_epoch); };
}

std::optional<std::string> run_frame(const AppHandle& app, AppState& state, const FrameBody& body) {
  if (state.quitting.load()) return std::string(kQuittingText);
  const std::uint64_t generation = state.session_generation.load();

  const vault::FinishVaultLock finish = lock_clean_up_of(app, state);
  auto locked = vault::LockedVault::lock(*state.vault, finish);
  if (!locked) return std::string(kVaultPoisonedText);
  // A quit may have begun while this command waited for the mutex.
  if (state.quitting.load()) return std::string(kQuittingText);
  vault::VaultManager& manager = **locked;

  std::optional<std::string> answer;
  if (std::optional<CommandError> failure = body(manager)) {
    if (const vault::VaultError* error = failure->vault_error();
        error != nullptr && error->kind() != vault::VaultErrorKind::UnlockThrottled) {
      (void)vault::append_security_journal_event(manager.journal, kCommandJournalCategory,
                                                 vault::vault_error_code(*error));
    }
    answer = command_error_text(*failure);
  }

  // Whatever the body answered may come from a vault that should have been locked meanwhile.
  if (state.session_generation.load() != generation || !app.os_session().session_unlocked()) {
    (void)vault::close_vault_session(manager, kSessionGuardReason);
    answer = std::string(kOsLockedText);
  }
  // The frame's end releases the mutex and runs the lock clean-up when the epoch moved.
  return answer;
}

}  // namespace tamberlyn::commands
