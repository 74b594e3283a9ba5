#include "ai_bridge_install/manifest.h"

#include <array>
#include <limits>
#include <string_view>

#include "common/json.h"

namespace tamberlyn::ai_bridge_install {
namespace {

using Error = std::unexpected<std::string>;

std::expected<std::uint64_t, std::string> read_unsigned(const json::Value& v, std::uint64_t max,
                                                        std::string_view what) {
  if (!v.is_number_unsigned()) return Error(std::string(what) + ": not an unsigned integer");
  const auto n = v.get<std::uint64_t>();
  if (n > max) return Error(std::string(what) + ": out of range");
  return n;
}

std::expected<Artifact, std::string> read_artifact(const json::Value& v) {
  if (!v.is_object()) return Error("artifact: not an object");
  std::optional<std::uint32_t> revision;
  std::optional<Digest32> digest;
  std::optional<std::uint64_t> bytes;
  for (const auto& [key, member] : v.get_ref<const json::Object&>()) {
    if (key == "revision") {
      auto n = read_unsigned(member, std::numeric_limits<std::uint32_t>::max(), "revision");
      if (!n) return Error(n.error());
      revision = static_cast<std::uint32_t>(*n);
    } else if (key == "digest") {
      if (!member.is_array() || member.size() != 32) return Error("digest: not 32 numbers");
      Digest32 d{};
      for (std::size_t i = 0; i < 32; ++i) {
        auto b = read_unsigned(member[i], 255, "digest");
        if (!b) return Error(b.error());
        d[i] = static_cast<std::uint8_t>(*b);
      }
      digest = d;
    } else if (key == "bytes") {
      auto n = read_unsigned(member, std::numeric_limits<std::uint64_t>::max(), "bytes");
      if (!n) return Error(n.error());
      bytes = *n;
    } else {
      return Error("artifact: unknown member");
    }
  }
  if (!revision || !digest || !bytes) return Error("artifact: missing member");
  return Artifact{*revision, *digest, *bytes};
}

std::expected<std::optional<Artifact>, std::string> read_optional_artifact(const json::Value& v) {
  if (v.is_null()) return std::optional<Artifact>{};
  auto a = read_artifact(v);
  if (!a) return Error(a.error());
  return std::optional<Artifact>(*a);
}

std::expected<RetiredImage, std::string> read_retired_image(const json::Value& v) {
  if (!v.is_object()) return Error("retired image: not an object");
  std::optional<std::uint8_t> slot;
  std::optional<Artifact> artifact;
  for (const auto& [key, member] : v.get_ref<const json::Object&>()) {
    if (key == "slot") {
      auto n = read_unsigned(member, 255, "slot");
      if (!n) return Error(n.error());
      slot = static_cast<std::uint8_t>(*n);
    } else if (key == "artifact") {
      auto a = read_artifact(member);
      if (!a) return Error(a.error());
      artifact = *a;
    } else {
      return Error("retired image: unknown member");
    }
  }
  if (!slot || !artifact) return Error("retired image: missing member");
  return RetiredImage{*slot, *artifact};
}

std::expected<std::vector<RetiredImage>, std::string> read_retired(const json::Value& v) {
  if (!v.is_array()) return Error("retired: not an array");
  std::vector<RetiredImage> out;
  for (const json::Value& element : v) {
    auto image = read_retired_image(element);
    if (!image) return Error(image.error());
    out.push_back(*image);
  }
  return out;
}

void write_artifact(json::Writer& w, const Artifact& a) {
  w.begin_object();
  w.key("revision");
  w.u64(a.revision);
  w.key("digest");
  w.byte_array(a.digest);
  w.key("bytes");
  w.u64(a.bytes);
  w.end_object();
}

}  // namespace

bool retired_slots_valid(const Manifest& manifest) {
  std::array<bool, kRetiredSlotCount> seen{};
  for (const RetiredImage& image : manifest.retired) {
    if (image.slot >= kRetiredSlotCount || seen[image.slot]) return false;
    seen[image.slot] = true;
  }
  return true;
}

std::expected<Manifest, std::string> parse_bridge_manifest(std::span<const std::uint8_t> text) {
  auto parsed = json::parse(text);
  if (!parsed) return Error("not JSON: " + parsed.error().message);
  const json::Value& root = *parsed;
  Manifest manifest;
  if (root.is_object()) {
    for (const auto& [key, member] : root.get_ref<const json::Object&>()) {
      std::optional<Artifact>* slot = key == "active"     ? &manifest.active
                                      : key == "pending"  ? &manifest.pending
                                      : key == "previous" ? &manifest.previous
                                                          : nullptr;
      if (slot != nullptr) {
        auto a = read_optional_artifact(member);
        if (!a) return Error(a.error());
        *slot = *a;
      } else if (key == "retired") {
        auto r = read_retired(member);
        if (!r) return Error(r.error());
        manifest.retired = std::move(*r);
      } else {
        return Error("manifest: unknown member");
      }
    }
  } else if (root.is_array()) {
    if (root.size() != 4) return Error("manifest: not four values");
    std::optional<Artifact>* slots[3] = {&manifest.active, &manifest.pending, &manifest.previous};
    for (std::size_t i = 0; i < 3; ++i) {
      auto a = read_optional_artifact(root[i]);
      if (!a) return Error(a.error());
      *slots[i] = *a;
    }
    auto r = read_retired(root[3]);
    if (!r) return Error(r.error());
    manifest.retired = std::move(*r);
  } else {
    return Error("manifest: not an object");
  }
  if (!retired_slots_valid(manifest)) return Error("manifest: invalid retired slots");
  return manifest;
}

std::expected<std::string, std::string> serialize_bridge_manifest(const Manifest& manifest) {
  if (!retired_slots_valid(manifest)) return Error("manifest: invalid retired slots");
  json::Writer w;
  w.begin_object();
  w.key("active");
  manifest.active ? write_artifact(w, *manifest.active) : w.null();
  w.key("pending");
  manifest.pending ? write_artifact(w, *manifest.pending) : w.null();
  if (manifest.previous) {
    w.key("previous");
    write_artifact(w, *manifest.previous);
  }
  if (!manifest.retired.empty()) {
    w.key("retired");
    w.begin_array();
    for (const RetiredImage& image : manifest.retired) {
      w.begin_object();
      w.key("slot");
      w.u64(image.slot);
      w.key("artifact");
      write_artifact(w, image.artifact);
      w.end_object();
    }
    w.end_array();
  }
  w.end_object();
  const SecretString text = w.take();
  if (text.size() > kMaxManifestBytes) return Error("manifest: too large");
  return std::string(text.data(), text.size());
}

}  // namespace tamberlyn::ai_bridge_install
