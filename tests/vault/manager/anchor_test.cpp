#include "vault/manager/anchor.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/memory_keychain.h"
#include "vault/model/document.h"

namespace tamberlyn::vault {
namespace {

using test::MemoryKeychain;

const Uuid kVault = *Uuid::parse("0b1c2d3e-4f50-4617-8899-aabbccddeeff");
const Uuid kOther = *Uuid::parse("77777777-7777-4777-8777-777777777777");
const std::string kAccount = "vault:0b1c2d3e-4f50-4617-8899-aabbccddeeff";
const std::string kService(kRollbackAnchorService);

Digest32 filled(std::uint8_t b) {
  Digest32 out;
  out.fill(b);
  return out;
}

// Entries of one chain: the mac of entry n is n repeated; `fork` marks a chain that diverged.
AuditEvent entry(std::uint64_t sequence, AuditAction action = AuditAction::Update,
                 std::uint8_t fork = 0) {
  AuditEvent e;
  e.sequence = sequence;
  e.action = action;
  e.target_handle = "field";
  e.result = "ok";
  e.previous_mac = filled(static_cast<std::uint8_t>(sequence - 1 + fork));
  e.mac = filled(static_cast<std::uint8_t>(sequence + fork));
  return e;
}

std::vector<AuditEvent> entries(std::uint64_t first, std::uint64_t last,
                                AuditAction newest = AuditAction::Update) {
  std::vector<AuditEvent> out;
  for (std::uint64_t s = first; s <= last; ++s) {
    out.push_back(entry(s, s == last ? newest : AuditAction::Update));
  }
  return out;
}

AuditCheckpoint checkpoint_at(std::uint64_t sequence) {
  AuditCheckpoint c;
  c.sequence = sequence;
  c.head = sequence == 0 ? Digest32{} : filled(static_cast<std::uint8_t>(sequence));
  c.mac = sequence == 0 ? Digest32{} : filled(0xEE);
  return c;
}

AnchorRecord anchor(std::uint64_t epoch, std::uint64_t sequence, Digest32 head,
                    Uuid vault = kVault) {
  AnchorRecord r;
  r.vault_id = vault;
  r.epoch = epoch;
  r.audit_sequence = sequence;
  r.audit_head = head;
  return r;
}

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

std::string head_json(unsigned b, int count = 32) {
  std::string out = "[";
  for (int i = 0; i < count; ++i) out += (i ? "," : "") + std::to_string(b);
  return out + "]";
}

TEST(AnchorRecordJson, WritesTheCompactObjectInTableOrder) {
  const SecretString json = write_anchor_record_json(anchor(3, 7, filled(9)));
  EXPECT_EQ(std::string_view(json),
            R"({"format":1,"vault_id":"0b1c2d3e-4f50-4617-8899-aabbccddeeff","epoch":3,)"
            R"("audit_sequence":7,"audit_head":)" +
                head_json(9) + "}");
  auto back = read_anchor_record_json(json);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, anchor(3, 7, filled(9)));
}

// Every text here goes through the keychain, so what the reader refuses surfaces as the load's
// RollbackDetected, and what it accepts must come back as the same record.
TEST(AnchorRecordJson, LoadAcceptsTheObjectAndArrayFormsOnly) {
  const std::string id = R"("0b1c2d3e-4f50-4617-8899-aabbccddeeff")";
  const std::string head = head_json(4);
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"table order",
       R"({"format":1,"vault_id":)" + id + R"(,"epoch":2,"audit_sequence":5,"audit_head":)" + head +
           "}",
       true},
      {"any order, white space around tokens",
       " {\n \"audit_head\" : " + head + R"( , "epoch":2,"audit_sequence": 5, "vault_id":)" + id +
           ",\t\"format\":1 } \n",
       true},
      {"unknown member ignored",
       R"({"format":1,"vault_id":)" + id +
           R"(,"epoch":2,"note":{"x":[1]},"audit_sequence":5,)"
           R"("audit_head":)" +
           head + "}",
       true},
      {"array form", "[1," + id + ",2,5," + head + "]", true},
      {"upper-case vault id",
       R"({"format":1,"vault_id":"0B1C2D3E-4F50-4617-8899-AABBCCDDEEFF",)"
       R"("epoch":2,"audit_sequence":5,"audit_head":)" +
           head + "}",
       true},
      {"member given twice",
       R"({"format":1,"format":1,"vault_id":)" + id +
           R"(,"epoch":2,"audit_sequence":5,"audit_head":)" + head + "}",
       false},
      {"member missing",
       R"({"format":1,"vault_id":)" + id + R"(,"epoch":2,"audit_head":)" + head + "}", false},
      {"text after the value", "[1," + id + ",2,5," + head + "] x", false},
      {"two values", "[1," + id + ",2,5," + head + "][]", false},
      {"array of four", "[1," + id + ",2,5]", false},
      {"array of six", "[1," + id + ",2,5," + head + ",0]", false},
      {"quoted number", "[1," + id + ",\"2\",5," + head + "]", false},
      {"number with fraction", "[1," + id + ",2.0,5," + head + "]", false},
      {"negative number", "[1," + id + ",2,-5," + head + "]", false},
      {"format beyond 32 bits", "[4294967297," + id + ",2,5," + head + "]", false},
      {"head of 31 bytes", "[1," + id + ",2,5," + head_json(4, 31) + "]", false},
      {"head of 33 bytes", "[1," + id + ",2,5," + head_json(4, 33) + "]", false},
      {"head byte above 255", "[1," + id + ",2,5," + head_json(256) + "]", false},
      {"head as text", "[1," + id + ",2,5,\"0404\"]", false},
      {"vault id not a uuid", R"([1,"vault:1",2,5,)" + head + "]", false},
      {"not json", "anchor", false},
      {"empty", "", false},
      {"format 2", "[2," + id + ",2,5," + head + "]", false},
      {"epoch 0", "[1," + id + ",0,5," + head + "]", false},
      {"record of another vault", R"([1,"77777777-7777-4777-8777-777777777777",2,5,)" + head + "]",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryKeychain keychain;
    keychain.put(kService, kAccount, bytes_of(c.text));
    auto loaded = load_rollback_anchor(keychain, kVault);
    if (c.accepted) {
      ASSERT_TRUE(loaded.has_value()) << debug_vault_error(loaded.error());
      EXPECT_EQ(*loaded, anchor(2, 5, filled(4)));
    } else {
      ASSERT_FALSE(loaded.has_value());
      EXPECT_EQ(loaded.error().kind(), VaultErrorKind::RollbackDetected);
    }
  }
}

