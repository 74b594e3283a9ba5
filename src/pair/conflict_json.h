// A conflict's JSON record, as the page's result of a transfer taken in writes it and as the
// conflicts kept for later store and read it back: its sides flattened into its own members.
#pragma once

#include "common/record_codec.h"
#include "pair/merge_types.h"

namespace tamberlyn::pair {

extern const json::Record<PairConflict> kConflictRecord;

}  // namespace tamberlyn::pair
