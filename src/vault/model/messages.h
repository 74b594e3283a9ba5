// The vault document's sentences: every text the vault's errors and validation answer with, in the
// system's own Korean, so the catalogs have one place to read them from.
#pragma once

#include <string_view>

namespace tamberlyn::vault {

// The vault's error (error.h).
// The fixed prefix of InvalidInput's message.
inline constexpr std::string_view kInvalidInputPrefix = "입력값이 유효하지 않습니다: ";

// The message of each other kind of error (error.cpp).
inline constexpr std::string_view kAuthenticationFailedErrorMessage =
    "인증 또는 금고 무결성 검증에 실패했습니다";
inline constexpr std::string_view kUnlockThrottledErrorMessage =
    "입력 시도가 반복되어 잠시 대기해야 합니다";
inline constexpr std::string_view kAuditCorruptErrorMessage = "감사 체인이 손상되었습니다";
inline constexpr std::string_view kSecurityJournalCorruptErrorMessage =
    "잠금 상태 보안 저널이 손상되었습니다";
inline constexpr std::string_view kSecurityJournalUnavailableErrorMessage =
    "운영체제 보안 저장소에서 저널 키를 열 수 없습니다";
inline constexpr std::string_view kLockedErrorMessage = "금고가 잠겨 있습니다";
inline constexpr std::string_view kFieldNotFoundErrorMessage = "요청한 정보를 찾을 수 없습니다";
inline constexpr std::string_view kFieldAmbiguousErrorMessage = "같은 이름의 정보가 여러 개입니다";
inline constexpr std::string_view kAgentAccessDisabledErrorMessage =
    "이 정보는 AI 접근이 꺼져 있습니다";
inline constexpr std::string_view kInvalidFormatErrorMessage =
    "지원하지 않거나 손상된 금고 형식입니다";
inline constexpr std::string_view kInvalidKdfErrorMessage =
    "KDF 매개변수가 허용 범위를 벗어났습니다";
inline constexpr std::string_view kUnsafePathErrorMessage = "금고 경로가 안전하지 않습니다";
inline constexpr std::string_view kAlreadyOpenErrorMessage =
    "금고가 다른 프로세스에서 사용 중입니다";
inline constexpr std::string_view kAnchorUnavailableErrorMessage =
    "운영체제 보안 저장소를 사용할 수 없어 금고를 열 수 없습니다";
inline constexpr std::string_view kAnchorMissingErrorMessage =
    "이 기기에 금고 검증 기록이 없습니다. 원본 파일을 보존하고 새 PC나 빈 저장소에서 ‘백업 "
    "파일로 금고 가져오기’를 사용하세요. 백업 당시 마스터 비밀번호가 필요합니다";
inline constexpr std::string_view kRollbackDetectedErrorMessage =
    "금고 rollback 또는 보안 anchor 불일치를 감지했습니다";
inline constexpr std::string_view kRestoreFailedErrorMessage =
    "암호화 백업 복구 검증에 실패했습니다";
inline constexpr std::string_view kSecurityResetNotAppliedErrorMessage =
    "보안 재설정 저장에 실패해 이전 금고가 유지됩니다. 이전 비밀번호로 여세요. 변경 전 백업은 "
    "vault/backups에 보존됩니다";
inline constexpr std::string_view kSecurityResetIncompleteErrorMessage =
    "새 금고 파일은 확인했지만 보안 재설정이 완료되지 않았습니다. 새 비밀번호로 다시 열어 이전 "
    "신원 회수를 완료하세요. 금고와 vault/backups의 변경 전 백업을 삭제하지 마세요";
inline constexpr std::string_view kSecurityResetUncertainErrorMessage =
    "보안 재설정 저장 결과를 확인할 수 없습니다. 금고와 vault/backups의 변경 전 백업을 삭제하지 "
    "마세요. 저장 장치를 확인한 뒤 앱을 다시 실행하고 새 비밀번호, 이전 비밀번호 순서로 "
    "확인하세요";
inline constexpr std::string_view kStorageErrorMessage = "저장 공간 오류";
inline constexpr std::string_view kSerializationErrorMessage = "직렬화 형식 오류";
inline constexpr std::string_view kCryptoErrorMessage = "암호 연산 오류";

// Validation (validate.h).
// The folder a document without folders gains.
inline constexpr std::string_view kDefaultFolderName = "나의 폴더";
// The field messages of validate_secret_field (details of InvalidInput).
inline constexpr std::string_view kFieldLabelMessage = "정보 이름 또는 설명이 유효하지 않습니다";
inline constexpr std::string_view kFieldValueSizeMessage = "정보 값 크기가 유효하지 않습니다";
inline constexpr std::string_view kFieldNumberMessage = "숫자 정보는 숫자만 넣을 수 있습니다";
inline constexpr std::string_view kFieldDateMessage = "날짜 정보는 YYYY-MM-DD 형식이어야 합니다";
inline constexpr std::string_view kFieldImageMessage = "이미지 형식 또는 크기가 유효하지 않습니다";
inline constexpr std::string_view kFieldFileMessage = "파일 형식 또는 크기가 유효하지 않습니다";

// The approval card's note after a variable's name, for the carriers that have one
// (carrier_rows.h); the page keeps the same keys.
inline constexpr std::string_view kFileCarrierNote = "임시 파일 경로";
inline constexpr std::string_view kProxyCarrierNote =
    "프록시: {hosts}에만 값 주입, 프로세스는 가짜 토큰만 받음";
inline constexpr std::string_view kAgentCarrierNote = "SSH agent: 키는 Tamberlyn 안에서만 서명";

// A path on the way to one of our folders, or to a folder the user chose, that someone else
// could change (the text before ": " and the path that was refused): the bridge and skill
// installers, the tunnel's folder and project folders say the same (error.h).
inline constexpr std::string_view kUntrustedPathMessage =
    "다른 사용자가 바꿀 수 있는 경로여서 사용하지 않았습니다";

// Said alike by the layers that reach the vault from above.
// An AI connection that is not this vault's, or could not be read: the AI manager, the vault's
// AI access, project folders, the bridge installer and the host adapters.
inline constexpr std::string_view kAiConnectionCheckMessage = "AI 연결을 확인하세요";
// A vault that could not be read for a check: project folders and pairing.
inline constexpr std::string_view kVaultCheckFailedMessage = "금고를 확인하지 못했습니다";

}  // namespace tamberlyn::vault
