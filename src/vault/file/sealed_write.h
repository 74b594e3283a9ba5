// Writing vault.tmbl while its body is being encrypted: the envelope's text around the body's
// base64 (the frame), and the body's encryption in pieces. Together they give the bytes of
// write_vault_envelope_json for the envelope a whole-body encryption would have made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "common/bytes.h"
#include "vault/file/envelope.h"
#include "vault/model/error.h"

namespace tamberlyn::vault {

// The text of write_vault_envelope_json around the body's base64 text, for writers that make
// that text while they write: `head` ends with `"body_ciphertext":"`, `tail` is the rest. For a
// body text of `body_text_size` characters: the envelope is validated as validate_vault_envelope
// does but for the body's own text (only its size is looked at), and InvalidFormat when the
// whole would pass 64 MiB.
struct VaultEnvelopeFrame {
  SecretString head;  // the JSON writer's buffer type; nothing here is secret
  SecretString tail;
};
[[nodiscard]] std::expected<VaultEnvelopeFrame, VaultError> write_vault_envelope_frame(
    const VaultEnvelope& envelope, std::size_t body_text_size);
// The length of the body's base64 text for a ciphertext (with its tag) of this many bytes.
[[nodiscard]] std::size_t vault_body_text_size(std::size_t ciphertext_bytes);

// The body's encryption in pieces, for a save that writes vault.tmbl while the body is being
// encrypted (for a large body, on a second thread a few pieces ahead). start() puts a fresh body
// nonce in the envelope and sizes its body text; each next_piece() encrypts the next stretch of the
// plaintext, writes its base64 into the envelope's body text and gives that stretch of the text
// (the last one ends with the tag's); an empty piece means all are made. The envelope then holds
// what encrypt_vault_body's own sealing would have made with that nonce, byte for byte; until then
// its body text is incomplete and must not be used (a failed seal clears it). The envelope and the
// plaintext must stay in place while the object lives; the body key is wiped on destruction.
class VaultBodySeal {
 public:
  [[nodiscard]] static std::expected<VaultBodySeal, VaultError> start(
      VaultEnvelope& envelope, std::span<const std::uint8_t, 32> root_key,
      std::span<const std::uint8_t> plaintext);
  // The same with the plaintext held (and wiped as soon as the last piece is encrypted).
  [[nodiscard]] static std::expected<VaultBodySeal, VaultError> start(
      VaultEnvelope& envelope, std::span<const std::uint8_t, 32> root_key, SecretString plaintext);
  VaultBodySeal(VaultBodySeal&&) noexcept;
  VaultBodySeal& operator=(VaultBodySeal&&) noexcept;
  ~VaultBodySeal();

  // The body text's full length.
  [[nodiscard]] std::size_t text_size() const;
  [[nodiscard]] std::expected<std::string_view, VaultError> next_piece();

 private:
  struct State;
  explicit VaultBodySeal(std::unique_ptr<State> state);
  static std::expected<VaultBodySeal, VaultError> start(VaultEnvelope& envelope,
                                                        std::span<const std::uint8_t, 32> root_key,
                                                        std::span<const std::uint8_t> plaintext,
                                                        std::optional<SecretString> owned);
  std::unique_ptr<State> state_;
};

}  // namespace tamberlyn::vault
