// Strict base64: encoding in the four variants in use, and decoding that accepts only the
// canonical text of each (the one the encoder would have written).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"

namespace tamberlyn {

enum class Base64Variant { Standard, StandardNoPadding, UrlSafe, UrlSafeNoPadding };

std::string base64_encode(std::span<const std::uint8_t> bytes, Base64Variant variant);
// The length of base64_encode's text for `bytes` bytes.
std::size_t base64_encoded_size(std::size_t bytes, Base64Variant variant);
// base64_encode's text written to `out`, which holds base64_encoded_size(bytes.size()) chars.
// Pieces of a multiple of 3 bytes give texts that join into the text of the whole.
void base64_encode_to(std::span<const std::uint8_t> bytes, Base64Variant variant, char* out);

// Refuses non-canonical text: padding wrong for the variant, non-zero trailing bits, white
// space, characters of the other alphabet, '=' anywhere but at the end.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text,
                                                       Base64Variant variant);
// The same rules, decoding into storage that is wiped on release (also when the text is refused
// half-way), for texts that carry secret content.
std::optional<SecretBytes> base64_decode_secret(std::string_view text, Base64Variant variant);

}  // namespace tamberlyn
