// The slot manifest `owner.json` of the bridge directory: which bridge is installed, which
// install is in flight, and what an interrupted replacement left in the previous and retired
// slots. Text only here; the installer reads and writes the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/crypto.h"

namespace tamberlyn::ai_bridge_install {

inline constexpr std::size_t kMaxManifestBytes = 4096;
inline constexpr std::uint8_t kRetiredSlotCount = 8;  // slots 0 to 7

// One bridge executable as recorded.
struct Artifact {
  std::uint32_t revision = 0;
  Digest32 digest{};  // SHA-256 of the whole executable
  std::uint64_t bytes = 0;

  // "The same": revision, digest and length equal.
  bool operator==(const Artifact& other) const {
    return revision == other.revision && matches(other);
  }
  // Digest and length equal, whatever the revision.
  bool matches(const Artifact& other) const {
    return crypto::constant_time_equal(digest, other.digest) && bytes == other.bytes;
  }
};

struct RetiredImage {
  std::uint8_t slot = 0;  // 0 to 7
  Artifact artifact;

  bool operator==(const RetiredImage&) const = default;
};

struct Manifest {
  std::optional<Artifact> active;     // the bridge believed installed
  std::optional<Artifact> pending;    // an install begun and not yet confirmed
  std::optional<Artifact> previous;   // the bridge in the previous slot
  std::vector<RetiredImage> retired;  // distinct slots

  bool operator==(const Manifest&) const = default;
};

// Every retired slot is at most 7 and appears once.
[[nodiscard]] bool retired_slots_valid(const Manifest& manifest);

// Reads the JSON form: an object whose members "active", "pending", "previous" (each an
// artifact or null) and "retired" (an array) are all optional, or an array of those four values
// in that order. An unknown or repeated member, a missing member of an artifact or retired
// image, a number out of range, trailing text or an invalid slot list is refused with a reason.
[[nodiscard]] std::expected<Manifest, std::string> parse_bridge_manifest(
    std::span<const std::uint8_t> text);

// The compact JSON form: "active" and "pending" always (null when absent), "previous" only
// when present, "retired" only when not empty; artifacts as {"revision","digest","bytes"}.
// Refused when the slots are invalid or the text would exceed kMaxManifestBytes.
[[nodiscard]] std::expected<std::string, std::string> serialize_bridge_manifest(
    const Manifest& manifest);

}  // namespace tamberlyn::ai_bridge_install
