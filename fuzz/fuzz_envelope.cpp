// The vault file parser reads vault.tmbl, backups, archive entries and received snapshots, so
// any input must end in an envelope or in InvalidFormat, and an accepted envelope must write
// one canonical text that parses back to itself. The base64 length check must agree with the
// decoder on every text, and the reader of the writer's plain form must agree with the generic
// reader on every input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "common/bytes.h"
#include "vault/file/envelope.h"

using namespace tamberlyn;

namespace {

// Both envelopes write the same canonical text.
bool same_envelope(const vault::VaultEnvelope& a, const vault::VaultEnvelope& b) {
  const auto x = vault::write_vault_envelope_json(a);
  const auto y = vault::write_vault_envelope_json(b);
  return x.has_value() && y.has_value() && *x == *y;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);

  const std::string_view text = as_text(input);
  const auto length = vault::vault_base64_decoded_length(text);
  const auto decoded = vault::decode_vault_base64(text);
  if (length.has_value() != decoded.has_value()) std::abort();
  if (decoded && decoded->size() != *length) std::abort();

  // The reader of the plain form against the generic one: what it reads, the generic reader
  // reads the same (or refuses in validation); the two together answer as the generic alone.
  const auto generic = vault::parse_vault_envelope_generic(input);
  const auto plain = vault::read_plain_vault_envelope(text);
  if (plain) {
    if (generic) {
      if (!same_envelope(*plain, *generic)) std::abort();
    } else if (vault::validate_vault_envelope(*plain)) {
      std::abort();
    }
  }

  auto envelope = vault::parse_vault_envelope(input);
  if (envelope.has_value() != generic.has_value()) std::abort();
  if (!envelope) {
    if (envelope.error().kind() != vault::VaultErrorKind::InvalidFormat) std::abort();
    return 0;
  }
  if (!same_envelope(*envelope, *generic)) std::abort();
  const auto written = vault::write_vault_envelope_json(*envelope);
  if (!written) std::abort();
  const auto again = vault::parse_vault_envelope(as_bytes(*written));
  if (!again) std::abort();
  const auto rewritten = vault::write_vault_envelope_json(*again);
  if (!rewritten || *rewritten != *written) std::abort();
  return 0;
}
