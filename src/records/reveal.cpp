#include "records/reveal.h"

#include <limits>
#include <utility>

#include "ai/access/ai_grants.h"
#include "common/base64.h"
#include "common/unicode.h"
#include "vault/file/attachment.h"
#include "vault/manager/audit_queue.h"
#include "vault/manager/save.h"

namespace tamberlyn::records {

namespace {

using vault::AuditAction;
using vault::AuditActorKind;
using vault::VaultError;
using vault::VaultErrorKind;

const vault::SecretField* find_reveal_field(const vault::VaultDocument& document,
                                            const Uuid& handle) {
  for (const vault::VaultRecord& record : document.records) {
    for (const vault::SecretField& field : record.fields) {
      if (field.handle == handle) return &field;
    }
  }
  return nullptr;
}

// A refusal that is audited first; the audit's own failure is answered instead.
VaultError audited_refusal(vault::VaultManager& manager, const Uuid& handle,
                           std::string_view result, std::string_view detail) {
  auto audited = vault::record_audit_event_and_save(
      manager, AuditActorKind::User, AuditAction::Denied, handle.to_string(), result);
  if (!audited) return std::move(audited).error();
  return VaultError::invalid_input(detail);
}

// The value shown: the reveal audited with one more access counted on the field.
std::expected<void, VaultError> record_reveal(vault::VaultManager& manager, const Uuid& handle) {
  return vault::record_audit_event_for_field(manager, AuditActorKind::User, AuditAction::Reveal,
                                             handle, "ok");
}

}  // namespace

std::expected<FieldPlaintext, VaultError> read_field_plaintext(vault::VaultManager& manager,
                                                               const Uuid& handle) {
  if (auto gate = vault::require_unlocked_vault(manager, manager.monotonic_clock->now()); !gate) {
    return std::unexpected(std::move(gate).error());
  }
  const vault::SecretField* field = find_reveal_field(manager.session->document, handle);
  if (field == nullptr) {
    return std::unexpected(audited_refusal(manager, handle, "not-found", kFieldNotFoundDetail));
  }
  auto bytes = vault::read_attachment_plaintext(*field);
  if (!bytes) return std::unexpected(std::move(bytes).error());
  FieldPlaintext plaintext;
  plaintext.bytes = std::move(*bytes);
  plaintext.media_type = field->media_type;
  plaintext.not_text = field->kind != vault::FieldKind::Text;
  return plaintext;
}

std::expected<SecretString, VaultError> reveal_text_value(vault::VaultManager& manager,
                                                          const Uuid& handle) {
  auto plaintext = read_field_plaintext(manager, handle);
  if (!plaintext) return std::unexpected(std::move(plaintext).error());
  if (plaintext->not_text) {
    return std::unexpected(
        audited_refusal(manager, handle, "wrong-kind", kRevealImageAsTextDetail));
  }
  if (!unicode::is_valid_utf8(plaintext->bytes.view())) {
    return std::unexpected(audited_refusal(manager, handle, "invalid-text", kNotTextDetail));
  }
  if (auto recorded = record_reveal(manager, handle); !recorded) {
    return std::unexpected(std::move(recorded).error());
  }
  return SecretString(plaintext->bytes.view());
}

std::expected<SecretString, VaultError> reveal_image_value(vault::VaultManager& manager,
                                                           const Uuid& handle) {
  auto plaintext = read_field_plaintext(manager, handle);
  if (!plaintext) return std::unexpected(std::move(plaintext).error());
  if (!plaintext->not_text) return std::unexpected(VaultError::invalid_input(kNotImageDetail));
  if (!plaintext->media_type) return std::unexpected(VaultError(VaultErrorKind::InvalidFormat));
  SecretString url = format_data_url(*plaintext->media_type, plaintext->bytes.span());
  if (auto recorded = record_reveal(manager, handle); !recorded) {
    return std::unexpected(std::move(recorded).error());
  }
  return url;
}

std::expected<SecretString, VaultError> shared_image_value(vault::VaultManager& manager,
                                                           const Uuid& handle) {
  if (auto gate = vault::require_unlocked_vault(manager, manager.monotonic_clock->now()); !gate) {
    return std::unexpected(std::move(gate).error());
  }
  const vault::SecretField* field = find_reveal_field(manager.session->document, handle);
  if (field == nullptr || !field->ai_value_shared || field->kind != vault::FieldKind::Image) {
    return std::unexpected(VaultError::invalid_input(kNotSharedImageDetail));
  }
  auto plaintext = read_field_plaintext(manager, handle);
  if (!plaintext) return std::unexpected(std::move(plaintext).error());
  if (!plaintext->media_type) return std::unexpected(VaultError(VaultErrorKind::InvalidFormat));
  return format_data_url(*plaintext->media_type, plaintext->bytes.span());
}

SecretString format_data_url(std::string_view media_type, std::span<const std::uint8_t> bytes) {
  std::string encoded = base64_encode(bytes, Base64Variant::Standard);
  SecretString url;
  url.reserve(5 + media_type.size() + 8 + encoded.size());
  url.append("data:").append(media_type).append(";base64,");
  url.append(encoded.data(), encoded.size());
  drop_zeroizing_bytes(encoded);
  return url;
}

std::expected<void, VaultError> count_field_access(vault::VaultManager& manager,
                                                   const Uuid& handle) {
  if (auto gate = vault::require_unlocked_vault(manager, manager.monotonic_clock->now()); !gate) {
    return std::unexpected(std::move(gate).error());
  }
  vault::VaultSession working = vault::clone_vault_session(*manager.session);
  vault::VaultSessionRelease release(working);
  [&] {
    for (vault::VaultRecord& record : working.document.records) {
      for (vault::SecretField& field : record.fields) {
        if (field.handle != handle) continue;
        if (field.access_count != std::numeric_limits<std::uint64_t>::max()) ++field.access_count;
        return;
      }
    }
  }();
  return vault::save_unlocked_vault(manager, std::move(working));
}

}  // namespace tamberlyn::records
