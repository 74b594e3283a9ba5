#include "vault/manager/anchor.h"

#include <limits>
#include <optional>
#include <utility>

#include "common/crypto.h"
#include "common/json.h"
#include "common/record_codec.h"
#include "common/result.h"
#include "vault/model/document.h"

namespace tamberlyn::vault {

namespace {

// Every member is required, in either form; unknown members of an object are skipped.
constexpr json::Member<AnchorRecord> kAnchorRecordMembers[] = {
    json::field<&AnchorRecord::format>("format", json::u32),
    json::field<&AnchorRecord::vault_id>("vault_id", json::uuid),
    json::field<&AnchorRecord::epoch>("epoch", json::u64),
    json::field<&AnchorRecord::audit_sequence>("audit_sequence", json::u64),
    json::field<&AnchorRecord::audit_head>("audit_head", json::digest32),
};
constexpr json::Record<AnchorRecord> kAnchorRecordDecl{"struct AnchorRecord", kAnchorRecordMembers,
                                                       json::UnknownKeys::Skip};

VaultError anchor_unavailable() { return VaultError(VaultErrorKind::AnchorUnavailable); }
VaultError rollback_detected() { return VaultError(VaultErrorKind::RollbackDetected); }

std::uint64_t saturating_increment(std::uint64_t v) {
  return v == std::numeric_limits<std::uint64_t>::max() ? v : v + 1;
}

}  // namespace

SecretString write_anchor_record_json(const AnchorRecord& record) {
  SecretString out;
  out.reserve(256);  // the whole record fits: no reallocation leaves a copy behind
  json::Writer w(out);
  json::write_record(w, record, kAnchorRecordDecl);
  return out;
}

std::expected<AnchorRecord, VaultError> read_anchor_record_json(std::string_view text) {
  auto parsed = json::parse(text, json::ParseOptions{.duplicates = json::DuplicateKeys::Refuse});
  if (!parsed) return std::unexpected(VaultError::serialization(parsed.error().message));
  try {
    auto record = json::read_declared(*parsed, kAnchorRecordDecl);
    if (!record) return std::unexpected(VaultError::serialization(record.error().message));
    return *record;
  } catch (const std::exception& e) {
    return std::unexpected(VaultError::serialization(e.what()));
  }
}

AnchorRecord rollback_anchor_state(const Uuid& vault_id, std::uint64_t epoch,
                                   const AuditCheckpoint& checkpoint,
                                   std::span<const AuditEvent> events) {
  AnchorRecord record;
  record.format = kAnchorRecordFormat;
  record.vault_id = vault_id;
  record.epoch = epoch;
  if (events.empty()) {
    record.audit_sequence = checkpoint.sequence;
    record.audit_head = checkpoint.head;
  } else {
    record.audit_sequence = events.back().sequence;
    record.audit_head = events.back().mac;
  }
  return record;
}

AnchorRecord rollback_anchor_state(const Uuid& vault_id, const VaultDocument& document) {
  return rollback_anchor_state(vault_id, document.epoch, document.audit_checkpoint, document.audit);
}

RollbackAnchorEntry rollback_anchor_keychain_entry(const Uuid& vault_id) {
  RollbackAnchorEntry entry{kRollbackAnchorService, std::string(kRollbackAnchorAccountPrefix)};
  entry.account += vault_id.to_string();
  return entry;
}

std::expected<AnchorRecord, VaultError> load_rollback_anchor(platform::Keychain& keychain,
                                                             const Uuid& vault_id) {
  const RollbackAnchorEntry entry = rollback_anchor_keychain_entry(vault_id);
  auto read = keychain.read_item(entry.service, entry.account);
  if (!read) return std::unexpected(anchor_unavailable());
  if (!read->has_value()) return std::unexpected(VaultError(VaultErrorKind::AnchorMissing));
  // The secret buffer wipes itself when it goes out of scope, on every path.
  const SecretBytes data = std::move(**read);
  auto record = read_anchor_record_json(data.view());
  if (!record) return std::unexpected(rollback_detected());
  if (record->format != kAnchorRecordFormat || record->vault_id != vault_id || record->epoch == 0) {
    return std::unexpected(rollback_detected());
  }
  return *record;
}

std::expected<void, VaultError> store_rollback_anchor(platform::Keychain& keychain,
                                                      const AnchorRecord& record) {
  if (record.format != kAnchorRecordFormat || record.epoch == 0) {
    return std::unexpected(rollback_detected());
  }
  const RollbackAnchorEntry entry = rollback_anchor_keychain_entry(record.vault_id);
  const SecretString text = write_anchor_record_json(record);
  auto stored = keychain.store_item(entry.service, entry.account, as_bytes(text));
  if (!stored) return std::unexpected(anchor_unavailable());
  return {};
}

std::expected<void, VaultError> delete_rollback_anchor(platform::Keychain& keychain,
                                                       const Uuid& vault_id) {
  const RollbackAnchorEntry entry = rollback_anchor_keychain_entry(vault_id);
  auto deleted = keychain.delete_item(entry.service, entry.account);
  if (!deleted) return std::unexpected(anchor_unavailable());
  return {};
}

std::expected<AnchorRecord, VaultError> KeychainAnchorStore::load(const Uuid& vault_id) {
  if (!keychain_) return std::unexpected(anchor_unavailable());
  return load_rollback_anchor(*keychain_, vault_id);
}

std::expected<void, VaultError> KeychainAnchorStore::store(const AnchorRecord& record) {
  if (!keychain_) return std::unexpected(anchor_unavailable());
  return store_rollback_anchor(*keychain_, record);
}

std::expected<void, VaultError> KeychainAnchorStore::remove(const Uuid& vault_id) {
  if (!keychain_) return std::unexpected(anchor_unavailable());
  return delete_rollback_anchor(*keychain_, vault_id);
}

std::expected<void, VaultError> verify_rollback_anchor(AnchorStore& store, const Uuid& vault_id,
                                                       std::uint64_t epoch,
                                                       const AuditCheckpoint& checkpoint,
                                                       std::span<const AuditEvent> events) {
  auto loaded = store.load(vault_id);
  if (!loaded) return std::unexpected(std::move(loaded).error());
  const AnchorRecord& anchor = *loaded;
  const AnchorRecord state = rollback_anchor_state(vault_id, epoch, checkpoint, events);
  if (anchor.vault_id != vault_id) return std::unexpected(rollback_detected());
  if (anchor == state) return {};

  // The anchored entry must still be in the chain, unchanged.
  const std::uint64_t s = anchor.audit_sequence;
  const std::uint64_t c = checkpoint.sequence;
  Digest32 reference{};
  if (s == 0 && c == 0) {
    // a log that held nothing yet: the zero head
  } else if (s == c) {
    reference = checkpoint.head;
  } else if (s < c) {
    return std::unexpected(rollback_detected());  // folded away
  } else {
    const std::uint64_t index = s - c - 1;
    if (index >= events.size() || events[index].sequence != s) {
      return std::unexpected(rollback_detected());
    }
    reference = events[index].mac;
  }
  if (!crypto::constant_time_equal(reference, anchor.audit_head)) {
    return std::unexpected(rollback_detected());
  }

  // And the document must have moved past it.
  const bool grown = state.audit_sequence > s;
  const bool same_epoch = epoch == anchor.epoch;
  const bool restored = epoch == saturating_increment(anchor.epoch) && !events.empty() &&
                        events.back().action == AuditAction::Restore;
  if (!grown || !(same_epoch || restored)) return std::unexpected(rollback_detected());

  return store.store(state);
}

std::expected<void, VaultError> verify_rollback_anchor(AnchorStore& store, const Uuid& vault_id,
                                                       const VaultDocument& document) {
  return verify_rollback_anchor(store, vault_id, document.epoch, document.audit_checkpoint,
                                document.audit);
}

std::expected<void, VaultError> remove_replaced_vault_anchors(AnchorStore& store,
                                                              const Uuid& current_vault_id,
                                                              std::span<const AuditEvent> events) {
  for (const AuditEvent& event : events) {
    if (event.action != AuditAction::Update || event.target_handle != kSecurityResetTarget) {
      continue;
    }
    const std::optional<Uuid> replaced = Uuid::parse(event.result);
    if (!replaced || *replaced == current_vault_id) {
      return std::unexpected(VaultError(VaultErrorKind::AuditCorrupt));
    }
    auto loaded = store.load(*replaced);
    // A damaged record of a replaced vault is still that vault's item: remove it like any other,
    // or the current vault could never be unlocked again.
    if (!loaded && loaded.error() != VaultErrorKind::RollbackDetected) {
      if (loaded.error() == VaultErrorKind::AnchorMissing) continue;
      return std::unexpected(std::move(loaded).error());
    }
    auto removed = store.remove(*replaced);
    if (!removed) return std::unexpected(std::move(removed).error());
    auto again = store.load(*replaced);
    if (again || again.error() != VaultErrorKind::AnchorMissing) {
      return std::unexpected(anchor_unavailable());
    }
  }
  return {};
}

}  // namespace tamberlyn::vault
