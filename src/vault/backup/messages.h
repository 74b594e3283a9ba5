// The backups' sentences: every text backup and restore answer with, in the system's own Korean, so
// the catalogs have one place to read them from.
#pragma once

#include <string_view>

namespace tamberlyn::vault {

// Backups (backup.h).
// "백업 파일명이 유효하지 않습니다" and "기존 백업 파일을 덮어쓰지 않습니다".
inline constexpr std::string_view kBadBackupNameDetail = "백업 파일명이 유효하지 않습니다";
inline constexpr std::string_view kNoOverwriteDetail = "기존 백업 파일을 덮어쓰지 않습니다";

}  // namespace tamberlyn::vault
