// Decoding of decrypted vault bodies: the one parser for buffers that must hold exactly one
// JSON value, and the reading of a body stored in any format version from 1 to 14 into a
// current document. Older bodies are rewritten step by step on their generic JSON value before
// the typed reader sees them; bodies are only ever written in the current version.
//
// Pure functions on caller-owned values (apart from the random revision the document reader
// gives a field without one); no I/O, no shared state, thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "vault/model/document.h"
#include "vault/model/error.h"

namespace tamberlyn::json {
struct ParseError;
}  // namespace tamberlyn::json

namespace tamberlyn::vault {

// Exactly one JSON value: at most 127 nested arrays and objects, a repeated key keeps its last
// value, only blanks, tabs, line feeds and carriage returns after the value, strings in valid
// UTF-8. Numbers keep their kind (non-negative integer, negative integer, floating point);
// integers past the 64-bit range and "-0" are number texts, written back as they were read.
// A member "value" holding a non-empty array of numbers 0..255 is read as one binary value.
// Using the result requires common/json.h.
[[nodiscard]] std::expected<json::Value, json::ParseError> parse_json_value(
    std::span<const std::uint8_t> bytes);

// A decoded body with its upgrade marker.
struct DecodedVaultBody {
  VaultDocument document;  // in current form; format_version is 14
  bool upgraded = false;   // the stored version was below 14
  std::uint32_t stored_version = kVaultDocumentFormatVersion;  // 1 to 14, as found in the body
};

// Decrypted body bytes of any version from 1 to 14 into a current document. Bytes that are not
// one JSON value give AuthenticationFailed (like a wrong key); every structural fault, and
// every refusal of the document reader, gives InvalidFormat. Nothing says which member was
// wrong. The caller still validates the result.
[[nodiscard]] std::expected<DecodedVaultBody, VaultError> decode_vault_body(
    std::span<const std::uint8_t> body);

// The same through the generic parsed value alone. decode_vault_body gives current bodies to a
// reader straight from the text first and falls back to this one for everything that reader
// leaves (older versions, faults); both give equal results.
[[nodiscard]] std::expected<DecodedVaultBody, VaultError> decode_vault_body_generic(
    std::span<const std::uint8_t> body);

// The rewriting steps on the generic value alone: brings a parsed body of any stored version to
// version 14 in place and returns the stored version. Errors are InvalidFormat; on error the
// value is left partly rewritten. decode_vault_body is this, the document reader and the
// numbering of management slots for bodies of version 7 and below.
[[nodiscard]] std::expected<std::uint32_t, VaultError> upgrade_vault_body_value(json::Value& body);

}  // namespace tamberlyn::vault
