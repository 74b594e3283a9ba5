// The backups' sentences: every text backup and restore answer with, in the system's own Korean, so
// the catalogs have one place to read them from.
#pragma once

#include <string_view>

namespace tamberlyn::vault {

// Backups (backup.h).
// "백업 파일명이 유효하지 않습니다" and "기존 백업 파일을 덮어쓰지 않습니다".
inline constexpr std::string_view kBadBackupNameDetail = "백업 파일명이 유효하지 않습니다";
inline constexpr std::string_view kNoOverwriteDetail = "기존 백업 파일을 덮어쓰지 않습니다";
// An export's folder, named after ": ": one where another user could replace the file, or the
// vault's own folder (or one inside it).
inline constexpr std::string_view kSharedExportFolderDetail =
    "다른 사용자가 파일을 바꿀 수 있는 폴더에는 백업을 내보내지 않습니다";
inline constexpr std::string_view kVaultExportFolderDetail =
    "금고가 있는 폴더에는 백업을 내보내지 않습니다";

}  // namespace tamberlyn::vault
