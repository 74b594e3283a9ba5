// The bridge's slot manifest is read from a file any program of the user could have written:
// any input must end in a manifest or a refusal, and a manifest read back from its own writing
// must be the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "ai_bridge_install/manifest.h"
#include "common/bytes.h"

using namespace tamberlyn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto manifest =
      ai_bridge_install::parse_bridge_manifest(std::span<const std::uint8_t>(data, size));
  if (!manifest) return 0;
  auto text = ai_bridge_install::serialize_bridge_manifest(*manifest);
  if (!text) std::abort();  // everything read is writable: slots were checked on the way in
  auto again = ai_bridge_install::parse_bridge_manifest(as_bytes(*text));
  if (!again || !(*again == *manifest)) std::abort();
  return 0;
}
