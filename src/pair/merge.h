// The merge of a vault document received from a paired device into a copy of this device's
// document of the same vault. There is no common ancestor copy: each folder, record and field
// carries the time of its last change, and each device keeps one MergePoint per peer: the time
// of their last adoption (before which both held the same vault) and the settled list of the
// versions known to both since (taken from the peer, or decided by a choice). A version both
// devices hold takes one time on both, and the sending device's list for this one counts too,
// so what both know is no change of either. An item changed on one side only takes that side;
// one changed on both sides is a conflict unless a choice decides it, and the answer travels
// back as the newer change. Deletions travel as tombstones; only this device's own answer
// keeps what a tombstone deleted, and a deletion newer than that answer still wins. A field
// moved into another record carries a placement mark (a tombstone of an id of its own, the
// union of both lists keeping the later time): where the two marks differ, the later move says
// where the field lives, whatever either side did to its value. Groupings leave no mark, so
// otherwise a field neither edited stays where this device put it when the sending device did
// not know that record, and goes where the sending device holds it otherwise.
//
// Pure: no I/O and no lock (the caller holds the vault mutex and works on a staged copy). The
// clock stamps tombstones, taken-over items and records made for fields without room.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

#include "common/time.h"
#include "common/uuid.h"
#include "pair/merge_types.h"
#include "pair/messages.h"
#include "vault/model/document.h"
#include "vault/model/error.h"

namespace tamberlyn::pair {

// Item id -> the received updated_at_ms that a choice already decided.
using SettledMap = std::unordered_map<Uuid, std::uint64_t>;

// Whether a received item changed on the sending device since its last transfer with this one:
// not when its time is at or before `remote_base`, nor when `settled` holds exactly this
// version; otherwise yes.
[[nodiscard]] bool changed_since_base(std::uint64_t remote_base, const Uuid& id,
                                      std::uint64_t received_updated_at_ms,
                                      const SettledMap& settled);

// The tombstone of `id` marked overruled and stamped now, or a new overruled one stamped now.
void mark_tombstone_overruled(vault::VaultDocument& document, const Uuid& id,
                              const WallClock& clock = system_wall_clock());

// The MergePoint of `peer` stamped now (its settled list kept), or a new one at the end.
void record_peer_merge_point(vault::VaultDocument& document, std::string_view peer,
                             const WallClock& clock = system_wall_clock());

// Which rule of the vault document (check_vault_document) `merged` breaks, as one of the texts
// above; none when it keeps them all.
[[nodiscard]] std::optional<Message> merged_document_refusal(const vault::VaultDocument& merged);

// Merges `received` into `local` (changed in place) as the device `device` sent it; its merge
// point for this device was at `remote_base`. `choices` settles conflicts; `reported` are the
// conflicts an earlier merge of the same received document left open: their local side counts
// as changed here, as it did then, so that the choice and not the later merge time decides them.
// Ends with the merge point of `device` and the audit entry user / restore / "merge:" + device;
// the only error is that of the audit entry.
[[nodiscard]] std::expected<MergeOutcome, vault::VaultError> merge_vault_documents(
    vault::VaultDocument& local, std::string_view device, const vault::VaultDocument& received,
    std::uint64_t remote_base, const MergeChoices& choices,
    std::span<const PairConflict> reported = {}, const WallClock& clock = system_wall_clock());

}  // namespace tamberlyn::pair
