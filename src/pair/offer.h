// The offering side of a pairing transfer, once the application has taken its snapshot under the
// vault mutex (the stored vault.tmbl and its attachment files, nothing decrypted): the code, the
// offer advertised on the local network, and the thread "tamberlyn-pair-offer", which waits up
// to 180 s for one receiving device, runs the handshake, streams the snapshot over the sealed
// channel, learns the Outcome and, when the receiver adopted the vault unchanged, has the
// application record a merge point for it. Every started offer ends with one offer_done.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/fs.h"
#include "common/uuid.h"
#include "pair/host.h"
#include "pair/messages.h"
#include "vault/file/envelope.h"
#include "vault/model/error.h"

namespace tamberlyn::pair {

inline constexpr std::string_view kOfferSnapshotPrefix = "tamberlyn-encrypted-snapshot-";

// What the application hands the offer from under the vault mutex: everything of the vault the
// offer uses, as it was when the snapshot was written.
struct OfferSnapshot {
  // The snapshot file, open without a name (a process that ends mid-offer leaves no copy of the
  // vault behind), rewound.
  fs::UniqueFd file;
  // The stored envelope as JSON, to tell after an adoption whether the vault is still the one
  // sent.
  std::string envelope_json;
  // (peer, at_ms) of every merge point of the document, in document order.
  std::vector<std::pair<std::string, std::uint64_t>> merge_bases;
  std::uint64_t lock_epoch = 0;
  std::optional<Uuid> vault_id;
  std::string device_id;
};

// A new private file (0600) of the system's temporary folder named `prefix` and six letters or
// digits, open for reading and writing, its name removed at once: a process that ends while it
// is open leaves nothing behind. Storage.
[[nodiscard]] std::expected<fs::UniqueFd, vault::VaultError> create_unnamed_temporary_file(
    std::string_view prefix);

// The stored envelope as the snapshot archive in create_unnamed_temporary_file, flushed and
// rewound. Storage for file errors; the
// archive writer's errors pass through.
[[nodiscard]] std::expected<fs::UniqueFd, vault::VaultError> write_encrypted_snapshot(
    const vault::VaultEnvelope& envelope);

// The rest of pair_start_offer after its preparation: the shown code ("<slot>-<code>") once the
// offer thread runs, or the first failure (kNoVaultText, kSnapshotSizeText, the code's, the
// slot's, the listener's, kOfferVaultLockedText when the vault, the login session (`generation`)
// or the quitting flag moved, kPairStartFailedText). The thread keeps `host`.
[[nodiscard]] PairResult<std::string> start_pair_offer(std::shared_ptr<PairHost> host,
                                                       const Uuid& transfer_id,
                                                       OfferSnapshot snapshot,
                                                       std::uint64_t generation,
                                                       const PairEnvironment& environment = {});

}  // namespace tamberlyn::pair
