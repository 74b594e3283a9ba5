// The writing side of the audit log: appending MAC-chained entries to a working copy of the
// document, folding the oldest entries into the checkpoint so the held list stays bounded,
// re-keying the whole log for a new root key, and the entries as listed (without MACs).
//
// Every function works on a document its caller owns; when the document is the session's
// working copy the caller holds the vault mutex. A failed append leaves the entry list as it
// was; a failed fold or re-key leaves a document that the caller drops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "vault/model/audit.h"
#include "vault/model/error.h"

namespace tamberlyn {
class WallClock;
}  // namespace tamberlyn

namespace tamberlyn::vault {

struct VaultDocument;

// Who acted; the word starts the entry's actor text ("user:uid:501").
enum class AuditActorKind : std::uint8_t { User = 0, Agent = 1, System = 2 };

std::string_view audit_actor_word(AuditActorKind kind) noexcept;

inline constexpr std::size_t kAuditTargetMaxChars = 128;  // Unicode scalar values kept
inline constexpr std::size_t kAuditResultMaxChars = 32;
inline constexpr std::size_t kAuditFoldThreshold = 1024;   // held entries that trigger a fold
inline constexpr std::size_t kAuditFoldCount = 256;        // oldest entries folded at a time
inline constexpr std::size_t kAuditMaxHeldEntries = 1024;  // after validation

// One entry as listed: no MACs.
struct AuditEventView {
  std::uint64_t sequence = 0;
  std::uint64_t timestamp_ms = 0;
  std::string actor;
  AuditAction action = AuditAction::Create;
  std::string target_handle;
  std::string result;

  bool operator==(const AuditEventView&) const = default;
};

// The first `max_chars` Unicode scalar values of `text`, never cut inside a sequence.
std::string take_chars(std::string_view text, std::size_t max_chars);

// Folds once when the list holds kAuditFoldThreshold or more entries: the 256th oldest entry
// becomes the checkpoint (its sequence, its mac as head, a new checkpoint MAC under the
// document's audit key) and the oldest 256 entries are removed. Otherwise does nothing.
[[nodiscard]] std::expected<void, VaultError> compact_audit_log(VaultDocument& document);

// Folds first (compact_audit_log), then appends exactly one entry continuing the chain, with
// the wall-clock time, the actor "<kind>:uid:<real uid>", the target cut to 128 and the result
// cut to 32 characters, MACed under the document's audit key. On error nothing is appended.
// AuditCorrupt when the next sequence would pass the 64-bit range.
[[nodiscard]] std::expected<void, VaultError> append_audit_event(VaultDocument& document,
                                                                 AuditActorKind actor,
                                                                 AuditAction action,
                                                                 std::string_view target,
                                                                 std::string_view result);
// The same with an injected wall clock.
[[nodiscard]] std::expected<void, VaultError> append_audit_event(
    VaultDocument& document, AuditActorKind actor, AuditAction action, std::string_view target,
    std::string_view result, const WallClock& clock);

// One view per entry, in the same order.
std::vector<AuditEventView> build_audit_views(std::span<const AuditEvent> events);

// Seals the log under a new root key: derives the new audit key (HKDF-SHA-256, salt the vault
// id, info "tamberlyn/audit/v1"), wipes the old key and keeps the new one in the document,
// recomputes the checkpoint MAC (a zero checkpoint stays zero) and every entry's previous_mac
// and mac, then returns the compact body JSON of the document. Sequences, times and texts are
// unchanged. A derivation error leaves the document unchanged; a writing error (Serialization)
// leaves it re-keyed for the caller to drop.
[[nodiscard]] std::expected<SecretBytes, VaultError> rekey_audit_log(
    VaultDocument& document, std::span<const std::uint8_t, 16> vault_id,
    std::span<const std::uint8_t, 32> root_key);

}  // namespace tamberlyn::vault
