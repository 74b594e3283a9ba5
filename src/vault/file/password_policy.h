// The rule every new master password must pass: when a vault is created, when the password is
// changed and at a security reset. After the length rule, the password is normalised (every
// White_Space character dropped, every other one replaced by its full lower-case mapping) and
// refused when it is a short pattern repeated, a well-known password with digits or punctuation
// after it, or a run of digits, letters or a keyboard row.
//
// Pure, thread-safe. The normalised copies are wiped before they are released.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "vault/file/messages.h"
#include "vault/model/error.h"

namespace tamberlyn::vault {

// The digit, alphabet and keyboard-row sequences whose runs are refused, in either direction
// and wrapping round.
inline constexpr std::array<std::string_view, 5> kPasswordRunSequences = {
    "0123456789", "abcdefghijklmnopqrstuvwxyz", "qwertyuiop", "asdfghjkl", "zxcvbnm"};

// Success, or InvalidInput with the detail of the first rule the password breaks.
[[nodiscard]] std::expected<void, VaultError> check_master_password_strength(
    std::span<const std::uint8_t> password);

}  // namespace tamberlyn::vault
