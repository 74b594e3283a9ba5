#include "relay/execution/ssh_key.h"

#include <cstddef>
#include <optional>
#include <string>

#include "common/base64.h"
#include "common/bytes.h"

namespace tamberlyn::relay::execution {

namespace {

constexpr std::string_view kBegin = "-----BEGIN OPENSSH PRIVATE KEY-----";
constexpr std::string_view kEnd = "-----END OPENSSH PRIVATE KEY-----";
constexpr std::string_view kMagic{"openssh-key-v1\0", 15};
// Far above any real key; keeps a hostile text from costing much.
constexpr std::size_t kMaxKeyText = 64 * 1024;

// Big-endian fields of the SSH wire format over a span; any overrun fails the reader for good.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::optional<std::uint32_t> u32() {
    if (bytes_.size() < 4) return fail();
    const std::uint32_t v = (std::uint32_t{bytes_[0]} << 24) | (std::uint32_t{bytes_[1]} << 16) |
                            (std::uint32_t{bytes_[2]} << 8) | std::uint32_t{bytes_[3]};
    bytes_ = bytes_.subspan(4);
    return v;
  }
  std::optional<std::span<const std::uint8_t>> string() {
    auto n = u32();
    if (!n || bytes_.size() < *n) return fail();
    auto out = bytes_.first(*n);
    bytes_ = bytes_.subspan(*n);
    return out;
  }
  bool take_literal(std::string_view literal) {
    if (bytes_.size() < literal.size() ||
        std::string_view(reinterpret_cast<const char*>(bytes_.data()), literal.size()) != literal) {
      return false;
    }
    bytes_ = bytes_.subspan(literal.size());
    return true;
  }
  std::span<const std::uint8_t> rest() const { return bytes_; }

 private:
  std::nullopt_t fail() {
    bytes_ = {};
    return std::nullopt;
  }
  std::span<const std::uint8_t> bytes_;
};

std::string_view text_of(std::span<const std::uint8_t> s) {
  return {reinterpret_cast<const char*>(s.data()), s.size()};
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The base64 body between the armour lines, white space removed; none without the armour.
std::optional<SecretString> pem_body(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  if (!text.starts_with(kBegin) || !text.ends_with(kEnd)) return std::nullopt;
  text = text.substr(kBegin.size(), text.size() - kBegin.size() - kEnd.size());
  SecretString body;
  body.reserve(text.size());
  for (char c : text) {
    if (!is_space(c)) body.push_back(c);
  }
  return body;
}

// The fields of one private key of the given type, leaving the comment; false when malformed.
bool read_private_fields(Reader& r, std::string_view type) {
  if (type == "ssh-ed25519") {
    auto pub = r.string();
    auto priv = r.string();
    return pub && priv && pub->size() == 32 && priv->size() == 64;
  }
  if (type == "ssh-rsa") {
    for (int i = 0; i < 6; ++i) {  // n, e, d, iqmp, p, q
      if (!r.string()) return false;
    }
    return true;
  }
  return false;
}

}  // namespace

SshKeyCheck check_openssh_private_key(std::span<const std::uint8_t> key_text) {
  if (key_text.size() > kMaxKeyText) return SshKeyCheck::NotOpenSsh;
  auto body = pem_body(text_of(key_text));
  if (!body) return SshKeyCheck::NotOpenSsh;
  auto decoded =
      base64_decode_secret(std::string_view(body->data(), body->size()), Base64Variant::Standard);
  if (!decoded) return SshKeyCheck::NotOpenSsh;

  Reader r(decoded->span());
  if (!r.take_literal(kMagic)) return SshKeyCheck::NotOpenSsh;
  auto cipher = r.string();
  auto kdf = r.string();
  auto kdf_options = r.string();
  auto count = r.u32();
  if (!cipher || !kdf || !kdf_options || !count || *count == 0 || *count > 64) {
    return SshKeyCheck::NotOpenSsh;
  }
  std::string first_type;
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto blob = r.string();
    if (!blob) return SshKeyCheck::NotOpenSsh;
    Reader pub(*blob);
    auto type = pub.string();
    if (!type || type->empty()) return SshKeyCheck::NotOpenSsh;
    if (i == 0) first_type = std::string(text_of(*type));
  }
  auto private_section = r.string();
  if (!private_section || !r.rest().empty()) return SshKeyCheck::NotOpenSsh;
  if (text_of(*cipher) != "none") {
    // Encrypted sections come in whole cipher blocks.
    if (private_section->empty() || private_section->size() % 8 != 0) {
      return SshKeyCheck::NotOpenSsh;
    }
    return SshKeyCheck::Encrypted;
  }
  if (text_of(*kdf) != "none" || !kdf_options->empty()) return SshKeyCheck::NotOpenSsh;

  Reader p(*private_section);
  auto check1 = p.u32();
  auto check2 = p.u32();
  if (!check1 || !check2 || *check1 != *check2) return SshKeyCheck::NotOpenSsh;
  bool supported = true;
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto type = p.string();
    if (!type) return SshKeyCheck::NotOpenSsh;
    const std::string_view name = text_of(*type);
    if (i == 0 && name != first_type) return SshKeyCheck::NotOpenSsh;
    if (name != "ssh-ed25519" && name != "ssh-rsa") {
      // Fields of other kinds are not read; their padding cannot be checked either.
      supported = false;
      break;
    }
    if (!read_private_fields(p, name) || !p.string()) return SshKeyCheck::NotOpenSsh;
  }
  if (!supported) return SshKeyCheck::Unsupported;
  // Padding 1, 2, 3, ... up to the cipher block size.
  const auto padding = p.rest();
  if (padding.size() >= 8) return SshKeyCheck::NotOpenSsh;
  for (std::size_t i = 0; i < padding.size(); ++i) {
    if (padding[i] != static_cast<std::uint8_t>(i + 1)) return SshKeyCheck::NotOpenSsh;
  }
  return SshKeyCheck::Usable;
}

}  // namespace tamberlyn::relay::execution
