#include "relay/execution/queries.h"

#include <string>
#include <string_view>

#include "ai/access/ai_grants.h"
#include "common/base64.h"
#include "common/unicode.h"
#include "vault/file/attachment.h"
#include "vault/model/audit_log.h"

namespace tamberlyn::relay::execution {

namespace {

using ai::BrokerStatusCode;

constexpr std::string_view kValueSharedAction = "ai-value-shared";

bool connection_checks(vault::VaultManager& manager, const QueryCaller& caller) {
  return list_connection_operations(manager, caller.connection_id, caller.token_digest,
                                    std::nullopt)
      .has_value();
}

bool is_continuation_byte(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

const vault::SecretField* find_shared_field(const vault::VaultDocument& document,
                                            const Uuid& field_id) {
  for (const auto& record : document.records) {
    for (const auto& field : record.fields) {
      if (field.handle == field_id) return &field;
    }
  }
  return nullptr;
}

}  // namespace

std::optional<ValueChunk> shared_value_chunk(std::span<const std::uint8_t> value,
                                             std::uint64_t offset, bool text) {
  if (offset > value.size()) return std::nullopt;
  const auto start = static_cast<std::size_t>(offset);
  std::size_t end = std::min(value.size(), start + kSharedValueChunkBytes);
  if (!text) return ValueChunk{end, true};
  const std::string_view whole(reinterpret_cast<const char*>(value.data()), value.size());
  if (!unicode::is_valid_utf8(whole)) return std::nullopt;
  if (start < value.size() && is_continuation_byte(value[start])) return std::nullopt;
  while (end > start && end < value.size() && is_continuation_byte(value[end])) --end;
  return ValueChunk{end, false};
}

StatusOr<QueryPage<broker::AgentFieldView>> list_fields_for_agent(
    const VaultAccess& access, const Deadline& deadline, const QueryCaller& caller,
    const std::optional<Uuid>& after) {
  using R = StatusOr<QueryPage<broker::AgentFieldView>>;
  return with_request_frame(
      access, deadline, caller.lock_epoch, [&](vault::VaultManager& manager, std::uint64_t) -> R {
        if (!connection_checks(manager, caller)) return std::unexpected(BrokerStatusCode::Denied);
        auto fields = vault::list_agent_fields(manager);
        if (!fields) return std::unexpected(BrokerStatusCode::Denied);
        return page_by_id(std::move(*fields), after,
                          [](const broker::AgentFieldView& v) { return v.id; });
      });
}

StatusOr<QueryPage<broker::SharedField>> list_shared_fields_for_agent(
    const VaultAccess& access, const Deadline& deadline, const QueryCaller& caller,
    const std::optional<Uuid>& after) {
  using R = StatusOr<QueryPage<broker::SharedField>>;
  return with_request_frame(
      access, deadline, caller.lock_epoch, [&](vault::VaultManager& manager, std::uint64_t) -> R {
        if (!connection_checks(manager, caller) || !manager.session) {
          return std::unexpected(BrokerStatusCode::Denied);
        }
        std::vector<broker::SharedField> shared;
        for (const auto& record : manager.session->document.records) {
          for (const auto& field : record.fields) {
            if (!field.ai_value_shared || (after && !(*after < field.handle))) continue;
            shared.push_back(broker::SharedField{field.handle, field.revision, field.label,
                                                 record.label, field.kind});
          }
        }
        return page_by_id(std::move(shared), after,
                          [](const broker::SharedField& f) { return f.id; });
      });
}

StatusOr<broker::SharedValue> read_shared_value_for_agent(
    const VaultAccess& access, const Deadline& deadline, const QueryCaller& caller,
    const Uuid& field_id, const Uuid& revision, std::uint64_t offset) {
  using R = StatusOr<broker::SharedValue>;
  return with_request_frame(
      access, deadline, caller.lock_epoch, [&](vault::VaultManager& manager, std::uint64_t) -> R {
        const auto denied = std::unexpected(BrokerStatusCode::Denied);
        if (!connection_checks(manager, caller) || !manager.session) return denied;
        const auto* field = find_shared_field(manager.session->document, field_id);
        if (field == nullptr || !field->ai_value_shared || field->revision != revision) {
          return denied;
        }
        broker::SharedValue answer;
        answer.field_id = field_id;
        answer.revision = revision;
        answer.offset = offset;
        answer.media_type = field->media_type;
        const bool text = field->kind == vault::FieldKind::Text;
        {
          auto plaintext = vault::read_attachment_plaintext(*field);
          if (!plaintext) return denied;
          const auto bytes = plaintext->span();
          const auto chunk = shared_value_chunk(bytes, offset, text);
          if (!chunk) return denied;  // the plaintext is wiped as it goes out of scope
          const auto part = bytes.subspan(static_cast<std::size_t>(offset),
                                          chunk->end - static_cast<std::size_t>(offset));
          if (chunk->base64) {
            std::string encoded = base64_encode(part, Base64Variant::Standard);
            answer.value.assign(encoded.begin(), encoded.end());
            secure_wipe(encoded.data(), encoded.capacity());
            answer.encoding = "base64";
          } else {
            answer.value.assign(reinterpret_cast<const char*>(part.data()), part.size());
            answer.encoding = "utf8";
          }
          answer.total_bytes = bytes.size();
          if (chunk->end < bytes.size()) answer.next_offset = chunk->end;
        }
        // `field` may not outlive the save below: the session's document is replaced.
        if (!vault::record_audit_event_for_field(manager, vault::AuditActorKind::Agent,
                                                 vault::AuditAction::Read, field_id,
                                                 kValueSharedAction)) {
          return denied;
        }
        if (!connection_checks(manager, caller)) return denied;
        if (deadline_reached(deadline, access.clock)) {
          return std::unexpected(BrokerStatusCode::Expired);
        }
        return answer;
      });
}

StatusOr<OperationsAnswer> list_operations_for_agent(const VaultAccess& access,
                                                     const Deadline& deadline,
                                                     const QueryCaller& caller,
                                                     const std::optional<Uuid>& after) {
  using R = StatusOr<OperationsAnswer>;
  return with_request_frame(
      access, deadline, caller.lock_epoch, [&](vault::VaultManager& manager, std::uint64_t) -> R {
        auto page =
            list_connection_operations(manager, caller.connection_id, caller.token_digest, after);
        if (!page) return std::unexpected(BrokerStatusCode::Denied);
        return OperationsAnswer{std::move(page->operations), page->next_after,
                                page->server_time_ms};
      });
}

}  // namespace tamberlyn::relay::execution
