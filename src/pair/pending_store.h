// A received vault whose merge left conflicts, kept on disk so that a lock, a quit or a crash
// does not lose the conflicts before the user answers them. Two entries of the vault folder:
//
//   pair-pending.bin   (0600) "TMBLPEND" + v1 byte, a 24-byte nonce, then XChaCha20-Poly1305
//                      of a JSON text under a key derived from this vault's root key (HKDF,
//                      salt the vault id), bound to the vault id. The text holds the transfer
//                      id, the sending device, its base, the conflicts as reported and the
//                      received envelope's JSON (itself still sealed under the sender's
//                      password). Written atomically over the old one.
//   pair-pending/      (0700) the received encrypted attachment files, one per blob of that
//                      envelope, named as in `attachments`.
//
// Only an open vault writes or reads them; opening the storage leaves both alone (the folder's
// sweep knows their names), and a failed write leaves what was there or a working folder that
// the sweep removes. Callers hold the vault mutex.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/uuid.h"
#include "pair/merge_types.h"
#include "pair/received_vault.h"
#include "vault/file/storage.h"
#include "vault/manager/manager.h"
#include "vault/model/error.h"

namespace tamberlyn::pair {

struct StoredPairResolution {
  Uuid transfer_id;
  std::string peer;
  std::uint64_t base = 0;
  std::vector<PairConflict> conflicts;
  // Every blob names its file in pair-pending/, which the stored state owns, not this value.
  ReceivedVault received;
};

// Seals and writes the pending state of the open vault, the attachment files first. Locked
// without an open session; Storage or Crypto when a step fails (the old state may then be gone,
// never half replaced).
[[nodiscard]] std::expected<void, vault::VaultError> store_pending_resolution(
    vault::VaultManager& manager, const Uuid& transfer_id, std::string_view peer,
    std::uint64_t base, std::span<const PairConflict> conflicts, const ReceivedVault& received);

enum class PendingLoadFailure {
  None,     // nothing stored
  Damaged,  // stored but unreadable, for another vault or key, or its files do not match
};

// The stored state of the open vault. A damaged one is removed before the answer.
[[nodiscard]] std::expected<StoredPairResolution, PendingLoadFailure> load_pending_resolution(
    vault::VaultManager& manager);

// Removes both entries; a missing one is fine, other failures are ignored (best effort).
void remove_pending_resolution(const vault::VaultStorage& storage) noexcept;

}  // namespace tamberlyn::pair
