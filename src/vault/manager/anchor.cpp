#include "vault/manager/anchor.h"

#include <array>
#include <limits>
#include <optional>
#include <utility>

#include "common/crypto.h"
#include "common/json.h"
#include "vault/model/document.h"

namespace tamberlyn::vault {

namespace {

constexpr std::array<std::string_view, 5> kMemberNames = {"format", "vault_id", "epoch",
                                                          "audit_sequence", "audit_head"};

VaultError anchor_unavailable() { return VaultError(VaultErrorKind::AnchorUnavailable); }
VaultError rollback_detected() { return VaultError(VaultErrorKind::RollbackDetected); }

std::expected<std::uint64_t, std::string> read_u64(const json::Value& v, std::string_view name) {
  if (!v.is_number_unsigned()) {
    return std::unexpected("`" + std::string(name) + "`: expected an unsigned integer");
  }
  return v.get<std::uint64_t>();
}

std::expected<Uuid, std::string> read_uuid(const json::Value& v) {
  if (v.is_string()) {
    const auto& s = v.get_ref<const json::Value::string_t&>();
    if (auto id = Uuid::parse(std::string_view(s.data(), s.size()))) return *id;
  }
  return std::unexpected(std::string("`vault_id`: expected a UUID"));
}

std::expected<Bytes32, std::string> read_bytes32(const json::Value& v) {
  Bytes32 out{};
  if (!v.is_array() || v.size() != out.size()) {
    return std::unexpected(std::string("`audit_head`: expected 32 bytes"));
  }
  const auto& items = v.get_ref<const json::Array&>();
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (!items[i].is_number_unsigned() || items[i].get<std::uint64_t>() > 255) {
      return std::unexpected(std::string("`audit_head`: expected 32 bytes"));
    }
    out[i] = static_cast<std::uint8_t>(items[i].get<std::uint64_t>());
  }
  return out;
}

// The five members in table order, whichever form the record came in.
std::expected<AnchorRecord, std::string> read_members(
    const std::array<const json::Value*, 5>& members) {
  AnchorRecord record;
  auto format = read_u64(*members[0], kMemberNames[0]);
  if (!format) return std::unexpected(std::move(format).error());
  if (*format > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(std::string("`format`: out of range"));
  }
  record.format = static_cast<std::uint32_t>(*format);
  auto vault_id = read_uuid(*members[1]);
  if (!vault_id) return std::unexpected(std::move(vault_id).error());
  record.vault_id = *vault_id;
  auto epoch = read_u64(*members[2], kMemberNames[2]);
  if (!epoch) return std::unexpected(std::move(epoch).error());
  record.epoch = *epoch;
  auto sequence = read_u64(*members[3], kMemberNames[3]);
  if (!sequence) return std::unexpected(std::move(sequence).error());
  record.audit_sequence = *sequence;
  auto head = read_bytes32(*members[4]);
  if (!head) return std::unexpected(std::move(head).error());
  record.audit_head = *head;
  return record;
}

std::expected<AnchorRecord, std::string> read_record_value(const json::Value& value) {
  std::array<const json::Value*, 5> members{};
  if (value.is_array()) {
    const auto& items = value.get_ref<const json::Array&>();
    if (items.size() != members.size()) {
      return std::unexpected(std::string("expected an array of 5 values"));
    }
    for (std::size_t i = 0; i < members.size(); ++i) members[i] = &items[i];
    return read_members(members);
  }
  if (!value.is_object()) return std::unexpected(std::string("expected an object or an array"));
  // Repeated keys were already refused by the parser; unknown ones are skipped.
  for (const auto& [key, member] : value.get_ref<const json::Object&>()) {
    const std::string_view k(key.data(), key.size());
    for (std::size_t i = 0; i < kMemberNames.size(); ++i) {
      if (k == kMemberNames[i]) members[i] = &member;
    }
  }
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (members[i] == nullptr) {
      return std::unexpected("missing field `" + std::string(kMemberNames[i]) + "`");
    }
  }
  return read_members(members);
}

bool records_equal(const AnchorRecord& a, const AnchorRecord& b) {
  return a.format == b.format && a.vault_id == b.vault_id && a.epoch == b.epoch &&
         a.audit_sequence == b.audit_sequence &&
         crypto::constant_time_equal(a.audit_head, b.audit_head);
}

std::uint64_t saturating_increment(std::uint64_t v) {
  return v == std::numeric_limits<std::uint64_t>::max() ? v : v + 1;
}

}  // namespace

SecretString write_anchor_record_json(const AnchorRecord& record) {
  SecretString out;
  out.reserve(256);  // the whole record fits: no reallocation leaves a copy behind
  json::Writer w(out);
  w.begin_object();
  w.key("format");
  w.u64(record.format);
  w.key("vault_id");
  w.string(record.vault_id.to_string());
  w.key("epoch");
  w.u64(record.epoch);
  w.key("audit_sequence");
  w.u64(record.audit_sequence);
  w.key("audit_head");
  w.byte_array(record.audit_head);
  w.end_object();
  return out;
}

std::expected<AnchorRecord, VaultError> read_anchor_record_json(std::string_view text) {
  auto parsed = json::parse(text, json::ParseOptions{.duplicates = json::DuplicateKeys::Refuse});
  if (!parsed) return std::unexpected(VaultError::serialization(parsed.error().message));
  try {
    auto record = read_record_value(*parsed);
    if (!record) return std::unexpected(VaultError::serialization(std::move(record).error()));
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
  if (records_equal(anchor, state)) return {};

  // The anchored entry must still be in the chain, unchanged.
  const std::uint64_t s = anchor.audit_sequence;
  const std::uint64_t c = checkpoint.sequence;
  Bytes32 reference{};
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
