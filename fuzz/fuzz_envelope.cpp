// The vault file parser reads vault.tmbl, backups, archive entries and received snapshots, so
// any input must end in an envelope or in InvalidFormat, and an accepted envelope must write
// one canonical text that parses back to itself. The base64 length check must agree with the
// decoder on every text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "common/bytes.h"
#include "vault/file/envelope.h"

using namespace tamberlyn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);

  const std::string_view text = as_text(input);
  const auto length = vault::vault_base64_decoded_length(text);
  const auto decoded = vault::decode_vault_base64(text);
  if (length.has_value() != decoded.has_value()) std::abort();
  if (decoded && decoded->size() != *length) std::abort();

  auto envelope = vault::parse_vault_envelope(input);
  if (!envelope) {
    if (envelope.error().kind() != vault::VaultErrorKind::InvalidFormat) std::abort();
    return 0;
  }
  const auto written = vault::write_vault_envelope_json(*envelope);
  if (!written) std::abort();
  const auto again = vault::parse_vault_envelope(as_bytes(*written));
  if (!again) std::abort();
  const auto rewritten = vault::write_vault_envelope_json(*again);
  if (!rewritten || *rewritten != *written) std::abort();
  return 0;
}
