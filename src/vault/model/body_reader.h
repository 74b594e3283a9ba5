// The fast reader of current vault bodies: one pass over the text straight into the document
// for the records and their fields (the bulk of every body), the generic reader for the small
// rest. It takes only what the generic decoder would take with the same result; anything else
// (an older version, a repeated key, a field without revision, a number or string it does not
// read itself, any fault) it leaves to the generic decoder, which then decides.
//
// Pure function; no I/O, no shared state, thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "vault/model/decode.h"

namespace tamberlyn::vault {

// The decoded body, or nothing when the generic decoder must read it. A result here equals
// decode_vault_body_generic's for the same bytes (a version 14 body, no upgrade).
[[nodiscard]] std::optional<DecodedVaultBody> read_current_vault_body(
    std::span<const std::uint8_t> body);

}  // namespace tamberlyn::vault
