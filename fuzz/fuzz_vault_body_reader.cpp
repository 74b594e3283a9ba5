// The reader of current bodies straight from the text against the generic decoder: whatever it
// takes, the generic decoder takes too with an equal document, and decode_vault_body (the two
// together) accepts and refuses exactly what the generic decoder does; read in parts on two to
// four threads, it gives what it gives on one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "vault/model/body_reader.h"
#include "vault/model/decode.h"
#include "vault/model/document.h"

namespace {

bool same_document(const tamberlyn::vault::DecodedVaultBody& a,
                   const tamberlyn::vault::DecodedVaultBody& b) {
  using tamberlyn::vault::write_vault_document_json;
  return a.upgraded == b.upgraded && a.stored_version == b.stored_version &&
         a.document.upgraded == b.document.upgraded &&
         a.document.stored_version == b.document.stored_version &&
         write_vault_document_json(a.document) == write_vault_document_json(b.document);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tamberlyn::vault;
  const std::span<const std::uint8_t> bytes(data, size);
  auto generic = decode_vault_body_generic(bytes);
  auto direct = read_current_vault_body(bytes);
  if (direct && (!generic || !same_document(*direct, *generic))) std::abort();
  // The records read in parts, from wherever later starts are found: the same result.
  for (std::size_t threads = 2; threads <= tamberlyn::vault::kMaxOpeningThreads; ++threads) {
    auto split = read_current_vault_body(bytes, 0, threads);
    if (split.has_value() != direct.has_value()) std::abort();
    if (split && !same_document(*split, *direct)) std::abort();
  }

  auto decoded = decode_vault_body(bytes);
  if (decoded.has_value() != generic.has_value()) std::abort();
  if (!decoded && decoded.error().kind() != generic.error().kind()) std::abort();
  // A field without revision gets a random one from either, so documents compare only when the
  // fast reader took the body.
  if (decoded && direct && !same_document(*decoded, *generic)) std::abort();
  return 0;
}
