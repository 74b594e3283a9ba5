#include "updater/manifest.h"

#include <sodium.h>

#include <charconv>
#include <vector>

#include "common/base64.h"
#include "common/crypto.h"
#include "common/json.h"

namespace tamberlyn::updater {

namespace {

std::unexpected<Refusal> generic_failure() { return std::unexpected(Refusal(kGenericFailureText)); }

std::string_view as_view(const json::Value& v) {
  const auto& s = v.get_ref<const SecretString&>();
  return {s.data(), s.size()};
}

bool hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::optional<Trust> read_trust(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  Trust trust;
  for (const auto& [key, value] : parsed->items()) {
    std::optional<std::string>* slot = nullptr;
    if (key == "manifest_public_key") {
      slot = &trust.manifest_public_key;
    } else if (key == "windows_publisher") {
      slot = &trust.windows_publisher;
    } else if (key == "macos_team_id") {
      slot = &trust.macos_team_id;
    } else if (key == "linux_bundle_key") {
      slot = &trust.linux_bundle_key;
    } else {
      return std::nullopt;
    }
    if (value.is_null()) continue;
    if (!value.is_string()) return std::nullopt;
    *slot = std::string(as_view(value));
  }
  return trust;
}

std::optional<Manifest> read_manifest(std::span<const std::uint8_t> payload) {
  auto parsed = json::parse(payload);
  if (!parsed || !parsed->is_object() || parsed->size() != 5) return std::nullopt;
  Manifest m;
  int seen = 0;
  for (const auto& [key, value] : parsed->items()) {
    if (key == "archive_bytes") {
      if (!value.is_number_unsigned() || json::is_number_text(value)) return std::nullopt;
      m.archive_bytes = value.get<std::uint64_t>();
      ++seen;
      continue;
    }
    if (!value.is_string()) return std::nullopt;
    std::string text(as_view(value));
    if (key == "product") {
      m.product = std::move(text);
    } else if (key == "version") {
      m.version = std::move(text);
    } else if (key == "target") {
      m.target = std::move(text);
    } else if (key == "sha256") {
      m.sha256 = std::move(text);
    } else {
      return std::nullopt;
    }
    ++seen;
  }
  if (seen != 5) return std::nullopt;
  return m;
}

bool manifest_rules_hold(const Manifest& m, std::string_view release_target) {
  if (m.product != kProductName) return false;
  if (m.target != release_target) return false;
  if (m.archive_bytes < 1 || m.archive_bytes > kMaxArchiveBytes) return false;
  if (m.sha256.size() != 64) return false;
  for (char c : m.sha256) {
    if (!hex_digit(c)) return false;
  }
  if (m.version.size() > 32) return false;
  for (char c : m.version) {
    if (!(c == '.' || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

}  // namespace

std::optional<std::array<std::uint8_t, 32>> decode_public_key(std::string_view b64) {
  auto bytes = base64_decode(b64, Base64Variant::Standard);
  if (!bytes || bytes->size() != 32) return std::nullopt;
  std::array<std::uint8_t, 32> key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

bool verify_ed25519(const std::array<std::uint8_t, 32>& key,
                    std::span<const std::uint8_t> signature, std::string_view context,
                    std::span<const std::uint8_t> message) {
  crypto::ensure_initialized();
  if (signature.size() != crypto_sign_BYTES) return false;
  std::vector<std::uint8_t> signed_message;
  signed_message.reserve(context.size() + message.size());
  signed_message.insert(signed_message.end(), context.begin(), context.end());
  signed_message.insert(signed_message.end(), message.begin(), message.end());
  // libsodium's verification is the strict one: S below the group order, no small-order R or
  // key, a canonical key encoding.
  return crypto_sign_verify_detached(signature.data(), signed_message.data(),
                                     signed_message.size(), key.data()) == 0;
}

std::expected<Trust, Refusal> parse_trust_anchor(std::string_view trust_json) {
  auto trust = read_trust(trust_json);
  if (!trust) return generic_failure();
  if (!trust->manifest_public_key) return std::unexpected(kTrustNotReadyText);
  if (!decode_public_key(*trust->manifest_public_key)) return generic_failure();
  if (!trust->linux_bundle_key || !decode_public_key(*trust->linux_bundle_key)) {
    return std::unexpected(kTrustNotReadyForOsText);
  }
  return *trust;
}

bool trust_anchor_available(std::string_view trust_json) {
  return parse_trust_anchor(trust_json).has_value();
}

std::expected<Manifest, Refusal> verify_signed_manifest(std::span<const std::uint8_t> bytes,
                                                        const Trust& trust,
                                                        std::string_view context,
                                                        std::string_view release_target) {
  auto envelope = json::parse(bytes);
  if (!envelope || !envelope->is_object() || envelope->size() != 2) return generic_failure();
  const auto payload_it = envelope->find("payload");
  const auto signature_it = envelope->find("signature");
  if (payload_it == envelope->end() || signature_it == envelope->end() ||
      !payload_it->is_string() || !signature_it->is_string()) {
    return generic_failure();
  }
  auto payload = base64_decode(as_view(*payload_it), Base64Variant::Standard);
  if (!payload) return generic_failure();
  if (!trust.manifest_public_key) return generic_failure();
  auto key = decode_public_key(*trust.manifest_public_key);
  if (!key) return generic_failure();
  auto signature = base64_decode(as_view(*signature_it), Base64Variant::Standard);
  if (!signature || signature->size() != 64) return generic_failure();
  if (!verify_ed25519(*key, *signature, context, *payload)) return generic_failure();
  auto manifest = read_manifest(*payload);
  if (!manifest || !manifest_rules_hold(*manifest, release_target)) return generic_failure();
  return *manifest;
}

std::expected<Version, Refusal> parse_release_version(std::string_view text) {
  Version out{};
  std::size_t index = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view piece =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (index >= 3 || piece.empty()) return generic_failure();
    if (piece.size() > 1 && piece[0] == '0') return generic_failure();
    for (char c : piece) {
      if (c < '0' || c > '9') return generic_failure();
    }
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (ec != std::errc() || end != piece.data() + piece.size()) return generic_failure();
    out[index++] = value;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (index != 3) return generic_failure();
  return out;
}

bool version_newer(const Version& a, const Version& b) noexcept {
  for (std::size_t i = 0; i < 3; ++i) {
    if (a[i] != b[i]) return a[i] > b[i];
  }
  return false;
}

std::string archive_sha256_hex(std::span<const std::uint8_t> bytes) {
  const Digest32 digest = crypto::sha256(bytes);
  return crypto::hex_lower(digest);
}

}  // namespace tamberlyn::updater
