// The skill install's sentences: every text the skill install answers with, in the system's own
// Korean, so the catalogs have one place to read them from.
#pragma once

#include <string_view>

namespace tamberlyn::ai_skill {

// The skill install (skill.h).
// The detail of every failure of the installer (an InvalidInput vault error).
inline constexpr std::string_view kSkillInstallMessage =
    "tmbl 스킬을 설치하지 못했습니다. 홈 폴더의 스킬 경로와 권한을 확인하세요";

}  // namespace tamberlyn::ai_skill
