#include "vault/model/audit_log.h"

#include <unistd.h>

#include <string>
#include <utility>

#include "common/crypto.h"
#include "common/result.h"
#include "common/time.h"
#include "common/unicode.h"
#include "vault/model/document.h"

namespace tamberlyn::vault {

namespace {

constexpr std::string_view kAuditKeyInfo = "tamberlyn/audit/v1";

std::string actor_text(AuditActorKind kind) {
  std::string out(audit_actor_word(kind));
  out += ":uid:";
  out += std::to_string(static_cast<unsigned long long>(::getuid()));
  return out;
}

}  // namespace

std::string_view audit_actor_word(AuditActorKind kind) noexcept {
  switch (kind) {
    case AuditActorKind::User:
      return "user";
    case AuditActorKind::Agent:
      return "agent";
    case AuditActorKind::System:
      return "system";
  }
  return "user";
}

std::string take_chars(std::string_view text, std::size_t max_chars) {
  return std::string(unicode::truncate_scalars(text, max_chars));
}

std::expected<void, VaultError> compact_audit_log(VaultDocument& document) {
  auto& events = document.audit;
  if (events.size() < kAuditFoldThreshold) return {};
  const AuditEvent& last_folded = events[kAuditFoldCount - 1];
  AuditCheckpoint checkpoint{last_folded.sequence, last_folded.mac, {}};
  checkpoint.mac = TMBL_TRY(compute_audit_checkpoint_mac(document.audit_key.span(),
                                                         checkpoint.sequence, checkpoint.head));
  document.audit_checkpoint = checkpoint;
  events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(kAuditFoldCount));
  return {};
}

std::expected<void, VaultError> append_audit_event(VaultDocument& document, AuditActorKind actor,
                                                   AuditAction action, std::string_view target,
                                                   std::string_view result) {
  return append_audit_event(document, actor, action, target, result, system_wall_clock());
}

std::expected<void, VaultError> append_audit_event(VaultDocument& document, AuditActorKind actor,
                                                   AuditAction action, std::string_view target,
                                                   std::string_view result,
                                                   const WallClock& clock) {
  TMBL_TRY_VOID(compact_audit_log(document));
  const auto& events = document.audit;
  AuditEvent event;
  event.previous_mac = events.empty() ? document.audit_checkpoint.head : events.back().mac;
  std::uint64_t sequence = 0;
  if (__builtin_add_overflow(document.audit_checkpoint.sequence,
                             static_cast<std::uint64_t>(events.size()), &sequence) ||
      __builtin_add_overflow(sequence, std::uint64_t{1}, &sequence)) {
    return std::unexpected(VaultError(VaultErrorKind::AuditCorrupt));
  }
  event.sequence = sequence;
  event.timestamp_ms = clock.now_ms();
  event.actor = actor_text(actor);
  event.action = action;
  event.target_handle = take_chars(target, kAuditTargetMaxChars);
  event.result = take_chars(result, kAuditResultMaxChars);
  event.mac = TMBL_TRY(compute_audit_event_mac(document.audit_key.span(), event));
  document.audit.push_back(std::move(event));
  return {};
}

std::vector<AuditEventView> build_audit_views(std::span<const AuditEvent> events) {
  std::vector<AuditEventView> views;
  views.reserve(events.size());
  for (const AuditEvent& e : events) {
    views.push_back(
        AuditEventView{e.sequence, e.timestamp_ms, e.actor, e.action, e.target_handle, e.result});
  }
  return views;
}

std::expected<SecretBytes, VaultError> rekey_audit_log(VaultDocument& document,
                                                       std::span<const std::uint8_t, 16> vault_id,
                                                       std::span<const std::uint8_t, 32> root_key) {
  Key32 key;
  if (!crypto::hkdf_sha256(root_key, vault_id, as_bytes(kAuditKeyInfo), key.span())) {
    return std::unexpected(VaultError(VaultErrorKind::Crypto));
  }
  document.audit_key.wipe();
  document.audit_key = key;

  AuditCheckpoint& checkpoint = document.audit_checkpoint;
  if (checkpoint.sequence != 0) {
    checkpoint.mac =
        TMBL_TRY(compute_audit_checkpoint_mac(key.span(), checkpoint.sequence, checkpoint.head));
  }
  Digest32 head = checkpoint.head;
  for (AuditEvent& event : document.audit) {
    event.previous_mac = head;
    event.mac = TMBL_TRY(compute_audit_event_mac(key.span(), event));
    head = event.mac;
  }

  const SecretString body = write_vault_document_json(document);
  if (body.empty()) return std::unexpected(VaultError::serialization("empty document text"));
  return SecretBytes(as_bytes(std::string_view(body.data(), body.size())));
}

}  // namespace tamberlyn::vault
