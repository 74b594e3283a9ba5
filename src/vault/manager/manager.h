// The vault manager: the one mutable state of the vault in a process (the opened directory, the
// cached vault file, the unlocked session, the queue of pending audit entries, the security
// journal, the unlock throttle, the rollback-anchor store, the search caches, the idle timing and
// the lock epoch), and the session that exists only while the vault is unlocked.
//
// Locking: the manager has no lock of its own. The application keeps it behind the vault mutex
// and every function here requires that mutex held by the caller; none of them locks again, so
// the calls nest freely (a close flushes, the flush passes the gate, the gate may close).
//
// Every change follows the staged pattern: pass the gate, work on a clone of the session (keys
// included), append the audit entry, then save_unlocked_vault (save.h), which takes the clone
// over. A failed step releases the clone with its keys wiped and leaves the manager as it was.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/poison_mutex.h"
#include "common/time.h"
#include "platform/device_identity.h"
#include "vault/file/envelope.h"
#include "vault/file/password.h"
#include "vault/file/storage.h"
#include "vault/file/vault_crypto.h"
#include "vault/manager/anchor.h"
#include "vault/manager/search.h"
#include "vault/manager/security_journal.h"
#include "vault/model/audit_log.h"
#include "vault/model/document.h"
#include "vault/model/error.h"

namespace tamberlyn::vault {

class VaultFileOps;
struct VaultManager;

// The state of the unlock throttle: the count of consecutive failed password attempts and the
// instant before which no password is tried. Its rules are the unlock's.
struct UnlockThrottle {
  std::optional<MonoTime> deadline;
  std::uint8_t failures = 0;  // 0 to 8, saturating

  bool operator==(const UnlockThrottle&) const = default;
};

// An audit entry waiting in the manager's queue (audit_queue.h). In memory only.
struct PendingAuditEvent {
  std::string target;
  AuditActorKind actor_kind = AuditActorKind::Agent;
  AuditAction action = AuditAction::Update;
  std::string result;
  // The wall-clock time it was queued, which the entry keeps when the flush appends it.
  std::uint64_t queued_at_ms = 0;

  bool operator==(const PendingAuditEvent&) const = default;
};

// VaultSession (vault_crypto.h) is the unlocked state: the document and the root key. The
// manager releases every session it drops by release_vault_session, which also wipes the texts
// that the document's own storage does not (display name, record labels).

// The idle auto-lock policy that the access gate applies before anything else: true when it
// closed the session. Errors are dropped by the gate.
using IdleAutoLockPolicy = std::expected<bool, VaultError> (*)(VaultManager& manager, MonoTime now);

// Keeps the stored vault file as an internal backup named by `reason` before the unlock saves a
// body of an older format in the current one. Backups sit above the manager; the backup library
// installs its writer (install_reason_backups in vault/backup/backup.h).
using ReasonBackup = std::expected<void, VaultError> (*)(VaultManager& manager,
                                                         std::string_view reason);

// Reads this device's identity (platform::device_identity in the program).
using DeviceIdentityReader = std::expected<Uuid, platform::DeviceIdentityError> (*)();

// The manager. Members are public because the other vault operations read and set them; every
// access requires the vault mutex. Move is deleted: the application owns one manager in place.
struct VaultManager {
  // Resources, released in this order by the destructor.
  VaultStorage storage;
  std::optional<VaultEnvelope> envelope;  // none: no vault exists yet
  std::optional<VaultSession> session;    // present exactly while unlocked
  std::vector<PendingAuditEvent> pending_audit;
  std::shared_ptr<AnchorStore> anchor_store;
  SecurityJournal journal;
  SearchIndex search_index;
  std::optional<SearchSession> search_session;

  std::chrono::nanoseconds auto_lock_after{0};  // zero: no idle auto-lock
  std::optional<MonoTime> last_activity_at;
  std::optional<MonoTime> unlocked_at;
  std::optional<MonoTime> agent_activity_at;
  UnlockThrottle unlock_throttle;
  std::uint64_t lock_epoch = 0;
  KdfPolicy kdf_policy;
  bool envelope_stale = false;

  // Injected for tests (the program keeps the system clocks and file operations). The clocks
  // must outlive the manager.
  const MonotonicClock* monotonic_clock = &system_monotonic_clock();
  const WallClock* wall_clock = &system_wall_clock();
  std::shared_ptr<VaultFileOps> file_ops;  // the file operations of the writers (file_ops.h)
  // Applied by require_unlocked_vault; none until the idle policy is installed.
  IdleAutoLockPolicy idle_auto_lock = nullptr;
  // Called by the unlock before it rewrites an older body; none until the backups are
  // installed, and an unlock that needs one then fails rather than lose the old file.
  ReasonBackup reason_backup = nullptr;
  // This device's identity: read once by ai_device_id (vault/ai_access) and kept in device_id.
  DeviceIdentityReader read_device_identity = [] { return platform::device_identity(); };
  std::optional<std::string> device_id;

