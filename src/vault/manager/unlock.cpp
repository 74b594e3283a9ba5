#include "vault/manager/unlock.h"

#include <chrono>
#include <system_error>
#include <utility>

#include "common/result.h"
#include "vault/file/envelope.h"
#include "vault/file/vault_crypto.h"
#include "vault/manager/anchor.h"
#include "vault/manager/manager.h"
#include "vault/manager/save.h"
#include "vault/manager/security_journal.h"
#include "vault/manager/unlock_throttle.h"
#include "vault/model/audit_log.h"

namespace tamberlyn::vault {

namespace {

VaultError throttled_or(std::uint64_t seconds, VaultErrorKind otherwise) {
  return seconds != 0 ? VaultError::unlock_throttled(seconds) : VaultError(otherwise);
}

}  // namespace

std::expected<void, VaultError> unlock_vault_with_password(VaultManager& manager,
                                                           SecretBytes password) {
  if (manager.envelope_stale) {
    auto read = read_vault_envelope(manager.storage.dir, manager.storage.vault_path);
    if (!read) return std::unexpected(std::move(read).error());
    manager.envelope = std::move(*read);
    manager.envelope_stale = false;
  }
  if (manager.session) return {};
  if (!manager.envelope) return std::unexpected(VaultError(VaultErrorKind::InvalidFormat));

  // Answered before any key derivation: a throttled try costs no Argon2id work.
  if (const std::uint64_t wait =
          seconds_until_deadline(manager.unlock_throttle, manager.monotonic_clock->now());
      wait != 0) {
    return std::unexpected(VaultError::unlock_throttled(wait));
  }

  auto session = unlock_envelope_with_password(*manager.envelope, password.span(),
                                               manager.kdf_policy, AttachmentFileCheck::Check);
  password.clear();
  if (session) return finish_vault_unlock(manager, std::move(*session));
  if (session.error().kind() != VaultErrorKind::AuthenticationFailed) {
    return std::unexpected(std::move(session).error());
  }

  const MonoTime now = manager.monotonic_clock->now();
  // The failure counts even when the journal cannot record it.
  TMBL_TRY_VOID(record_unlock_failure(manager.unlock_throttle, now, manager.journal));
  return std::unexpected(throttled_or(seconds_until_deadline(manager.unlock_throttle, now),
                                      VaultErrorKind::AuthenticationFailed));
}

std::expected<void, VaultError> finish_vault_unlock(VaultManager& manager, VaultSession session) {
  VaultSessionRelease release(session);
  if (!manager.envelope) return std::unexpected(VaultError(VaultErrorKind::InvalidFormat));
  const Uuid vault_id = manager.envelope->vault_id;

  if (auto verified = verify_rollback_anchor(*manager.anchor_store, vault_id, session.document);
      !verified) {
    const std::string_view result = verified.error().kind() == VaultErrorKind::AnchorMissing
                                        ? kUnlockAnchorMissingResult
                                        : kUnlockIntegrityFailedResult;
    (void)append_security_journal_event(manager.journal, kJournalCategoryUnlock, result);
    return std::unexpected(std::move(verified).error());
  }
  TMBL_TRY_VOID(
      remove_replaced_vault_anchors(*manager.anchor_store, vault_id, session.document.audit));

  if (session.document.upgraded) {
    // The stored file still holds the old body: keep it before the save replaces it.
    session.document.upgraded = false;
    if (manager.reason_backup == nullptr) {
      return std::unexpected(VaultError::storage(
          std::make_error_code(std::errc::operation_not_supported), "no backup writer installed"));
    }
    TMBL_TRY_VOID(manager.reason_backup(manager, kFormatUpgradeBackupReason));
  }

  TMBL_TRY_VOID(append_audit_event(session.document, AuditActorKind::User, AuditAction::Unlock,
                                   kUnlockAuditTarget, "ok", *manager.wall_clock));
  TMBL_TRY_VOID(reset_unlock_throttle(manager.unlock_throttle, manager.journal));

  const std::uint64_t auto_lock_seconds = session.document.settings.auto_lock_seconds;
  TMBL_TRY_VOID(save_unlocked_vault(manager, std::move(session)));

  manager.auto_lock_after = std::chrono::seconds(auto_lock_seconds);
  const MonoTime now = manager.monotonic_clock->now();
  manager.unlocked_at = now;
  manager.last_activity_at = now;
  return {};
}

}  // namespace tamberlyn::vault