TEST(AnchorKeychain, OperationsMapKeychainOutcomesToAnchorErrors) {
  MemoryKeychain keychain;
  // Nothing stored yet.
  auto missing = load_rollback_anchor(keychain, kVault);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), VaultErrorKind::AnchorMissing);
  EXPECT_TRUE(delete_rollback_anchor(keychain, kVault).has_value());

  // A record that may not exist is refused before anything is written.
  const std::size_t stores_before = keychain.stores();
  AnchorRecord zero_epoch = anchor(0, 1, filled(1));
  AnchorRecord format_two = anchor(1, 1, filled(1));
  format_two.format = 2;
  for (const AnchorRecord& bad : {zero_epoch, format_two}) {
    auto stored = store_rollback_anchor(keychain, bad);
    ASSERT_FALSE(stored.has_value());
    EXPECT_EQ(stored.error().kind(), VaultErrorKind::RollbackDetected);
  }
  EXPECT_EQ(keychain.stores(), stores_before);
  EXPECT_TRUE(keychain.accounts(kService).empty());

  // Stored under the vault's own item, as the JSON text.
  ASSERT_TRUE(store_rollback_anchor(keychain, anchor(1, 1, filled(1))).has_value());
  const auto item = keychain.peek(kService, kAccount);
  ASSERT_TRUE(item.has_value());
  const SecretString expected = write_anchor_record_json(anchor(1, 1, filled(1)));
  EXPECT_EQ(std::string(item->begin(), item->end()), std::string_view(expected));
  EXPECT_EQ(rollback_anchor_keychain_entry(kVault).account, kAccount);

  // Storing replaces; loading reads back.
  ASSERT_TRUE(store_rollback_anchor(keychain, anchor(1, 2, filled(2))).has_value());
  EXPECT_EQ(keychain.accounts(kService).size(), 1u);
  EXPECT_EQ(load_rollback_anchor(keychain, kVault).value(), anchor(1, 2, filled(2)));

  // Altered bytes are a damaged record.
  keychain.alter_next_reads(1);
  EXPECT_EQ(load_rollback_anchor(keychain, kVault).error().kind(),
            VaultErrorKind::RollbackDetected);

  // Every kind of keychain failure is AnchorUnavailable.
  for (const auto kind : {MemoryKeychain::Kind::Unavailable, MemoryKeychain::Kind::Failed}) {
    keychain.fail_next_reads(1, kind);
    EXPECT_EQ(load_rollback_anchor(keychain, kVault).error().kind(),
              VaultErrorKind::AnchorUnavailable);
    keychain.fail_next_stores(1, kind);
    EXPECT_EQ(store_rollback_anchor(keychain, anchor(1, 3, filled(3))).error().kind(),
              VaultErrorKind::AnchorUnavailable);
    keychain.fail_next_deletes(1, kind);
    EXPECT_EQ(delete_rollback_anchor(keychain, kVault).error().kind(),
              VaultErrorKind::AnchorUnavailable);
  }
  EXPECT_EQ(load_rollback_anchor(keychain, kVault).value(), anchor(1, 2, filled(2)));

  // The store object is the same three operations.
  auto shared = std::make_shared<MemoryKeychain>();
  KeychainAnchorStore store(shared);
  ASSERT_TRUE(store.store(anchor(4, 0, Digest32{})).has_value());
  EXPECT_EQ(store.load(kVault).value(), anchor(4, 0, Digest32{}));
  shared->set_unavailable(true);
  EXPECT_EQ(store.load(kVault).error().kind(), VaultErrorKind::AnchorUnavailable);
  EXPECT_EQ(store.remove(kVault).error().kind(), VaultErrorKind::AnchorUnavailable);
  shared->set_unavailable(false);
  ASSERT_TRUE(store.remove(kVault).has_value());
  EXPECT_EQ(store.load(kVault).error().kind(), VaultErrorKind::AnchorMissing);
}

