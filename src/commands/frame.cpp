#include "commands/frame.h"

#include "commands/lock.h"
#include "vault/manager/security_journal.h"

namespace tamberlyn::commands {

std::string command_error_text(const CommandError& error) {
  if (const vault::VaultError* vault_error = error.vault_error()) {
    return vault::format_vault_error_json(*vault_error);
  }
  const CommandError::Sentence& sentence = *error.sentence();
  return sentence.key + sentence.detail;
}

std::optional<std::string> run_frame(const AppHandle& app, AppState& state, const FrameBody& body) {
  if (state.quitting.load()) return std::string(kQuittingText);
  const std::uint64_t generation = state.session_generation.load();

  std::optional<std::string> answer;
  std::uint64_t epoch_before = 0;
  std::uint64_t epoch_after = 0;
  {
    auto guard = state.vault->lock();
    if (!guard) return std::string(kVaultPoisonedText);
    // A quit may have begun while this command waited for the mutex.
    if (state.quitting.load()) return std::string(kQuittingText);
    vault::VaultManager& manager = **guard;
    epoch_before = manager.lock_epoch;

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
    epoch_after = manager.lock_epoch;
  }
  if (epoch_after != epoch_before) finish_vault_lock(app, state, epoch_after);
  return answer;
}

}  // namespace tamberlyn::commands
