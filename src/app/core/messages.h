// The command layer's sentences: every text a page command answers or the page shows from this
// layer, in the system's own Korean, so the catalogs have one place to read them from. A text
// that ends in ": " is a prefix, followed by a detail of its own.
#pragma once

#include <string_view>

#include "common/refusal.h"
#include "pair/messages.h"
#include "records/messages.h"
#include "vault/model/messages.h"

namespace tamberlyn::commands {

// Backups (backup_commands.h).
inline constexpr Message kRecoverOverExistingText{
    "기존 금고가 있을 때는 복구 가져오기를 사용하세요"};
inline constexpr Message kNewVaultNeedsEmptyStorageText{
    "새 금고 복구는 비어 있는 저장소에서만 가능합니다"};

// The backup file dialogs (backup_dialogs.h).
// A chosen path that cannot travel back to the page as text (not valid UTF-8).
inline constexpr Message kBackupPathUnusableText{"선택한 파일 경로를 사용할 수 없습니다"};
// A default name that is not a plain file name.
inline constexpr Message kBackupDialogNameText{
    "입력값이 유효하지 않습니다: 백업 파일명이 유효하지 않습니다"};

// The ChatGPT connection (chatgpt_commands.h).
inline constexpr Message kChatgptConnectionText{"ChatGPT 연결을 확인하세요"};
inline constexpr Message kSetupPageUnknownText{"지원하지 않는 안내 페이지입니다"};
inline constexpr Message kBrowserFailedText{"브라우저를 열지 못했습니다"};

// The pasteboard (clipboard.h).
inline constexpr Message kPasteboardPoisonedText{"보안 클립보드 상태가 손상되었습니다"};
inline constexpr Message kPasteboardReleasedText{"보안 클립보드가 이미 종료됐습니다"};
inline constexpr Message kPasteboardWriteFailedText{"운영체제 클립보드 작업이 실패했습니다"};

// Copying a value (copy_command.h).
inline constexpr Message kImageTypeMissingText{"이미지 형식 정보가 없습니다"};
inline constexpr Message kImageCopyFailedText{"이미지 클립보드 쓰기에 실패했습니다"};
inline constexpr Message kTextCopyNotTextText = records::kNotTextDetail;
inline constexpr Message kTextCopyFailedText{"클립보드 쓰기에 실패했습니다"};
inline constexpr Message kClipboardTrackerFailedText{"클립보드 보호 상태를 가져오지 못했습니다"};
inline constexpr Message kClipboardExpiryUnavailableText{
    "클립보드 만료 worker를 사용할 수 없습니다"};

// Desktop settings (desktop_settings.h).
inline constexpr Message kAutostartCheckFailedText{"자동 시작 설정을 확인하지 못했습니다"};
inline constexpr Message kAutostartChangeFailedText{"자동 시작 설정을 변경하지 못했습니다"};
inline constexpr Message kAutostartNotInstalledText{"설치된 Tamberlyn에서 자동 시작을 설정하세요"};
inline constexpr Message kDeviceUnlockNeedsWatchText{
    "설치된 앱에서 OS 잠금 감시를 확인한 뒤 자동 열기를 설정하세요"};

// The dispatcher (dispatch.h).
// A handler that unwound by an exception (its state was not changed by halves: its mutex is
// poisoned).
inline constexpr Message kCommandFailedText{"명령을 처리하지 못했습니다"};

// The .env import (env_commands.h).
inline constexpr Message kEnvPathUnusableText = kBackupPathUnusableText;
inline constexpr Message kEnvStateLockText{"상태를 잠그지 못했습니다"};
inline constexpr Message kEnvPickAgainText{"가져올 파일을 다시 고르세요"};
inline constexpr Message kEnvUnparsedLinesWarning{
    "해석하지 못한 줄이 있어 원본 파일을 보존했습니다."};
inline constexpr Message kEnvOriginalKeptWarning{
    "저장은 됐지만 원본 파일을 안전하게 지울 수 없어 보존했습니다. 원본을 확인한 뒤 직접 지우세요"};

// The command frame (frame.h).
inline constexpr Message kQuittingText{"앱을 종료하고 있습니다"};
inline constexpr Message kOsLockedText{"운영체제가 잠겨 금고를 잠갔습니다"};

// Pairing (pair_resolve.h).
inline constexpr Message kPairStateReadText{"불러오기 상태를 읽지 못했습니다"};
inline constexpr Message kPairNothingToResolveText{"고를 충돌이 없습니다"};
inline constexpr Message kPairSlotCheckText{pair::kSlotPoisonedText};
inline constexpr Message kPairCancelledText{pair::kCancelledText};
inline constexpr Message kPairStartFailedMessage{pair::kPairStartFailedText};
// The password typed to answer conflicts does not open the received vault.
inline constexpr Message kPairResolvePasswordText{
    "마스터 비밀번호가 맞지 않습니다. 받은 금고의 마스터 비밀번호를 다시 적으세요."};

// The pairing transfer (pair_transfer.h).
inline constexpr Message kPairPendingPoisonedText{"불러오기 상태를 지우지 못했습니다"};

// Project access (project_commands.h).
inline constexpr Message kFolderPathUnusable{"선택한 폴더 경로를 사용할 수 없습니다"};

// Reveals (reveal_commands.h).
inline constexpr Message kRevealStateFailedText{"reveal 허용 상태를 가져오지 못했습니다"};
inline constexpr Message kRevealFocusRequiredText{"활성 창의 실제 보기 동작이 필요합니다"};
inline constexpr Message kRevealGrantRefusedText{"보기 허용권이 만료되었거나 사용할 수 없습니다"};

// The security reset (security_reset.h).
inline constexpr Message kSamePasswordDetail{"이전과 다른 새 비밀번호를 입력하세요"};

// Set-up (setup.h).
inline constexpr Message kPasteboardFailedText{"보안 클립보드를 시작하지 못했습니다"};
inline constexpr Message kLoginSessionUnavailableText{"OS 로그인 세션을 확인하지 못했습니다"};
inline constexpr Message kStorageErrorPrefix{"이 계정의 금고를 열지 못했습니다: "};

// The application state (state.h).
inline constexpr Message kVaultPoisonedText{"금고 상태를 안전하게 가져오지 못했습니다"};
// What enabling device unlock answers here (the detail of an InvalidInput vault error).
inline constexpr Message kDeviceUnlockUnavailableText{
    "이 환경에서는 기기 자동 열기를 사용할 수 없습니다"};

// Updates (update_commands.h).
inline constexpr Message kUpdateWorkerFailedText{"업데이트 작업을 완료하지 못했습니다"};
inline constexpr Message kAiStopUnconfirmedText{
    "AI 작업의 종료를 확인하지 못했습니다. 금고는 잠긴 상태입니다. 잠시 후 다시 시도하세요"};
inline constexpr Message kUpdateApplyFailedText{
    "업데이트를 적용하지 못했습니다. 금고는 잠긴 상태이며 비밀번호로 다시 열 수 있습니다."};

// The vault's lifecycle (vault_lifecycle.h).
inline constexpr Message kVaultExistsDetail{"금고가 이미 초기화되었습니다"};
inline constexpr Message kDisplayNameDetail{"금고 이름은 1~200바이트여야 합니다"};
inline constexpr Message kFirstFolderName{vault::kDefaultFolderName};

// Vault settings (vault_settings.h).
inline constexpr Message kUnknownSortDetail{"알 수 없는 정렬입니다"};
inline constexpr Message kUnknownLanguageDetail{"알 수 없는 언어입니다"};
inline constexpr Message kAutoLockRangeDetail{
    "자동 잠금은 사용 안 함(0) 또는 30초~8시간이어야 합니다"};

}  // namespace tamberlyn::commands
