// The fast reader of current vault bodies: one pass over the text straight into the document
// for the records and their fields (the bulk of every body), the generic reader for the small
// rest. It takes only what the generic decoder would take with the same result; anything else
// (an older version, a repeated key, a field without revision, a number or string it does not
// read itself, any fault) it leaves to the generic decoder, which then decides.
//
// Pure function; no I/O, no shared state, thread-safe. A large body's records are read on a few
// threads, each from its own start; the result is the one-thread reader's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "vault/model/decode.h"
#include "vault/model/opening_threads.h"

namespace tamberlyn::vault {

// From this many bytes of records on (counted from the records' start to the body's end), the
// records are read in `threads` parts (up to kMaxOpeningThreads), each on a thread of its own
// but the first.
inline constexpr std::size_t kSplitBodyReadBytes = std::size_t{1} << 20;

// The decoded body, or nothing when the generic decoder must read it. A result here equals
// decode_vault_body_generic's for the same bytes (a version 14 body, no upgrade).
// `split_from_bytes` and `threads` are for tests that read small bodies in several parts.
[[nodiscard]] std::optional<DecodedVaultBody> read_current_vault_body(
    std::span<const std::uint8_t> body, std::size_t split_from_bytes = kSplitBodyReadBytes,
    std::size_t threads = opening_threads());

}  // namespace tamberlyn::vault
