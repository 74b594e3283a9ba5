// Whether a release is genuine and newer: the trust anchor built into the program, the signed
// manifest published on the product's web site, the release version rule and the archive
// digest. Pure computation on bytes in memory, no state: any thread may call these.
//
// Every failure answers kGenericFailureText, except the two texts of parse_trust_anchor that
// say the build has no signed updates (yet).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "updater/messages.h"
#include "updater/settings.h"

namespace tamberlyn::updater {

inline constexpr std::uint64_t kMaxArchiveBytes = 268'435'456;
inline constexpr std::size_t kManifestContextBytes = 30;

// The trust anchor. Keys stay as their base64 text; users decode them again.
struct Trust {
  std::optional<std::string> manifest_public_key;  // signs manifests
  std::optional<std::string> windows_publisher;    // carried, never examined here
  std::optional<std::string> macos_team_id;        // carried, never examined here
  // Signs the file list of a release bundle for this operating system.
  std::optional<std::string> linux_bundle_key;
};

struct Manifest {
  std::string product;
  std::string version;
  std::string target;
  std::string sha256;
  std::uint64_t archive_bytes = 0;
};

using Version = std::array<std::uint32_t, 3>;

// Parses the trust JSON and checks it for this operating system: a manifest key of 32 bytes
// and a bundle key of 32 bytes.
[[nodiscard]] std::expected<Trust, Refusal> parse_trust_anchor(std::string_view trust_json);
[[nodiscard]] bool trust_anchor_available(std::string_view trust_json);

// The signed manifest {payload, signature} checked with the trust's manifest key over the
// signing context followed by the payload, then the payload read as a Manifest and its rules
// checked. Strict Ed25519: non-canonical S and small-order points are refused.
[[nodiscard]] std::expected<Manifest, Refusal> verify_signed_manifest(
    std::span<const std::uint8_t> bytes, const Trust& trust, std::string_view context,
    std::string_view release_target);

// Three dot-separated decimal numbers of 32 bits, no leading zeros.
[[nodiscard]] std::expected<Version, Refusal> parse_release_version(std::string_view text);
[[nodiscard]] bool version_newer(const Version& a, const Version& b) noexcept;

// SHA-256 as 64 lower-case hexadecimal digits.
[[nodiscard]] std::string archive_sha256_hex(std::span<const std::uint8_t> bytes);

// A standard base64 Ed25519 public key of 32 bytes; none for anything else.
[[nodiscard]] std::optional<std::array<std::uint8_t, 32>> decode_public_key(std::string_view b64);

// Strict Ed25519 verification of `signature` (64 bytes) over `context` followed by `message`.
[[nodiscard]] bool verify_ed25519(const std::array<std::uint8_t, 32>& key,
                                  std::span<const std::uint8_t> signature,
                                  std::string_view context, std::span<const std::uint8_t> message);

}  // namespace tamberlyn::updater
