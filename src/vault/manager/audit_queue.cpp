#include "vault/manager/audit_queue.h"

#include <iterator>
#include <utility>
#include <vector>

#include "common/result.h"
#include "common/time.h"
#include "vault/manager/manager.h"
#include "vault/manager/save.h"

namespace tamberlyn::vault {

namespace {

// The one instant a queued entry is appended with.
class FixedWallClock final : public WallClock {
 public:
  explicit FixedWallClock(std::uint64_t ms) : ms_(ms) {}
  std::uint64_t now_ms() const override { return ms_; }

 private:
  std::uint64_t ms_;
};

// Appends the taken entries to a working copy and saves it; the entries stay the caller's.
std::expected<void, VaultError> append_and_save(VaultManager& manager,
                                                const std::vector<PendingAuditEvent>& taken) {
  TMBL_TRY_VOID(require_unlocked_vault(manager, manager.monotonic_clock->now()));
  // The idle policy of the gate may have ended the session without an error of its own.
  VaultSession working = TMBL_TRY(begin_staged_change(manager));
  VaultSessionRelease release(working);
  for (const PendingAuditEvent& event : taken) {
    const FixedWallClock queued_at(event.queued_at_ms);
    TMBL_TRY_VOID(append_audit_event(working.document, event.actor_kind, event.action, event.target,
                                     event.result, queued_at));
  }
  return save_unlocked_vault(manager, std::move(working));
}

}  // namespace

std::expected<void, VaultError> queue_audit_event(VaultManager& manager, std::string_view target,
                                                  std::string_view result) {
  TMBL_TRY_VOID(require_unlocked_vault(manager, manager.monotonic_clock->now()));
  if (manager.pending_audit.size() >= kPendingAuditFlushThreshold) {
    TMBL_TRY_VOID(flush_pending_audit_events(manager));
  }
  manager.pending_audit.push_back(PendingAuditEvent{std::string(target), AuditActorKind::Agent,
                                                    AuditAction::Update, std::string(result),
                                                    manager.wall_clock->now_ms()});
  return {};
}

std::expected<std::size_t, VaultError> flush_pending_audit_events(VaultManager& manager) {
  if (manager.pending_audit.empty()) return 0;
  std::vector<PendingAuditEvent> taken = std::move(manager.pending_audit);
  manager.pending_audit.clear();

  auto saved = append_and_save(manager, taken);
  if (!saved) {
    // Back at the front, ahead of whatever was queued while the gate or the save ran.
    taken.insert(taken.end(), std::make_move_iterator(manager.pending_audit.begin()),
                 std::make_move_iterator(manager.pending_audit.end()));
    manager.pending_audit = std::move(taken);
    return std::unexpected(std::move(saved).error());
  }
  return taken.size();
}

std::expected<void, VaultError> record_audit_event_and_save(VaultManager& manager,
                                                            AuditActorKind actor,
                                                            AuditAction action,
                                                            std::string_view target,
                                                            std::string_view result) {
  TMBL_TRY_VOID(require_unlocked_vault(manager, manager.monotonic_clock->now()));
  VaultSession working = TMBL_TRY(begin_staged_change(manager));
  VaultSessionRelease release(working);
  TMBL_TRY_VOID(
      append_audit_event(working.document, actor, action, target, result, *manager.wall_clock));
  return save_unlocked_vault(manager, std::move(working));
}

}  // namespace tamberlyn::vault
