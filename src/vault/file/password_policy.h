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

#include "vault/model/error.h"

namespace tamberlyn::vault {

inline constexpr std::string_view kPasswordNotTextDetail = "올바른 문자로 비밀번호를 입력하세요";
inline constexpr std::string_view kPasswordRepeatedDetail =
    "같은 문자나 짧은 패턴을 반복한 비밀번호는 사용할 수 없습니다";
inline constexpr std::string_view kPasswordCommonDetail =
    "흔히 쓰이는 비밀번호입니다. 다른 고유한 암호문구를 입력하세요";
inline constexpr std::string_view kPasswordRunDetail =
    "연속 숫자나 키보드 배열 대신 고유한 암호문구를 입력하세요";

// Compared in this order against the normalised password. The last four are the product's
// name, in Latin letters and in Hangul, and the Korean words for "password" and "master
// password".
inline constexpr std::array<std::string_view, 27> kCommonPasswords = {
    "password",        "password1",        "password123",      "password123!",
    "passw0rd",        "p@ssw0rd",         "letmein",          "welcome",
    "welcomehome",     "iloveyou",         "iloveyousomuch",   "trustno1",
    "administrator",   "changeme",         "qwerty",           "qwertyuiop",
    "qwerty12345",     "1234567890",       "thisismypassword", "mypassword",
    "masterpassword",  "passwordpassword", "correcthorsebatterystaple",
    "tamberlyn",       "탬벌린",           "비밀번호",         "마스터비밀번호",
};

// The digit, alphabet and keyboard-row sequences whose runs are refused, in either direction
// and wrapping round.
inline constexpr std::array<std::string_view, 5> kPasswordRunSequences = {
    "0123456789", "abcdefghijklmnopqrstuvwxyz", "qwertyuiop", "asdfghjkl", "zxcvbnm"};

// Success, or InvalidInput with the detail of the first rule the password breaks.
[[nodiscard]] std::expected<void, VaultError> check_master_password_strength(
    std::span<const std::uint8_t> password);

}  // namespace tamberlyn::vault