TEST(AnchorState, TakesTheNewestEntryOrTheCheckpoint) {
  VaultDocument document;
  document.epoch = 3;
  EXPECT_EQ(rollback_anchor_state(kVault, document), anchor(3, 0, Digest32{}));
  document.audit_checkpoint = checkpoint_at(256);
  EXPECT_EQ(rollback_anchor_state(kVault, document), anchor(3, 256, filled(0)));
  document.audit = entries(257, 260);
  EXPECT_EQ(rollback_anchor_state(kVault, document),
            anchor(3, 260, filled(static_cast<std::uint8_t>(260))));
}

struct VerifyCase {
  const char* name;
  std::optional<AnchorRecord> stored;  // none: no anchor on this device
  std::uint64_t epoch;
  std::uint64_t checkpoint;
  std::vector<AuditEvent> events;
  std::optional<VaultErrorKind> error;  // none: accepted
  bool writes;                          // the anchor moves to the document's state
};

TEST(VerifyRollbackAnchor, AcceptsOnlyDocumentsThatGrewFromTheAnchor) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::vector<AuditEvent> forked = entries(1, 3);
  forked[1].mac = filled(0xAB);  // another entry 2 than the anchored one
  const std::vector<VerifyCase> cases = {
      {"fresh vault, same state", anchor(1, 0, Digest32{}), 1, 0, {}, std::nullopt, false},
      {"fresh vault, one more entry", anchor(1, 0, Digest32{}), 1, 0, entries(1, 1), std::nullopt,
       true},
      {"equal state", anchor(1, 3, filled(3)), 1, 0, entries(1, 3), std::nullopt, false},
      {"grew in the same epoch", anchor(1, 2, filled(2)), 1, 0, entries(1, 5), std::nullopt, true},
      {"same sequence, other head", anchor(1, 3, filled(0x33)), 1, 0, entries(1, 3),
       VaultErrorKind::RollbackDetected, false},
      {"anchored entry replaced", anchor(1, 2, filled(2)), 1, 0, forked,
       VaultErrorKind::RollbackDetected, false},
      {"older document", anchor(1, 5, filled(5)), 1, 0, entries(1, 3),
       VaultErrorKind::RollbackDetected, false},
      {"older epoch", anchor(2, 2, filled(2)), 1, 0, entries(1, 4),
       VaultErrorKind::RollbackDetected, false},
      {"next epoch without restore", anchor(1, 2, filled(2)), 2, 0, entries(1, 4),
       VaultErrorKind::RollbackDetected, false},
      {"next epoch after restore", anchor(1, 2, filled(2)), 2, 0,
       entries(1, 4, AuditAction::Restore), std::nullopt, true},
      {"next epoch, restore, not grown", anchor(1, 2, filled(2)), 2, 0,
       entries(1, 2, AuditAction::Restore), VaultErrorKind::RollbackDetected, false},
      {"epoch two ahead", anchor(1, 2, filled(2)), 3, 0, entries(1, 4, AuditAction::Restore),
       VaultErrorKind::RollbackDetected, false},
      {"largest epoch, grown", anchor(kMax, 2, filled(2)), kMax, 0, entries(1, 3), std::nullopt,
       true},
      {"anchored at the checkpoint", anchor(1, 4, filled(4)), 1, 4, entries(5, 6), std::nullopt,
       true},
      {"anchored entry folded away", anchor(1, 2, filled(2)), 1, 4, entries(5, 6),
       VaultErrorKind::RollbackDetected, false},
      {"anchored entry beyond the log", anchor(1, 9, filled(9)), 1, 0, entries(1, 3),
       VaultErrorKind::RollbackDetected, false},
      {"no anchor", std::nullopt, 1, 0, entries(1, 3), VaultErrorKind::AnchorMissing, false},
  };
  for (const VerifyCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto keychain = std::make_shared<MemoryKeychain>();
    KeychainAnchorStore store(keychain);
    if (c.stored) {
      ASSERT_TRUE(store.store(*c.stored).has_value());
    }
    VaultDocument document;
    document.epoch = c.epoch;
    document.audit_checkpoint = checkpoint_at(c.checkpoint);
    document.audit = c.events;
    const std::size_t stores_before = keychain->stores();

    auto verified = verify_rollback_anchor(store, kVault, document);
    if (c.error) {
      ASSERT_FALSE(verified.has_value());
      EXPECT_EQ(verified.error().kind(), *c.error);
    } else {
      EXPECT_TRUE(verified.has_value()) << debug_vault_error(verified.error());
    }
    EXPECT_EQ(keychain->stores() - stores_before, c.writes ? 1u : 0u);
    if (c.writes) {
      EXPECT_EQ(store.load(kVault).value(), rollback_anchor_state(kVault, document));
    } else if (c.stored) {
      EXPECT_EQ(store.load(kVault).value(), *c.stored);
    }
  }
}

