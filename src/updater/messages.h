// The updater's sentences: every text the update check, staging and install answer with, in the
// system's own Korean, so the catalogs have one place to read them from.
#pragma once

#include <string_view>

#include "common/refusal.h"

namespace tamberlyn::updater {

// The install (install.h).
inline constexpr Message kUpdateBusyText{"업데이트 처리 중입니다. 잠시 후 다시 시도하세요"};
inline constexpr Message kVersionChangedText{"업데이트 버전이 바뀌었습니다. 다시 확인하세요"};

// The release manifest (manifest.h).
inline constexpr Message kTrustNotReadyText{
    "서명된 업데이트는 아직 준비 중입니다. 현재 앱은 변경하지 않았습니다."};
inline constexpr Message kTrustNotReadyForOsText{
    "이 운영체제의 서명된 업데이트는 아직 준비 중입니다."};

// Preferences and status (settings.h).
// Every check, download, staging and file failure of the updater answers this one text: the
// user is never told which check failed.
inline constexpr Message kGenericFailureText{
    "업데이트를 검증하거나 적용하지 못했습니다. 기존 앱을 보존하고 공식 다운로드를 확인하세요."};
inline constexpr Message kNoUpdaterText{"업데이트 상태를 읽지 못했습니다"};

}  // namespace tamberlyn::updater
