#include "vault/manager/manager.h"

#include <utility>

#include "common/result.h"
#include "vault/manager/audit_queue.h"
#include "vault/manager/save.h"

namespace tamberlyn::vault {

namespace {

constexpr std::string_view kGateLockedResult = "locked";
constexpr std::string_view kLockResult = "ok";

}  // namespace

VaultManager::VaultManager(VaultStorage storage_in, SecurityJournal journal_in,
                           std::optional<VaultEnvelope> envelope_in,
                           UnlockThrottle unlock_throttle_in,
                           std::shared_ptr<AnchorStore> anchor_store_in)
    : storage(std::move(storage_in)),
      envelope(std::move(envelope_in)),
      anchor_store(std::move(anchor_store_in)),
      journal(std::move(journal_in)),
      unlock_throttle(unlock_throttle_in),
      file_ops(std::make_shared<VaultFileOps>()) {}

VaultManager::~VaultManager() {
  // The release order of the resources: the directory and its lock first, the keys with the
  // session, the search caches last.
  storage.lock_file.reset();
  storage.dir_fd.reset();
  envelope.reset();
  if (session) release_vault_session(*session);
  session.reset();
  pending_audit.clear();
  anchor_store.reset();
  drop_search_index(search_index);
  clear_search_session(search_session);
}

std::expected<void, VaultError> require_unlocked_vault(VaultManager& manager, MonoTime now) {
  if (manager.idle_auto_lock != nullptr) {
    (void)manager.idle_auto_lock(manager, now);
  }
  if (!manager.session) {
    (void)append_security_journal_event(manager.journal, kJournalCategoryVaultAccess,
                                        kGateLockedResult);
    return std::unexpected(VaultError(VaultErrorKind::Locked));
  }
  return {};
}

std::expected<void, VaultError> check_vault_access_and_touch(VaultManager& manager) {
  const MonoTime now = manager.monotonic_clock->now();
  TMBL_TRY_VOID(require_unlocked_vault(manager, now));
  manager.last_activity_at = now;
  return {};
}

void end_vault_session(VaultManager& manager) noexcept {
  if (manager.session) release_vault_session(*manager.session);
  manager.session.reset();
  clear_search_session(manager);
  clear_search_index(manager.search_index);
  manager.last_activity_at.reset();
  manager.lock_epoch = next_lock_epoch(manager.lock_epoch);
}

std::expected<void, VaultError> close_vault_session(VaultManager& manager,
                                                    std::string_view reason) {
  if (!manager.session) return {};

  // A failed flush keeps its entries queued for a later one.
  (void)flush_pending_audit_events(manager);

  std::expected<void, VaultError> result;
  // The flush passes the gate, whose idle policy may already have closed the session.
  if (manager.session) {
    VaultSession working = clone_vault_session(*manager.session);
    VaultSessionRelease release(working);
    result = append_audit_event(working.document, AuditActorKind::User, AuditAction::Lock, reason,
                                kLockResult, *manager.wall_clock);
    if (result) result = save_unlocked_vault(manager, std::move(working));
  }
  end_vault_session(manager);
  return result;
}

VaultDocument clone_vault_document(const VaultDocument& document) {
  // Every member copies deeply; Blob::location is a shared reference by design.
  return document;
}

VaultSession clone_vault_session(const VaultSession& session) {
  return VaultSession{clone_vault_document(session.document), session.root_key};
}

void release_vault_session(VaultSession& session) noexcept {
  drop_vault_document(session.document);
  session.root_key.wipe();
}

void drop_vault_document(VaultDocument& document) noexcept {
  drop_zeroizing_bytes(document.display_name);
  for (VaultRecord& record : document.records) drop_zeroizing_bytes(record.label);
  document.audit_key.wipe();
  // Field values, icons, attachment keys and kept values sit in wiping storage.
  std::vector<VaultRecord>().swap(document.records);
  std::vector<VaultFolder>().swap(document.folders);
  std::vector<AuditEvent>().swap(document.audit);
  std::vector<Tombstone>().swap(document.tombstones);
  std::vector<MergePoint>().swap(document.merge_points);
  document.ai = AiState{};
  document.extra_fields.clear();
}

void clear_search_session(VaultManager& manager) noexcept {
  clear_search_session(manager.search_session);
}

std::expected<VaultSession, VaultError> begin_staged_change(VaultManager& manager) {
  if (!manager.session) return std::unexpected(VaultError(VaultErrorKind::Locked));
  return clone_vault_session(*manager.session);
}

std::expected<void, VaultError> commit_staged_change(VaultManager& manager, VaultSession working,
                                                     const StagedAudit& audit) {
  VaultSessionRelease release(working);
  TMBL_TRY_VOID(append_audit_event(working.document, audit.actor, audit.action, audit.target,
                                   audit.result, *manager.wall_clock));
  return save_unlocked_vault(manager, std::move(working));
}

}  // namespace tamberlyn::vault
