// The updater's readers of outside bytes: the signed manifest envelope, the manifest inside it
// (reached by signing the input with a key made at start-up), the trust anchor, the update
// preferences and the release version.
#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/base64.h"
#include "common/crypto.h"
#include "updater/manifest.h"
#include "updater/state.h"

namespace {

using namespace tamberlyn;

struct FuzzKey {
  std::array<std::uint8_t, 32> public_key{};
  std::array<std::uint8_t, 64> secret_key{};
  updater::Trust trust;
  FuzzKey() {
    crypto::ensure_initialized();
    crypto_sign_keypair(public_key.data(), secret_key.data());
    trust.manifest_public_key = base64_encode(public_key, Base64Variant::Standard);
  }
};

const FuzzKey& fuzz_key() {
  static const FuzzKey key;
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> input(data + 1, size - 1);
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  const std::string& context = updater::built_in_updater_settings().manifest_context;
  switch (data[0] % 5) {
    case 0:
      (void)updater::verify_signed_manifest(input, fuzz_key().trust, context,
                                            updater::kReleaseTarget);
      break;
    case 1: {
      // The input as a payload signed with the fuzz key: the manifest reader behind a valid
      // signature.
      std::string message = context;
      message.append(text);
      std::array<std::uint8_t, 64> signature{};
      crypto_sign_detached(signature.data(), nullptr,
                           reinterpret_cast<const std::uint8_t*>(message.data()), message.size(),
                           fuzz_key().secret_key.data());
      const std::string envelope = "{\"payload\":\"" + base64_encode(input, Base64Variant::Standard) +
                                   "\",\"signature\":\"" +
                                   base64_encode(signature, Base64Variant::Standard) + "\"}";
      auto manifest = updater::verify_signed_manifest(
          std::span(reinterpret_cast<const std::uint8_t*>(envelope.data()), envelope.size()),
          fuzz_key().trust, context, updater::kReleaseTarget);
      if (manifest) (void)updater::parse_release_version(manifest->version);
      break;
    }
    case 2:
      (void)updater::parse_trust_anchor(text);
      break;
    case 3:
      if (auto p = updater::parse_updater_preferences(input)) {
        (void)updater::write_updater_preferences(*p);
      }
      break;
    default:
      (void)updater::parse_release_version(text);
      break;
  }
  return 0;
}
