// The desktop application's sentences: every text the desktop start shows, in the system's own
// Korean, so the catalogs have one place to read them from.
#pragma once

#include <string_view>

namespace tamberlyn::gui {

// The desktop start (desktop_main.h).
inline constexpr std::string_view kBuildFailedText = "Tamberlyn 빌드에 실패했습니다";

}  // namespace tamberlyn::gui
