// The application's version. It is set once, as the project's version in the top-level
// CMakeLists.txt, which hands it to every target that links this library.
#pragma once

#include <string_view>

namespace tamberlyn {

inline constexpr std::string_view kAppVersion = TAMBERLYN_VERSION;
inline constexpr unsigned kAppVersionMajor = TAMBERLYN_VERSION_MAJOR;
inline constexpr unsigned kAppVersionMinor = TAMBERLYN_VERSION_MINOR;
inline constexpr unsigned kAppVersionPatch = TAMBERLYN_VERSION_PATCH;

}  // namespace tamberlyn
