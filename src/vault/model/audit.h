// Audit records: the MAC-chained entries of the vault's audit log, the checkpoint that stands
// for entries folded out of it, their MACs and the chain check run on every opened body.
// Pure computations on caller-owned values; no I/O, no locks.
//
// Appending, folding and re-keying are in vault/model/audit_log.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/crypto.h"
#include "vault/model/error.h"
#include "vault/model/json_io.h"

namespace tamberlyn::vault {

struct VaultDocument;

// The kind of operation an entry records. The number is the byte that enters the event MAC.
enum class AuditAction : std::uint8_t {
  Create = 0,
  Unlock = 1,
  Lock = 2,
  Read = 3,
  Reveal = 4,
  Copy = 5,
  Update = 6,
  Delete = 7,
  Backup = 8,
  Restore = 9,
  Denied = 10,
};

inline constexpr std::size_t kAuditActionCount = 11;
// The lower-case names, in number order.
inline constexpr std::string_view kAuditActionNames[kAuditActionCount] = {
    "create", "unlock", "lock",   "read",    "reveal", "copy",
    "update", "delete", "backup", "restore", "denied"};

std::string_view audit_action_name(AuditAction action) noexcept;
// Exact, case-sensitive.
std::optional<AuditAction> audit_action_from_name(std::string_view name) noexcept;

// One entry of the log.
struct AuditEvent {
  std::uint64_t sequence = 0;      // 1 for the first entry ever appended; never reused
  std::uint64_t timestamp_ms = 0;  // wall clock at append time
  std::string actor;               // "user:uid:501", "agent:uid:501", ...
  AuditAction action = AuditAction::Create;
  std::string target_handle;  // at most 128 scalar values (cut on append, not checked on read)
  std::string result;         // at most 32 scalar values
  Digest32 previous_mac{};    // mac of the entry before, or the checkpoint head
  Digest32 mac{};             // compute_audit_event_mac of this entry

  bool operator==(const AuditEvent& o) const {
    return sequence == o.sequence && timestamp_ms == o.timestamp_ms && actor == o.actor &&
           action == o.action && target_handle == o.target_handle && result == o.result &&
           crypto::constant_time_equal(previous_mac, o.previous_mac) &&
           crypto::constant_time_equal(mac, o.mac);
  }
};

// The summary of every entry folded out of the list. All zero while nothing was folded.
struct AuditCheckpoint {
  std::uint64_t sequence = 0;  // sequence of the last folded entry
  Digest32 head{};             // mac of the last folded entry
  Digest32 mac{};              // compute_audit_checkpoint_mac over sequence and head

  bool is_zero() const noexcept;
  bool operator==(const AuditCheckpoint& o) const {
    return sequence == o.sequence && crypto::constant_time_equal(head, o.head) &&
           crypto::constant_time_equal(mac, o.mac);
  }
};

// JSON form. Writers write every member (objects only, members in table order); `_field` forms
// write the document members `audit_checkpoint` and `audit`. Readers take an object (unknown
// members skipped, every member required) or an array of the members in order; `action` is its
// name or an object whose single key is the name with null as value.
void write_audit_event_json(json::Writer& out, const AuditEvent& event);
void write_audit_checkpoint_json(json::Writer& out, const AuditCheckpoint& checkpoint);
void write_audit_checkpoint_field(json::Writer& out, const AuditCheckpoint& checkpoint);
void write_audit_events_field(json::Writer& out, std::span<const AuditEvent> events);
[[nodiscard]] ReadResult<AuditEvent> read_audit_event(const json::Value& value);
[[nodiscard]] ReadResult<AuditCheckpoint> read_audit_checkpoint(const json::Value& value);
[[nodiscard]] ReadResult<std::vector<AuditEvent>> read_audit_events(const json::Value& value);

// "tamberlyn/audit-checkpoint/v1", the label that starts the checkpoint MAC input.
inline constexpr std::string_view kAuditCheckpointLabel = "tamberlyn/audit-checkpoint/v1";

// HMAC-SHA-256 under the audit key over sequence (8 bytes LE), timestamp_ms (8 bytes LE),
// actor, the action byte, target_handle, result (UTF-8, no length or separator) and
// previous_mac. The event's own mac is not an input.
[[nodiscard]] std::expected<Digest32, VaultError> compute_audit_event_mac(
    std::span<const std::uint8_t, 32> audit_key, const AuditEvent& event);

// HMAC-SHA-256 under the audit key over the label, sequence (8 bytes LE) and head: 69 bytes.
[[nodiscard]] std::expected<Digest32, VaultError> compute_audit_checkpoint_mac(
    std::span<const std::uint8_t, 32> audit_key, std::uint64_t sequence, const Digest32& head);

// Checks that the checkpoint and the held entries form one chain under the key: the
// checkpoint MAC (or an all-zero checkpoint at sequence 0), consecutive sequences from the
// checkpoint on, each previous_mac the running head, each mac recomputed. Any break is
// AuditCorrupt. Changes nothing.
[[nodiscard]] std::expected<void, VaultError> verify_audit_chain(
    const AuditCheckpoint& checkpoint, std::span<const AuditEvent> events,
    std::span<const std::uint8_t, 32> audit_key);
// The same over the document's audit_checkpoint and audit.
[[nodiscard]] std::expected<void, VaultError> verify_audit_chain(
    const VaultDocument& document, std::span<const std::uint8_t, 32> audit_key);

}  // namespace tamberlyn::vault
