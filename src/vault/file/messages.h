// The vault file's sentences: every text the vault file and the password rule answer with, in the
// system's own Korean, so the catalogs have one place to read them from.
#pragma once

#include <array>
#include <string_view>

namespace tamberlyn::vault {

// The master password (password.h).
inline constexpr std::string_view kMasterPasswordTooShort =
    "마스터 비밀번호는 10자 이상이어야 합니다";
inline constexpr std::string_view kMasterPasswordTooLong = "마스터 비밀번호가 너무 깁니다";

// The password's strength rule (password_policy.h).
inline constexpr std::string_view kPasswordNotTextDetail = "올바른 문자로 비밀번호를 입력하세요";
inline constexpr std::string_view kPasswordRepeatedDetail =
    "같은 문자나 짧은 패턴을 반복한 비밀번호는 사용할 수 없습니다";
inline constexpr std::string_view kPasswordCommonDetail =
    "흔히 쓰이는 비밀번호입니다. 다른 고유한 암호문구를 입력하세요";
inline constexpr std::string_view kPasswordRunDetail =
    "연속 숫자나 키보드 배열 대신 고유한 암호문구를 입력하세요";

// The common passwords the strength rule refuses: words it compares against, not messages
// (password_policy.h). Compared in this order against the normalised password. The last four are
// the product's name, in Latin letters and in Hangul, and the Korean words for "password" and
// "master password".
inline constexpr std::array<std::string_view, 27> kCommonPasswords = {
    "password",
    "password1",
    "password123",
    "password123!",
    "passw0rd",
    "p@ssw0rd",
    "letmein",
    "welcome",
    "welcomehome",
    "iloveyou",
    "iloveyousomuch",
    "trustno1",
    "administrator",
    "changeme",
    "qwerty",
    "qwertyuiop",
    "qwerty12345",
    "1234567890",
    "thisismypassword",
    "mypassword",
    "masterpassword",
    "passwordpassword",
    "correcthorsebatterystaple",
    "tamberlyn",
    "탬벌린",
    "비밀번호",
    "마스터비밀번호",
};

}  // namespace tamberlyn::vault
