// The queue of pending audit entries: outcomes that the relay records without saving the vault
// each time, appended to the log at the next flush (when the session closes, when the log is
// listed, and when the queue reaches 512 entries). Also the one-event change that many commands
// use to record and save a single audit entry at once.
//
// The queue lives in the VaultManager and outlives lock and unlock; it is never written to disk.
// Every function requires the vault mutex held by the caller.
#pragma once

#include <cstddef>
#include <expected>
#include <string_view>

#include "vault/model/audit.h"
#include "vault/model/audit_log.h"
#include "vault/model/error.h"

namespace tamberlyn::vault {

struct VaultManager;

// Queued entries that trigger a flush before the next one is queued.
inline constexpr std::size_t kPendingAuditFlushThreshold = 512;

// Queues an entry (actor kind agent, action update) after the access gate at the current
// monotonic time; with 512 or more already queued it flushes first. The gate's or the flush's
// error is returned and nothing is queued. Does not change or save the document. The entry
// keeps the wall-clock time of queueing: the log shows when the run or send ended, not when the
// queue was flushed.
[[nodiscard]] std::expected<void, VaultError> queue_audit_event(VaultManager& manager,
                                                                std::string_view target,
                                                                std::string_view result);

// Appends every queued entry, in order and with its queueing time, to a copy of the session
// document and saves it. Returns
// the number appended (0 at once for an empty queue). When the gate, an append or the save
// fails, the taken entries go back to the front of the queue, ahead of anything queued
// meanwhile, and the error is returned.
[[nodiscard]] std::expected<std::size_t, VaultError> flush_pending_audit_events(
    VaultManager& manager);

// One audit entry recorded at once: the access gate at the current monotonic time (Locked
// without a session), the entry appended to a copy of the session document, and the save. On
// any error the session keeps its document.
[[nodiscard]] std::expected<void, VaultError> record_audit_event_and_save(VaultManager& manager,
                                                                          AuditActorKind actor,
                                                                          AuditAction action,
                                                                          std::string_view target,
                                                                          std::string_view result);

}  // namespace tamberlyn::vault
