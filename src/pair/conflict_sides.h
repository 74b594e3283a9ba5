// What the conflict dialog says of each side of a merge's conflicts: how this device and the
// sending one last changed the item (edited, renamed, deleted) and when, read from the two
// documents after the merge. Nothing of a value is read out, only whether values differ.
#pragma once

#include <span>

#include "pair/merge_types.h"
#include "vault/model/document.h"

namespace tamberlyn::pair {

// Fills `here_side` and `there_side` of every conflict from `local` (this device's document as
// the merge left it: conflicting items keep this side) and `received`.
void describe_conflict_sides(std::span<PairConflict> conflicts, const vault::VaultDocument& local,
                             const vault::VaultDocument& received);

}  // namespace tamberlyn::pair
