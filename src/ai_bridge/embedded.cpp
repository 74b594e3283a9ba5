#include "ai_bridge/embedded.h"

#include <cstddef>

#include "cli/bridge.h"

// The bridge's bytes, placed by the assembler between two hidden symbols. The file is named by
// the build (TAMBERLYN_BRIDGE_IMAGE_FILE) and rebuilt whenever the bridge is.
asm(".section .rodata.tmbl_bridge_image,\"a\",@progbits\n"
    ".balign 16\n"
    ".globl tmbl_bridge_image_begin\n"
    ".hidden tmbl_bridge_image_begin\n"
    "tmbl_bridge_image_begin:\n"
    ".incbin \"" TAMBERLYN_BRIDGE_IMAGE_FILE
    "\"\n"
    ".globl tmbl_bridge_image_end\n"
    ".hidden tmbl_bridge_image_end\n"
    "tmbl_bridge_image_end:\n"
    ".previous\n");

extern "C" {
__attribute__((visibility("hidden"))) extern const std::uint8_t tmbl_bridge_image_begin[];
__attribute__((visibility("hidden"))) extern const std::uint8_t tmbl_bridge_image_end[];
}

namespace tamberlyn::ai_bridge_install {

BridgeImage embedded_bridge_image() {
  const auto size = static_cast<std::size_t>(tmbl_bridge_image_end - tmbl_bridge_image_begin);
  return BridgeImage{std::span<const std::uint8_t>(tmbl_bridge_image_begin, size),
                     cli::kBridgeRevision};
}

Artifact embedded_bridge_artifact() { return artifact_of(embedded_bridge_image()); }

std::expected<std::filesystem::path, vault::VaultError> install_ai_bridge() {
  auto base = bridge_install_dir();
  if (!base) return std::unexpected(bridge_install_error_message(base.error()));
  return install_ai_bridge_into(*base, embedded_bridge_image());
}

}  // namespace tamberlyn::ai_bridge_install
