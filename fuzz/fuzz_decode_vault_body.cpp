// Decrypted vault bodies are trusted only as far as their MAC goes; the decoder and the upgrade
// steps must still survive any bytes without a crash, a hang or undefined behaviour. A body that
// decodes must also write and decode again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "vault/model/decode.h"
#include "vault/model/document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tamberlyn::vault;
  auto decoded = decode_vault_body(std::span<const std::uint8_t>(data, size));
  if (!decoded) {
    const auto kind = decoded.error().kind();
    if (kind != VaultErrorKind::AuthenticationFailed && kind != VaultErrorKind::InvalidFormat) {
      std::abort();
    }
    return 0;
  }
  // What the decoder accepts, the writer must render as a current body that reads back.
  const auto text = write_vault_document_json(decoded->document);
  auto again = decode_vault_body(tamberlyn::as_bytes(std::string_view(text.data(), text.size())));
  if (!again || again->upgraded) std::abort();
  return 0;
}