  // `anchor_store` must not be null. `envelope` is what read_vault_envelope gave for an
  // existing vault.tmbl, none when there is no vault yet.
  VaultManager(VaultStorage storage, SecurityJournal journal, std::optional<VaultEnvelope> envelope,
               UnlockThrottle unlock_throttle, std::shared_ptr<AnchorStore> anchor_store);
  VaultManager(const VaultManager&) = delete;
  VaultManager& operator=(const VaultManager&) = delete;
  ~VaultManager();
};

// The vault mutex with the manager inside it: what the application state, the auto-lock worker
// and the relay share. A holder that unwinds by an exception poisons it, and every later holder
// refuses (commands answer "금고 상태를 안전하게 가져오지 못했습니다") or skips itself (workers,
// clean-up).
using SharedVault = PoisonMutex<VaultManager>;

// The lock epoch after one more end of a session: plus one, and 1 (never 0) when that wraps.
[[nodiscard]] constexpr std::uint64_t next_lock_epoch(std::uint64_t epoch) noexcept {
  return epoch == UINT64_MAX ? 1 : epoch + 1;
}

// The access gate at `now`: applies the idle policy (its error dropped), then fails with Locked
// when there is no session, after journaling "vault-access" / "locked" (a journal error is
// dropped). Changes nothing else.
[[nodiscard]] std::expected<void, VaultError> require_unlocked_vault(VaultManager& manager,
                                                                     MonoTime now);

// The gate at the manager's monotonic clock, read once; on success that instant becomes
// last_activity_at. A failed gate leaves last_activity_at as it was.
[[nodiscard]] std::expected<void, VaultError> check_vault_access_and_touch(VaultManager& manager);

// Closes the session: flushes the queued audit entries (their error dropped), appends the lock
// entry (user, lock, `reason`, "ok") to a copy and saves it, then ends the session whatever the
// save gave. A locked vault returns ok at once without raising the epoch. Returns the append's or
// the save's error; the vault is locked either way. `reason` is "manual" or "automatic".
[[nodiscard]] std::expected<void, VaultError> close_vault_session(VaultManager& manager,
                                                                  std::string_view reason);

// The common end of a session: the session released (keys wiped), the search caches dropped,
// last_activity_at cleared, the lock epoch raised.
void end_vault_session(VaultManager& manager) noexcept;

// A deep copy of every member, audit key included. Blob file references are shared, not copied.
[[nodiscard]] VaultDocument clone_vault_document(const VaultDocument& document);
// The working session of a staged change: the clone of the document and a copy of the root key.
[[nodiscard]] VaultSession clone_vault_session(const VaultSession& session);

// Overwrites the display name, every record label and the audit key with zeroes and releases
// the document (field values, icons, attachment keys and kept values wipe themselves). The
// document is left empty.
void drop_vault_document(VaultDocument& document) noexcept;

// Releases a session by the rules: drop_vault_document, then the root key overwritten with
// zeroes. The session is left empty; releasing it again does nothing more.
void release_vault_session(VaultSession& session) noexcept;

// Releases the guarded session when the scope ends, whatever was moved out of it meanwhile (a
// moved-from session may still hold short texts in place).
class VaultSessionRelease {
 public:
  explicit VaultSessionRelease(VaultSession& session) noexcept : session_(session) {}
  VaultSessionRelease(const VaultSessionRelease&) = delete;
  VaultSessionRelease& operator=(const VaultSessionRelease&) = delete;
  ~VaultSessionRelease() { release_vault_session(session_); }

 private:
  VaultSession& session_;
};

// Drops the manager's search session, if any.
void clear_search_session(VaultManager& manager) noexcept;

// What a staged change records: one audit entry of the change itself.
struct StagedAudit {
  AuditActorKind actor = AuditActorKind::User;
  AuditAction action = AuditAction::Update;
  std::string target;
  std::string result = "ok";
};

// The staged change: check_vault_access_and_touch, a working session cloned from the session,
// `change` on its document (returning the entry to record, or an error), the audit entry, and
// save_unlocked_vault. Any error before the save releases the working session and leaves the
// manager unchanged; the save's own failure rules are save.h's. Requires the vault mutex.
template <class Change>
[[nodiscard]] std::expected<void, VaultError> stage_vault_change(VaultManager& manager,
                                                                 Change&& change);

// The steps after `change` of stage_vault_change: appends `audit` to the working document and
// saves. Takes the working session over.
[[nodiscard]] std::expected<void, VaultError> commit_staged_change(VaultManager& manager,
                                                                   VaultSession working,
                                                                   const StagedAudit& audit);

// The working session of a change that has passed the gate. Requires an open session (Locked
// otherwise; the gate is not run again).
[[nodiscard]] std::expected<VaultSession, VaultError> begin_staged_change(VaultManager& manager);

template <class Change>
std::expected<void, VaultError> stage_vault_change(VaultManager& manager, Change&& change) {
  if (auto gate = check_vault_access_and_touch(manager); !gate) {
    return std::unexpected(std::move(gate).error());
  }
  auto working = begin_staged_change(manager);
  if (!working) return std::unexpected(std::move(working).error());
  VaultSessionRelease release(*working);
  std::expected<StagedAudit, VaultError> audit = change(working->document);
  if (!audit) return std::unexpected(std::move(audit).error());
  return commit_staged_change(manager, std::move(*working), *audit);
}

}  // namespace tamberlyn::vault
