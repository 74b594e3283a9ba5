// The user's side of the approval queue: the list of pending requests the window shows, and
// the resolution of one request. A denial marks the bridge requests that wait for it as denied;
// an approval writes one grant per field of the request in one working copy and one save, so
// that it is written whole or not at all.
//
// Both run with the vault mutex released and take it, and the relay's locks, themselves.
// Lock order: listing holds the vault mutex, then the queue; a denial holds the queue, then the
// request table; an approval never holds the queue and the vault mutex together (it takes the
// queue, releases it, takes the vault mutex, releases it, takes the queue again), and its
// `claimed` mark keeps a second resolution out meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "ai/manager/messages.h"
#include "ai/tables/queues.h"
#include "ai/tables/request_table.h"
#include "common/bytes.h"
#include "common/time.h"
#include "common/uuid.h"
#include "vault/manager/locked_vault.h"
#include "vault/manager/manager.h"
#include "vault/model/error.h"
#include "vault/model/scopes.h"

namespace tamberlyn::ai {

// What the AI page commands use of the relay's state. The relay's context owns every member and
// outlives the view; a command given no view answers as when the relay is unavailable.
struct RelayTables {
  vault::SharedVault& vault;  // the application's vault mutex, shared with the relay
  // Called, with no lock held, with the new lock epoch when work under the vault mutex saw the
  // epoch move; runs the lock clean-up. May be empty.
  vault::FinishVaultLock lock_epoch_changed;
  relay::ApprovalQueue& approvals;
  relay::RequestTable& requests;
  relay::RunLogHistory& run_logs;
  relay::ConnectionRequestLog& connection_requests;
  // The clock of the queue's `queued_at`.
  const MonotonicClock& monotonic_clock = system_monotonic_clock();
};

// drop_grants_for_changed_tool on a working copy of the session, saved when any was removed.
// Locked without a session. Requires the vault mutex.
[[nodiscard]] std::expected<std::size_t, vault::VaultError> drop_grants_for_changed_tool(
    vault::VaultManager& manager, const Uuid& field_id, const vault::ToolSpec& tool);

// The pending requests as the page's JSON array, oldest first. Expired entries, entries of
// another lock epoch, every entry while no vault is open, and entries whose fields changed are
// removed for good first. "[]" without a relay or when a lock is poisoned.
[[nodiscard]] SecretString list_pending_approvals(const RelayTables* relay);

// What a resolution did besides its own work.
struct ApprovalResolution {
  // A bridge call still waits for the answer (it keeps resending, call_awaits_approval): an
  // approved request goes through at its next resend, without the assistant asking again.
  bool call_waiting = false;
};

// Resolves the pending, unclaimed request `id`: a denial marks the bridge requests of its
// connection and lock epoch that wait for it as denied and removes it; an approval writes the
// plan's grants (one per field, the same scope, expiry and, once, the same one-time binding),
// audited, in one save, then removes it. Failed approvals leave the request queued and
// unclaimed and answer kVaultLockedMessage (the vault was locked since the request was made) or
// kApprovalSaveFailedMessage (nothing was written).
[[nodiscard]] std::expected<ApprovalResolution, std::string_view> resolve_approval_request(
    const RelayTables* relay, const Uuid& id, bool approve,
    std::optional<std::uint64_t> duration_ms, bool once);

}  // namespace tamberlyn::ai
