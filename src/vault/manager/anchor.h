// The rollback anchor: a small record kept in the keychain, one per vault, naming the vault, the
// document's epoch and the newest audit entry of the last state this device saved. An opened
// vault file that is older than its anchor, belongs to another vault, or no longer holds the
// anchored audit entry is refused.
//
// AnchorStore is the replaceable object through which the vault manager reaches anchors; the
// program's store is KeychainAnchorStore. Every function runs on the caller's thread while it
// holds the vault mutex; the keychain calls block. No lock of its own.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "common/bytes.h"
#include "common/crypto.h"
#include "common/uuid.h"
#include "platform/keychain.h"
#include "vault/model/audit.h"
#include "vault/model/error.h"

namespace tamberlyn::vault {

struct VaultDocument;

inline constexpr std::string_view kRollbackAnchorService = "com.wendrop.tamberlyn.rollback";
inline constexpr std::string_view kRollbackAnchorAccountPrefix = "vault:";
inline constexpr std::uint32_t kAnchorRecordFormat = 1;

struct AnchorRecord {
  std::uint32_t format = kAnchorRecordFormat;
  Uuid vault_id;
  std::uint64_t epoch = 0;           // the document's epoch; never 0 in a valid record
  std::uint64_t audit_sequence = 0;  // newest audit entry, or the checkpoint's sequence
  Digest32 audit_head{};             // that entry's mac, or the checkpoint's head

  bool operator==(const AnchorRecord& o) const {
    return format == o.format && vault_id == o.vault_id && epoch == o.epoch &&
           audit_sequence == o.audit_sequence &&
           crypto::constant_time_equal(audit_head, o.audit_head);
  }
};

// The compact JSON object, members in the fixed order: format, vault_id (lower-case
// hyphenated), epoch, audit_sequence, audit_head (32 numbers). The buffer wipes itself.
[[nodiscard]] SecretString write_anchor_record_json(const AnchorRecord& record);

// Reads the object form (any member order, unknown members ignored, each of the five required
// and at most once) or the array form of the five values in order. White space only after the
// value. Serialization with a diagnostic on any fault; format and epoch are not checked here.
[[nodiscard]] std::expected<AnchorRecord, VaultError> read_anchor_record_json(
    std::string_view text);

// The anchor state of a document: format 1, the vault id of its envelope, its epoch, and the
// sequence and mac of the newest audit entry (the checkpoint's when the log holds none).
[[nodiscard]] AnchorRecord rollback_anchor_state(const Uuid& vault_id, std::uint64_t epoch,
                                                 const AuditCheckpoint& checkpoint,
                                                 std::span<const AuditEvent> events);
[[nodiscard]] AnchorRecord rollback_anchor_state(const Uuid& vault_id,
                                                 const VaultDocument& document);

// The keychain item of a vault's anchor.
struct RollbackAnchorEntry {
  std::string_view service;  // kRollbackAnchorService
  std::string account;       // "vault:" + the lower-case hyphenated vault id
};
[[nodiscard]] RollbackAnchorEntry rollback_anchor_keychain_entry(const Uuid& vault_id);

// AnchorMissing when there is no item; AnchorUnavailable when the keychain fails;
// RollbackDetected when the data is not a record, its format is not 1, its vault id is another
// or its epoch is 0.
[[nodiscard]] std::expected<AnchorRecord, VaultError> load_rollback_anchor(
    platform::Keychain& keychain, const Uuid& vault_id);
// Creates or replaces the item of the record's vault. RollbackDetected (nothing written) for a
// format other than 1 or epoch 0; AnchorUnavailable when the keychain fails.
[[nodiscard]] std::expected<void, VaultError> store_rollback_anchor(platform::Keychain& keychain,
                                                                    const AnchorRecord& record);
// A missing item counts as deleted; a keychain failure is AnchorUnavailable.
[[nodiscard]] std::expected<void, VaultError> delete_rollback_anchor(platform::Keychain& keychain,
                                                                     const Uuid& vault_id);

// Load, store and delete of anchors, as the vault manager holds them. Implementations are used
// under the vault mutex only.
class AnchorStore {
 public:
  virtual ~AnchorStore() = default;
  [[nodiscard]] virtual std::expected<AnchorRecord, VaultError> load(const Uuid& vault_id) = 0;
  [[nodiscard]] virtual std::expected<void, VaultError> store(const AnchorRecord& record) = 0;
  [[nodiscard]] virtual std::expected<void, VaultError> remove(const Uuid& vault_id) = 0;
};

// The program's store: the three functions above over a keychain, nothing kept of its own.
class KeychainAnchorStore final : public AnchorStore {
 public:
  explicit KeychainAnchorStore(std::shared_ptr<platform::Keychain> keychain)
      : keychain_(std::move(keychain)) {}

  std::expected<AnchorRecord, VaultError> load(const Uuid& vault_id) override;
  std::expected<void, VaultError> store(const AnchorRecord& record) override;
  std::expected<void, VaultError> remove(const Uuid& vault_id) override;

 private:
  std::shared_ptr<platform::Keychain> keychain_;
};

// Compares an opened document with its vault's anchor. Accepts the document when the anchor
// equals its state (nothing written), or when its audit chain still holds the anchored entry
// unchanged and has grown past it, in the same epoch or in the next one after a restore; the
// anchor then moves to the document's state and the store's result is returned. The load's
// error as it is; RollbackDetected for every other mismatch.
[[nodiscard]] std::expected<void, VaultError> verify_rollback_anchor(
    AnchorStore& store, const Uuid& vault_id, std::uint64_t epoch,
    const AuditCheckpoint& checkpoint, std::span<const AuditEvent> events);
[[nodiscard]] std::expected<void, VaultError> verify_rollback_anchor(AnchorStore& store,
                                                                     const Uuid& vault_id,
                                                                     const VaultDocument& document);

// The audit target that marks the entry of a security reset; its result names the vault that
// the reset replaced.
inline constexpr std::string_view kSecurityResetTarget = "security-reset";

// Deletes the anchors of the vaults this vault replaced, walking the `update` /
// "security-reset" entries in log order. AuditCorrupt when such an entry does not name a
// vault or names the current one; a load or delete error stops the walk and is returned;
// an anchor still readable after its delete is AnchorUnavailable.
[[nodiscard]] std::expected<void, VaultError> remove_replaced_vault_anchors(
    AnchorStore& store, const Uuid& current_vault_id, std::span<const AuditEvent> events);

}  // namespace tamberlyn::vault
