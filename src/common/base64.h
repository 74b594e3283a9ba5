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

// Refuses non-canonical text: padding wrong for the variant, non-zero trailing bits, white
// space, characters of the other alphabet, '=' anywhere but at the end.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text,
                                                       Base64Variant variant);
// The same rules, decoding into storage that is wiped on release (also when the text is refused
// half-way), for texts that carry secret content.
std::optional<SecretBytes> base64_decode_secret(std::string_view text, Base64Variant variant);

}  // namespace tamberlyn
