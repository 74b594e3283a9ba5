// The four read-only questions an authorised AI connection may ask: the labels of the fields
// enabled for AI use, the fields whose value is shared with AI, one chunk of a shared value,
// and the operations the connection holds active grants for. Values never appear in the first
// two answers; a shared value goes out in chunks of at most 8,192 bytes, each one audited.
//
// Each handler runs in the request frame (vault_frame.h) and answers a status (UNAVAILABLE,
// EXPIRED, DENIED) or its payload; every vault error is answered DENIED and its text dropped.
// Called on the broker's threads; thread-safe through the vault mutex.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ai/views.h"
#include "common/bytes.h"
#include "common/uuid.h"
#include "relay/execution/vault_frame.h"

namespace tamberlyn::relay::execution {

inline constexpr std::size_t kQueryPageItems = 8;
inline constexpr std::size_t kSharedValueChunkBytes = 8'192;

// Who asks, under which lock epoch, with which proof.
struct QueryCaller {
  Uuid connection_id;
  std::uint64_t lock_epoch = 0;
  Digest32 token_digest{};
};

template <class T>
struct QueryPage {
  std::vector<T> items;
  std::optional<Uuid> next_after;  // present when more follow
};

// Sorts by id (the 16 bytes as an unsigned big-endian number), drops the ids at or below the
// cursor, keeps the first 8; next_after names the 8th when more remained.
template <class T, class IdOf>
[[nodiscard]] QueryPage<T> page_by_id(std::vector<T> items, const std::optional<Uuid>& after,
                                      IdOf id_of);

struct OperationsAnswer {
  std::vector<broker::AiOperationView> operations;
  std::optional<Uuid> next_after;
  std::uint64_t server_time_ms = 0;
};

// Where a chunk of a value ends, and how it is written.
struct ValueChunk {
  std::size_t end = 0;
  bool base64 = false;
};

// The chunk of `value` from `offset`: at most 8,192 bytes; a text value must be valid UTF-8 as
// a whole, `offset` on a character boundary, and the end is moved back to one. None when the
// offset lies beyond the value or inside a character, or the text is not UTF-8.
[[nodiscard]] std::optional<ValueChunk> shared_value_chunk(std::span<const std::uint8_t> value,
                                                           std::uint64_t offset, bool text);

[[nodiscard]] StatusOr<QueryPage<broker::AgentFieldView>> list_fields_for_agent(
    const VaultAccess& access, const Deadline& deadline, const QueryCaller& caller,
    const std::optional<Uuid>& after);

[[nodiscard]] StatusOr<QueryPage<broker::SharedField>> list_shared_fields_for_agent(
    const VaultAccess& access, const Deadline& deadline, const QueryCaller& caller,
    const std::optional<Uuid>& after);

// The chunk is audited ("ai-value-shared", the field's use counted) before it is answered; the
// plaintext is wiped on every path.
[[nodiscard]] StatusOr<broker::SharedValue> read_shared_value_for_agent(
    const VaultAccess& access, const Deadline& deadline, const QueryCaller& caller,
    const Uuid& field_id, const Uuid& revision, std::uint64_t offset);

[[nodiscard]] StatusOr<OperationsAnswer> list_operations_for_agent(
    const VaultAccess& access, const Deadline& deadline, const QueryCaller& caller,
    const std::optional<Uuid>& after);

template <class T, class IdOf>
QueryPage<T> page_by_id(std::vector<T> items, const std::optional<Uuid>& after, IdOf id_of) {
  // Ids are unique: no order among equals to keep.
  std::sort(items.begin(), items.end(),
            [&](const T& a, const T& b) { return id_of(a) < id_of(b); });
  QueryPage<T> page;
  for (auto& item : items) {
    if (after && !(*after < id_of(item))) continue;
    if (page.items.size() == kQueryPageItems) {
      page.next_after = id_of(page.items.back());
      break;
    }
    page.items.push_back(std::move(item));
  }
  return page;
}

}  // namespace tamberlyn::relay::execution
