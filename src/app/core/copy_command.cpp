#include "app/core/copy_command.h"

#include <thread>
#include <utility>

#include "app/core/clipboard.h"
#include "app/core/frame.h"
#include "app/core/lock.h"
#include "common/unicode.h"
#include "image_check/check.h"
#include "records/reveal.h"
#include "vault/manager/audit_queue.h"
#include "vault/manager/manager.h"
#include "vault/manager/security_journal.h"

namespace tamberlyn::commands {

namespace {

using vault::VaultError;
using vault::VaultManager;

// The copy's audit entry in a command frame without the activity touch. With `read_epoch`, the
// lock epoch under which the value was read, a vault locked since (and perhaps opened again)
// fails it as locked: that lock's clean-up ran before the copy reached the pasteboard.
std::expected<void, std::string> audit_copy_result(
    const AppHandle& app, AppState& state, const std::string& target, std::string_view result,
    std::optional<std::uint64_t> read_epoch = std::nullopt) {
  std::optional<std::string> failure =
      run_frame(app, state, [&](VaultManager& manager) -> std::optional<CommandError> {
        if (read_epoch && manager.lock_epoch != *read_epoch) {
          return CommandError(VaultError(vault::VaultErrorKind::Locked));
        }
        auto audited = vault::record_audit_event_and_save(manager, vault::AuditActorKind::User,
                                                          vault::AuditAction::Copy, target, result);
        if (!audited) return CommandError(std::move(audited).error());
        return std::nullopt;
      });
  if (failure) return std::unexpected(std::move(*failure));
  return {};
}

void audit_copy_failure(const AppHandle& app, AppState& state, const std::string& target) {
  (void)audit_copy_result(app, state, target, "human-failed");
}

// What reached the pasteboard, or the copy's answer when nothing did.
struct WrittenCopy {
  Digest32 fingerprint{};
  ClipboardKind kind = ClipboardKind::Text;
};

std::expected<WrittenCopy, Refusal> write_copy(AppState& state,
                                               const records::FieldPlaintext& plaintext) {
  WrittenCopy written;
  if (plaintext.not_text) {
    written.kind = ClipboardKind::Image;
    if (!plaintext.media_type) return std::unexpected(kImageTypeMissingText);
    auto decoded = image_check::check_image_decodes(plaintext.bytes.span(), *plaintext.media_type);
    if (!decoded) return std::unexpected(std::move(decoded).error());
    written.fingerprint = fingerprint_clipboard_value(
        ClipboardKind::Image, ImageSize{decoded->width, decoded->height}, decoded->rgba);
    if (!write_pasteboard_image(state, decoded->rgba, decoded->width, decoded->height)) {
      return std::unexpected(kImageCopyFailedText);
    }
    return written;  // the pixels are wiped as they are released
  }
  if (!unicode::is_valid_utf8(plaintext.bytes.view())) {
    return std::unexpected(kTextCopyNotTextText);
  }
  written.fingerprint =
      fingerprint_clipboard_value(ClipboardKind::Text, std::nullopt, plaintext.bytes.span());
  if (!write_pasteboard_text(state, plaintext.bytes.span())) {
    return std::unexpected(kTextCopyFailedText);
  }
  return written;
}

// The copy is not tracked: nothing would clear it later, so it goes now.
void clear_untracked_copy(AppState& state) {
  for (int attempt = 0; attempt < kClipboardClearAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kClipboardClearPause);
    if (clear_pasteboard(state)) return;
  }
  if (auto vault = state.vault->lock()) {
    (void)vault::append_security_journal_event((*vault)->journal, kClipboardClearJournalCategory,
                                               "failed");
  }
}

}  // namespace

CommandReply copy_secret_command(CommandCall& call, const Uuid& handle) {
  AppState& state = call.state;
  std::uint64_t read_epoch = 0;
  auto plaintext = run_in_frame(
      call.app, state,
      [&](VaultManager& manager) -> std::expected<records::FieldPlaintext, CommandError> {
        read_epoch = manager.lock_epoch;
        if (auto gate = vault::check_vault_access_and_touch(manager); !gate) {
          return std::unexpected(CommandError(std::move(gate).error()));
        }
        return as_command_result(records::read_field_plaintext(manager, handle));
      });
  if (!plaintext) return std::unexpected(std::move(plaintext).error());
  const std::string target = handle.to_string();

  auto written = write_copy(state, *plaintext);
  plaintext->bytes.clear();
  if (!written) {
    audit_copy_failure(call.app, state, target);
    return std::unexpected(command_error_text(written.error()));
  }

  std::uint64_t generation = 0;
  {
    auto tracker = state.clipboard.lock();
    if (!tracker) {
      clear_untracked_copy(state);
      audit_copy_failure(call.app, state, target);
      return std::unexpected(std::string(kClipboardTrackerFailedText));
    }
    generation = next_clipboard_generation((*tracker)->generation);
    (*tracker)->generation = generation;
    (*tracker)->copy = TrackedCopy{written->fingerprint, written->kind, generation,
                                   state.monotonic_clock->now() + (*tracker)->clear_delay};
  }

  // Cleared at once unless the user has copied something else since.
  const ClipboardClearOptions clear_now{.generation = generation};
  if (!schedule_clipboard_expiry(state.clipboard_expiry.get(), generation)) {
    clear_clipboard_if_unchanged(state, clear_now);
    audit_copy_failure(call.app, state, target);
    return std::unexpected(std::string(kClipboardExpiryUnavailableText));
  }
  // The copy is tracked before the epoch is looked at again: a lock after this look finds it
  // and clears it, and one before it is seen here.
  if (auto audited = audit_copy_result(call.app, state, target, "human-ok", read_epoch);
      !audited) {
    clear_clipboard_if_unchanged(state, clear_now);
    return std::unexpected(std::move(audited).error());
  }
  auto counted = run_in_frame(
      call.app, state, [&](VaultManager& manager) -> std::expected<void, CommandError> {
        return as_command_result(records::count_field_access(manager, handle));
      });
  if (!counted) return std::unexpected(std::move(counted).error());
  return SecretString("null");
}

}  // namespace tamberlyn::commands