TEST(VerifyRollbackAnchor, KeychainFailuresAreAnchorUnavailable) {
  auto keychain = std::make_shared<MemoryKeychain>();
  KeychainAnchorStore store(keychain);
  ASSERT_TRUE(store.store(anchor(1, 1, filled(1))).has_value());
  VaultDocument document;
  document.audit = entries(1, 2);

  keychain->fail_next_reads(1);
  EXPECT_EQ(verify_rollback_anchor(store, kVault, document).error().kind(),
            VaultErrorKind::AnchorUnavailable);
  keychain->fail_next_stores(1);
  EXPECT_EQ(verify_rollback_anchor(store, kVault, document).error().kind(),
            VaultErrorKind::AnchorUnavailable);
  EXPECT_EQ(store.load(kVault).value(), anchor(1, 1, filled(1)));
}

// A store whose deletes can be made to do nothing, to see the read-back after a removal.
class SilentDeleteStore final : public AnchorStore {
 public:
  explicit SilentDeleteStore(KeychainAnchorStore& inner) : inner_(inner) {}
  std::expected<AnchorRecord, VaultError> load(const Uuid& id) override { return inner_.load(id); }
  std::expected<void, VaultError> store(const AnchorRecord& r) override { return inner_.store(r); }
  std::expected<void, VaultError> remove(const Uuid& id) override {
    if (ignore_removes) return {};
    return inner_.remove(id);
  }
  bool ignore_removes = false;

 private:
  KeychainAnchorStore& inner_;
};

AuditEvent reset_entry(std::uint64_t sequence, std::string result) {
  AuditEvent e = entry(sequence);
  e.target_handle = std::string(kSecurityResetTarget);
  e.result = std::move(result);
  return e;
}

