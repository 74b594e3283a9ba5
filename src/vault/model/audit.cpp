#include "vault/model/audit.h"

#include <limits>

#include "common/crypto.h"
#include "common/json.h"
#include "common/result.h"
#include "vault/model/document.h"

namespace tamberlyn::vault {

namespace {

bool is_all_zero(const Digest32& b) noexcept {
  std::uint8_t acc = 0;
  for (const std::uint8_t x : b) acc |= x;
  return acc == 0;
}

constexpr MemberSpec kEventMembers[] = {
    {"sequence", true, true},     {"timestamp_ms", true, true},  {"actor", true, true},
    {"action", true, true},       {"target_handle", true, true}, {"result", true, true},
    {"previous_mac", true, true}, {"mac", true, true},
};
constexpr RecordShape kEventShape{"struct AuditEvent", kEventMembers, UnknownKeys::Skip};

constexpr MemberSpec kCheckpointMembers[] = {
    {"sequence", true, true}, {"head", true, true}, {"mac", true, true}};
constexpr RecordShape kCheckpointShape{"struct AuditCheckpoint", kCheckpointMembers,
                                       UnknownKeys::Skip};

}  // namespace

std::string_view audit_action_name(AuditAction action) noexcept {
  const auto i = static_cast<std::size_t>(action);
  return i < kAuditActionCount ? kAuditActionNames[i] : std::string_view();
}

std::optional<AuditAction> audit_action_from_name(std::string_view name) noexcept {
  for (std::size_t i = 0; i < kAuditActionCount; ++i) {
    if (kAuditActionNames[i] == name) return static_cast<AuditAction>(i);
  }
  return std::nullopt;
}

bool AuditCheckpoint::is_zero() const noexcept {
  return sequence == 0 && is_all_zero(head) && is_all_zero(mac);
}

std::expected<Digest32, VaultError> compute_audit_event_mac(
    std::span<const std::uint8_t, 32> audit_key, const AuditEvent& event) {
  // A plain concatenation without lengths or separators: stored logs verify only with exactly
  // this layout.
  const std::uint8_t action = static_cast<std::uint8_t>(event.action);
  crypto::HmacSha256 mac(audit_key);
  mac.update_u64_le(event.sequence)
      .update_u64_le(event.timestamp_ms)
      .update(std::string_view(event.actor))
      .update(std::span<const std::uint8_t>(&action, 1))
      .update(std::string_view(event.target_handle))
      .update(std::string_view(event.result))
      .update(std::span<const std::uint8_t>(event.previous_mac));
  return mac.finish();
}

std::expected<Digest32, VaultError> compute_audit_checkpoint_mac(
    std::span<const std::uint8_t, 32> audit_key, std::uint64_t sequence, const Digest32& head) {
  crypto::HmacSha256 mac(audit_key);
  mac.update(kAuditCheckpointLabel)
      .update_u64_le(sequence)
      .update(std::span<const std::uint8_t>(head));
  return mac.finish();
}

std::expected<void, VaultError> verify_audit_chain(const AuditCheckpoint& checkpoint,
                                                   std::span<const AuditEvent> events,
                                                   std::span<const std::uint8_t, 32> audit_key) {
  const VaultError corrupt(VaultErrorKind::AuditCorrupt);
  if (checkpoint.sequence != 0) {
    const Digest32 expected =
        TMBL_TRY(compute_audit_checkpoint_mac(audit_key, checkpoint.sequence, checkpoint.head));
    if (!crypto::constant_time_equal(expected, checkpoint.mac)) return std::unexpected(corrupt);
  } else if (!is_all_zero(checkpoint.head) || !is_all_zero(checkpoint.mac)) {
    return std::unexpected(corrupt);
  }
  std::uint64_t sequence = checkpoint.sequence;
  Digest32 head = checkpoint.head;
  for (const AuditEvent& event : events) {
    if (sequence == std::numeric_limits<std::uint64_t>::max()) return std::unexpected(corrupt);
    ++sequence;
    if (event.sequence != sequence) return std::unexpected(corrupt);
    if (!crypto::constant_time_equal(event.previous_mac, head)) return std::unexpected(corrupt);
    const Digest32 expected = TMBL_TRY(compute_audit_event_mac(audit_key, event));
    if (!crypto::constant_time_equal(expected, event.mac)) return std::unexpected(corrupt);
    head = event.mac;
  }
  return {};
}

std::expected<void, VaultError> verify_audit_chain(const VaultDocument& document,
                                                   std::span<const std::uint8_t, 32> audit_key) {
  return verify_audit_chain(document.audit_checkpoint, document.audit, audit_key);
}

void write_audit_event_json(json::Writer& out, const AuditEvent& event) {
  out.begin_object();
  write_json_u64_field(out, "sequence", event.sequence);
  write_json_u64_field(out, "timestamp_ms", event.timestamp_ms);
  write_json_string_field(out, "actor", event.actor);
  write_json_string_field(out, "action", audit_action_name(event.action));
  write_json_string_field(out, "target_handle", event.target_handle);
  write_json_string_field(out, "result", event.result);
  write_json_digest_field(out, "previous_mac", event.previous_mac);
  write_json_digest_field(out, "mac", event.mac);
  out.end_object();
}

void write_audit_checkpoint_json(json::Writer& out, const AuditCheckpoint& checkpoint) {
  out.begin_object();
  write_json_u64_field(out, "sequence", checkpoint.sequence);
  write_json_digest_field(out, "head", checkpoint.head);
  write_json_digest_field(out, "mac", checkpoint.mac);
  out.end_object();
}

void write_audit_checkpoint_field(json::Writer& out, const AuditCheckpoint& checkpoint) {
  out.key("audit_checkpoint");
  write_audit_checkpoint_json(out, checkpoint);
}

void write_audit_events_field(json::Writer& out, std::span<const AuditEvent> events) {
  out.key("audit");
  out.begin_array();
  for (const AuditEvent& e : events) write_audit_event_json(out, e);
  out.end_array();
}

ReadResult<AuditEvent> read_audit_event(const json::Value& value) {
  AuditEvent e;
  TMBL_TRY_VOID(read_record(
      value, kEventShape, [&](std::size_t idx, const json::Value& v) -> ReadResult<void> {
        switch (idx) {
          case 0:
            e.sequence = TMBL_TRY(read_u64(v));
            break;
          case 1:
            e.timestamp_ms = TMBL_TRY(read_u64(v));
            break;
          case 2:
            e.actor = TMBL_TRY(read_text(v));
            break;
          case 3:
            e.action = static_cast<AuditAction>(
                TMBL_TRY(read_unit_enum(v, kAuditActionNames, "enum AuditAction")));
            break;
          case 4:
            e.target_handle = TMBL_TRY(read_text(v));
            break;
          case 5:
            e.result = TMBL_TRY(read_text(v));
            break;
          case 6:
            e.previous_mac = TMBL_TRY(read_digest32(v));
            break;
          default:
            e.mac = TMBL_TRY(read_digest32(v));
            break;
        }
        return {};
      }));
  return e;
}

ReadResult<AuditCheckpoint> read_audit_checkpoint(const json::Value& value) {
  AuditCheckpoint c;
  TMBL_TRY_VOID(read_record(value, kCheckpointShape,
                            [&](std::size_t idx, const json::Value& v) -> ReadResult<void> {
                              switch (idx) {
                                case 0:
                                  c.sequence = TMBL_TRY(read_u64(v));
                                  break;
                                case 1:
                                  c.head = TMBL_TRY(read_digest32(v));
                                  break;
                                default:
                                  c.mac = TMBL_TRY(read_digest32(v));
                                  break;
                              }
                              return {};
                            }));
  return c;
}

ReadResult<std::vector<AuditEvent>> read_audit_events(const json::Value& value) {
  std::vector<AuditEvent> events;
  if (value.is_array()) events.reserve(value.size());
  TMBL_TRY_VOID(read_list(value, [&](std::size_t, const json::Value& v) -> ReadResult<void> {
    events.push_back(TMBL_TRY(read_audit_event(v)));
    return {};
  }));
  return events;
}

}  // namespace tamberlyn::vault
