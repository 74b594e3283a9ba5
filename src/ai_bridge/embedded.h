// The bridge executable the program carries: `tamberlyn-mcp`, built first and embedded byte
// for byte at build time, and the install of exactly those bytes.
#pragma once

#include <expected>
#include <filesystem>

#include "ai_bridge_install/installer.h"
#include "ai_bridge_install/manifest.h"
#include "vault/model/error.h"

namespace tamberlyn::ai_bridge_install {

// The embedded executable and its revision (the bridge's own kBridgeRevision).
[[nodiscard]] BridgeImage embedded_bridge_image();
// Its revision, digest and length; the digest is computed afresh on every call.
[[nodiscard]] Artifact embedded_bridge_artifact();

// install_ai_bridge_into the application data directory (bridge_install_dir) with the
// embedded executable. Runs on any thread; takes no application lock.
[[nodiscard]] std::expected<std::filesystem::path, vault::VaultError> install_ai_bridge();

}  // namespace tamberlyn::ai_bridge_install