TEST(RemoveReplacedVaultAnchors, DeletesTheAnchorsOfReplacedVaults) {
  const Uuid replaced_a = *Uuid::parse("aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa");
  const Uuid replaced_b = *Uuid::parse("bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb");
  const std::string hex_a = "aaaaaaaaaaaa4aaa8aaaaaaaaaaaaaaa";
  const std::string hex_b = "bbbbbbbbbbbb4bbb8bbbbbbbbbbbbbbb";
  const std::string hex_current = "0b1c2d3e4f5046178899aabbccddeeff";

  struct Case {
    const char* name;
    std::vector<AuditEvent> events;
    std::optional<VaultErrorKind> error;
    bool a_removed;
    bool b_removed;
  };
  AuditEvent other_action = reset_entry(3, "not-a-uuid");
  other_action.action = AuditAction::Denied;
  AuditEvent other_target = entry(4);
  other_target.result = "not-a-uuid";
  const std::vector<Case> cases = {
      {"no reset entries", {entry(1), other_action, other_target}, std::nullopt, false, false},
      {"both replaced vaults",
       {reset_entry(1, hex_a), entry(2), reset_entry(3, hex_b)},
       std::nullopt,
       true,
       true},
      {"a vault without anchor",
       {reset_entry(1, "cccccccccccc4ccc8ccccccccccccccc")},
       std::nullopt,
       false,
       false},
      {"the current vault",
       {reset_entry(1, hex_a), reset_entry(2, hex_current), reset_entry(3, hex_b)},
       VaultErrorKind::AuditCorrupt,
       true,
       false},
      {"not a vault id", {reset_entry(1, "reset")}, VaultErrorKind::AuditCorrupt, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto keychain = std::make_shared<MemoryKeychain>();
    KeychainAnchorStore store(keychain);
    ASSERT_TRUE(store.store(anchor(1, 1, filled(1), replaced_a)).has_value());
    ASSERT_TRUE(store.store(anchor(1, 1, filled(1), replaced_b)).has_value());
    ASSERT_TRUE(store.store(anchor(1, 1, filled(1), kVault)).has_value());

    auto removed = remove_replaced_vault_anchors(store, kVault, c.events);
    if (c.error) {
      ASSERT_FALSE(removed.has_value());
      EXPECT_EQ(removed.error().kind(), *c.error);
    } else {
      EXPECT_TRUE(removed.has_value()) << debug_vault_error(removed.error());
    }
    EXPECT_EQ(!store.load(replaced_a).has_value(), c.a_removed);
    EXPECT_EQ(!store.load(replaced_b).has_value(), c.b_removed);
    EXPECT_TRUE(store.load(kVault).has_value());
  }
}

TEST(RemoveReplacedVaultAnchors, FailuresStopTheWalk) {
  const Uuid replaced = *Uuid::parse("aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa");
  const std::vector<AuditEvent> events = {reset_entry(1, "aaaaaaaaaaaa4aaa8aaaaaaaaaaaaaaa")};
  auto keychain = std::make_shared<MemoryKeychain>();
  KeychainAnchorStore inner(keychain);
  SilentDeleteStore store(inner);
  ASSERT_TRUE(inner.store(anchor(1, 1, filled(1), replaced)).has_value());

  keychain->fail_next_reads(1);
  EXPECT_EQ(remove_replaced_vault_anchors(store, kVault, events).error().kind(),
            VaultErrorKind::AnchorUnavailable);
  keychain->fail_next_deletes(1, MemoryKeychain::Kind::Failed);
  EXPECT_EQ(remove_replaced_vault_anchors(store, kVault, events).error().kind(),
            VaultErrorKind::AnchorUnavailable);
  // The read-back after the delete fails.
  keychain->fail_next_reads(1, MemoryKeychain::Kind::Unavailable, 1);
  EXPECT_EQ(remove_replaced_vault_anchors(store, kVault, events).error().kind(),
            VaultErrorKind::AnchorUnavailable);
  // Reported deleted, yet still there.
  keychain->put(
      kService, "vault:aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa",
      bytes_of(std::string_view(write_anchor_record_json(anchor(1, 1, filled(1), replaced)))));
  store.ignore_removes = true;
  EXPECT_EQ(remove_replaced_vault_anchors(store, kVault, events).error().kind(),
            VaultErrorKind::AnchorUnavailable);
  store.ignore_removes = false;
  ASSERT_TRUE(remove_replaced_vault_anchors(store, kVault, events).has_value());
  EXPECT_EQ(inner.load(replaced).error().kind(), VaultErrorKind::AnchorMissing);
}

TEST(RemoveReplacedVaultAnchors, RemovesADamagedAnchorOfAReplacedVault) {
  const Uuid replaced = *Uuid::parse("aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa");
  const std::vector<AuditEvent> events = {reset_entry(1, "aaaaaaaaaaaa4aaa8aaaaaaaaaaaaaaa")};
  auto keychain = std::make_shared<MemoryKeychain>();
  KeychainAnchorStore store(keychain);
  keychain->put(kService, "vault:aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa", bytes_of("not json"));
  ASSERT_EQ(store.load(replaced).error().kind(), VaultErrorKind::RollbackDetected);

  ASSERT_TRUE(remove_replaced_vault_anchors(store, kVault, events).has_value());
  EXPECT_EQ(store.load(replaced).error().kind(), VaultErrorKind::AnchorMissing);
}

}  // namespace
}  // namespace tamberlyn::vault
