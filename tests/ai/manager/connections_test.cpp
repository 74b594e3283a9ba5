// AI connections over a real unlocked vault and the in-memory keychain with its faults:
// creation and its limits, the keychain step and its undoing, approval, the registration check,
// removal, the selection of a host's connections, and the credential kept out of the vault.
#include "ai/manager/connections.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/connection_keychain.h"
#include "common/crypto.h"
#include "common/json.h"
#include "support/memory_keychain.h"
#include "vault/ai_access/ai_vault_fixture.h"
#include "vault/model/document.h"

namespace tamberlyn::ai {
namespace {

using test::kAiNowMs;
using test::refused_with;
using vault::AiConnection;
using vault::AiHost;
using vault::ConnectionApproval;
using vault::VaultDocument;
using vault::VaultErrorKind;

class ConnectionsTest : public test::AiVaultTest {
 protected:
  // The connections' own keychain, apart from the one of the vault's journal and anchors, so
  // that its faults hit only the connection items.
  test::MemoryKeychain& keychain() { return secrets_; }

  std::optional<std::vector<std::uint8_t>> stored_secret(const Uuid& id) {
    const KeychainEntry entry = ai_connection_keychain_entry(id);
    return keychain().peek(entry.service, entry.account);
  }

  const AiConnection* connection(const Uuid& id) {
    for (const AiConnection& c : document().ai.connections) {
      if (c.id == id) return &c;
    }
    return nullptr;
  }

  std::vector<std::string> audit_tail(std::size_t n) {
    std::vector<std::string> out;
    const auto& audit = document().audit;
    for (std::size_t i = audit.size() - std::min(n, audit.size()); i < audit.size(); ++i) {
      out.push_back(audit[i].result);
    }
    return out;
  }

  // Fills the document up to `count` connections of another device.
  void fill_connections(std::size_t count) {
    change([&](VaultDocument& d) {
      while (d.ai.connections.size() < count) {
        AiConnection c = d.ai.connections.front();
        c.id = Uuid::v4();
        c.device_id = "other-device";
        d.ai.connections.push_back(std::move(c));
      }
    });
  }

  test::MemoryKeychain secrets_;
};

TEST_F(ConnectionsTest, CreationKeepsTheCredentialInTheKeychainAndItsDigestInTheVault) {
  auto created = create_ai_connection(manager(), keychain(), "  My tool  ", std::nullopt);
  ASSERT_TRUE(created) << vault::debug_vault_error(created.error());
  EXPECT_EQ(created->version(), 4u);
  const AiConnection* made = connection(*created);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->client_name, "  My tool  ");  // stored as given
  EXPECT_EQ(made->approval, ConnectionApproval::Pending);
  EXPECT_EQ(made->device_id, device_id_);
  EXPECT_EQ(made->vault_id, vault_id());
  EXPECT_FALSE(made->host);

  const auto secret = stored_secret(*created);
  ASSERT_TRUE(secret);
  ASSERT_EQ(secret->size(), 32u);
  EXPECT_EQ(crypto::hex_lower(crypto::sha256(*secret)), crypto::hex_lower(made->credential_digest));
  EXPECT_EQ(audit_tail(2), (std::vector<std::string>{"ai-connect", "ai-connection-pending"}));
  EXPECT_EQ(document().audit.back().target_handle, created->to_string());

  // Neither the bytes nor any usual text form of them is in the body or the audit log.
  const SecretString body = vault::write_vault_document_json(document());
  std::string as_numbers;
  for (std::uint8_t b : *secret) as_numbers += std::to_string(b) + ",";
  as_numbers.pop_back();
  const std::string text(body);
  EXPECT_EQ(text.find(as_numbers), std::string::npos);
  EXPECT_EQ(text.find(crypto::hex_lower(*secret)), std::string::npos);
  EXPECT_EQ(text.find(std::string(secret->begin(), secret->end())), std::string::npos);
  std::string digest_numbers;
  for (std::uint8_t b : made->credential_digest) digest_numbers += std::to_string(b) + ",";
  digest_numbers.pop_back();
  EXPECT_NE(text.find(digest_numbers), std::string::npos);
}

TEST_F(ConnectionsTest, InputRangeIsCheckedBeforeAnythingIsSaved) {
  struct Case {
    std::string name;
    std::string client_name;
    std::optional<AiHost> host;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"80 bytes", std::string(80, 'n'), std::nullopt, true},
      {"80 bytes of Korean and ASCII", std::string(77, 'n') + "\xEB\x8F\x84", std::nullopt, true},
      {"81 bytes", std::string(81, 'n'), std::nullopt, false},
      {"empty", "", std::nullopt, false},
      {"spaces only", "   ", std::nullopt, false},
      {"ideographic space only", "\xE3\x80\x80", std::nullopt, false},
      {"a tab", "my\ttool", std::nullopt, false},
      {"DEL", "my\x7ftool", std::nullopt, false},
      {"NEL", "my\xC2\x85tool", std::nullopt, false},
      {"not UTF-8", "my\xFFtool", std::nullopt, false},
      {"host kind of 32", "n", AiHost{std::string(32, 'k'), "linux"}, true},
      {"host kind of 33", "n", AiHost{std::string(33, 'k'), "linux"}, false},
      {"host location of 128", "n", AiHost{"codex", std::string(128, 'l')}, true},
      {"host location of 129", "n", AiHost{"codex", std::string(129, 'l')}, false},
      {"host with a control", "n", AiHost{"codex", "wsl:\nx"}, false},
      {"empty host texts", "n", AiHost{"", ""}, true},
  };
  for (const Case& c : cases) {
    const std::size_t connections = document().ai.connections.size();
    const std::size_t audit = document().audit.size();
    const std::size_t stores = keychain().stores();
    auto created = create_ai_connection(manager(), keychain(), c.client_name, c.host);
    if (c.accepted) {
      ASSERT_TRUE(created) << c.name << ": " << vault::debug_vault_error(created.error());
      EXPECT_EQ(connection(*created)->host, c.host) << c.name;
      ASSERT_TRUE(discard_ai_connection(manager(), keychain(), *created));
    } else {
      EXPECT_TRUE(refused_with(created, kConnectionInputRangeMessage)) << c.name;
      EXPECT_EQ(document().ai.connections.size(), connections) << c.name;
      EXPECT_EQ(document().audit.size(), audit) << c.name;
      EXPECT_EQ(keychain().stores(), stores) << c.name;
    }
  }
}

TEST_F(ConnectionsTest, AtMost64ConnectionsOfEveryDevice) {
  fill_connections(63);
  auto sixty_fourth = create_ai_connection(manager(), keychain(), "last", std::nullopt);
  ASSERT_TRUE(sixty_fourth) << vault::debug_vault_error(sixty_fourth.error());
  EXPECT_EQ(document().ai.connections.size(), 64u);
  const std::size_t stores = keychain().stores();
  EXPECT_TRUE(refused_with(create_ai_connection(manager(), keychain(), "one more", std::nullopt),
                           kConnectionInputRangeMessage));
  EXPECT_EQ(document().ai.connections.size(), 64u);
  EXPECT_EQ(keychain().stores(), stores);
}

TEST_F(ConnectionsTest, AFailedKeychainStepTakesTheConnectionBack) {
  using Kind = test::MemoryKeychain::Kind;
  struct Case {
    std::string name;
    std::function<void(test::MemoryKeychain&)> fault;
    std::string_view message;
  };
  const std::vector<Case> cases = {
      {"no keychain", [](auto& k) { k.fail_next_stores(1, Kind::Unavailable); },
       kKeychainUnusableMessage},
      {"write fails", [](auto& k) { k.fail_next_stores(1, Kind::Failed); },
       kKeychainWriteFailedMessage},
      {"write lost", [](auto& k) { k.drop_next_stores(1); }, kConnectionCheckMessage},
      {"read-back fails", [](auto& k) { k.fail_next_reads(1, Kind::Failed); },
       kConnectionCheckMessage},
      {"other bytes read back", [](auto& k) { k.alter_next_reads(1); }, kKeychainCheckMessage},
  };
  for (const Case& c : cases) {
    const std::size_t connections = document().ai.connections.size();
    const auto before = keychain().accounts(std::string(kAiConnectionKeychainService));
    c.fault(keychain());
    auto created = create_ai_connection(manager(), keychain(), "tool", std::nullopt);
    EXPECT_TRUE(refused_with(created, c.message)) << c.name;
    EXPECT_EQ(document().ai.connections.size(), connections) << c.name;
    EXPECT_EQ(audit_tail(3),
              (std::vector<std::string>{"ai-connect", "ai-connection-pending", "ai-disconnect"}))
        << c.name;
    EXPECT_EQ(keychain().accounts(std::string(kAiConnectionKeychainService)), before) << c.name;
  }
}

TEST_F(ConnectionsTest, ApprovalNeedsTheKeychainItemAndTheSameEpoch) {
  const Uuid id = *create_ai_connection(manager(), keychain(), "tool", std::nullopt);
  const std::uint64_t epoch = manager().lock_epoch;
  EXPECT_EQ(approve_ai_connection(manager(), keychain(), id, epoch + 1).error().kind(),
            VaultErrorKind::Locked);

  const KeychainEntry entry = ai_connection_keychain_entry(id);
  const auto secret = *keychain().peek(entry.service, entry.account);
  keychain().put(entry.service, entry.account, std::vector<std::uint8_t>(32, 7));
  EXPECT_TRUE(refused_with(approve_ai_connection(manager(), keychain(), id, epoch),
                           kConnectionCheckMessage));
  keychain().put(entry.service, entry.account, std::vector<std::uint8_t>(31, 7));
  EXPECT_TRUE(
      refused_with(approve_ai_connection(manager(), keychain(), id, epoch), kKeychainCheckMessage));
  keychain().erase(entry.service, entry.account);
  EXPECT_TRUE(
      refused_with(approve_ai_connection(manager(), keychain(), id, epoch), kKeychainCheckMessage));
  EXPECT_EQ(connection(id)->approval, ConnectionApproval::Pending);

  keychain().put(entry.service, entry.account, secret);
  ASSERT_TRUE(approve_ai_connection(manager(), keychain(), id, epoch));
  EXPECT_EQ(connection(id)->approval, ConnectionApproval::Approved);
  EXPECT_EQ(audit_tail(1), std::vector<std::string>{"ai-connection-approved"});

  // Approving again changes nothing.
  const std::size_t audit = document().audit.size();
  const auto file = test::read_file(vault_.vault_file());
  ASSERT_TRUE(approve_ai_connection(manager(), keychain(), id, epoch));
  EXPECT_EQ(document().audit.size(), audit);
  EXPECT_EQ(test::read_file(vault_.vault_file()), file);

  // A denied connection is approved again.
  change([&](VaultDocument& d) { d.ai.connections.back().approval = ConnectionApproval::Denied; });
  ASSERT_TRUE(approve_ai_connection(manager(), keychain(), id, epoch));
  EXPECT_EQ(connection(id)->approval, ConnectionApproval::Approved);
}

TEST_F(ConnectionsTest, RegistrationCheck) {
  const Digest32 wrong = crypto::sha256(as_bytes("wrong"));
  const auto check = [&](const Uuid& id, const Digest32& digest) {
    auto result = check_connection_registration(manager(), id, digest);
    EXPECT_TRUE(result);
    return *result;
  };
  EXPECT_EQ(check(connection_id_, digest_),
            RegistrationCheck::registered(ConnectionApproval::Approved));
  EXPECT_EQ(check(Uuid::v4(), digest_),
            RegistrationCheck::refused(DenialReason::RegistrationNotFound));
  for (ConnectionApproval approval :
       {ConnectionApproval::Approved, ConnectionApproval::Pending, ConnectionApproval::Denied}) {
    const auto other = add_connection(approval, device_id_);
    EXPECT_EQ(check(other.id, wrong), RegistrationCheck::refused(DenialReason::CredentialMismatch));
    EXPECT_EQ(check(other.id, other.digest), RegistrationCheck::registered(approval));
  }
  const auto foreign_device = add_connection(ConnectionApproval::Approved, "other-device");
  EXPECT_EQ(check(foreign_device.id, foreign_device.digest),
            RegistrationCheck::refused(DenialReason::WrongVault));
  const auto foreign_vault = add_connection(ConnectionApproval::Approved, device_id_, Uuid::v4());
  EXPECT_EQ(check(foreign_vault.id, foreign_vault.digest),
            RegistrationCheck::refused(DenialReason::WrongVault));

  EXPECT_EQ(registration_denial(RegistrationCheck::registered(ConnectionApproval::Approved)),
            std::nullopt);
  EXPECT_EQ(registration_denial(RegistrationCheck::registered(ConnectionApproval::Pending)),
            DenialReason::ConnectionNotApproved);
  EXPECT_EQ(registration_denial(RegistrationCheck::registered(ConnectionApproval::Denied)),
            DenialReason::ConnectionRequestDenied);
  EXPECT_EQ(registration_denial(RegistrationCheck::refused(DenialReason::WrongVault)),
            DenialReason::WrongVault);

  ASSERT_TRUE(vault::close_vault_session(manager(), "manual"));
  EXPECT_EQ(check_connection_registration(manager(), connection_id_, digest_).error().kind(),
            VaultErrorKind::Locked);
}

TEST_F(ConnectionsTest, RemovalAndTheKeychainItem) {
  const Uuid id = *create_ai_connection(manager(), keychain(), "tool", std::nullopt);
  ASSERT_TRUE(remove_ai_connection(manager(), id));
  EXPECT_EQ(connection(id), nullptr);
  EXPECT_EQ(audit_tail(1), std::vector<std::string>{"ai-disconnect"});
  // An unknown id still audits and saves.
  ASSERT_TRUE(remove_ai_connection(manager(), Uuid::v4()));
  EXPECT_EQ(audit_tail(2), (std::vector<std::string>{"ai-disconnect", "ai-disconnect"}));

  using Kind = test::MemoryKeychain::Kind;
  keychain().fail_next_deletes(1, Kind::Unavailable);
  EXPECT_TRUE(refused_with(delete_connection_secret(keychain(), id), kKeychainUnusableMessage));
  keychain().fail_next_deletes(1, Kind::Failed);
  EXPECT_TRUE(
      refused_with(delete_connection_secret(keychain(), id), kKeychainCleanupFailedMessage));
  ASSERT_TRUE(delete_connection_secret(keychain(), id));
  EXPECT_FALSE(stored_secret(id));
  ASSERT_TRUE(delete_connection_secret(keychain(), id));  // missing: no error
}

TEST_F(ConnectionsTest, HostSelection) {
  const vault::AiAccessIdentity identity{device_id_, vault_id(), kAiNowMs};
  const Uuid own = Uuid::v4();
  const auto make = [&](std::optional<AiHost> host, std::optional<Uuid> vault = std::nullopt,
                        std::optional<Uuid> id = std::nullopt) {
    AiConnection c;
    c.id = id.value_or(Uuid::v4());
    c.vault_id = vault.value_or(vault_id());
    c.device_id = device_id_;
    c.host = std::move(host);
    return c;
  };
  const std::vector<AiConnection> connections = {
      make(AiHost{"claude_code", "linux"}),              // 0: same host
      make(AiHost{"claude_code", "Linux"}),              // 1: location differs in case
      make(AiHost{"codex", "linux"}),                    // 2: other kind
      make(AiHost{"chatgpt", "linux"}),                  // 3: chatgpt counts as codex outside WSL
      make(AiHost{"chatgpt", "wsl:Ubuntu"}),             // 4: not in WSL
      make(std::nullopt, std::nullopt, own),             // 5: the given id
      make(AiHost{"claude_code", "linux"}, Uuid::v4()),  // 6: another vault
      make(AiHost{"codex", "wsl:Ubuntu"}),               // 7
  };
  const auto ids_of = [](const std::vector<vault::AiConnectionSummary>& list) {
    std::vector<Uuid> ids;
    for (const auto& s : list) ids.push_back(s.id);
    return ids;
  };
  EXPECT_EQ(
      ids_of(select_host_connections(connections, identity, own, AiHost{"claude_code", "linux"})),
      (std::vector<Uuid>{connections[0].id, connections[5].id}));
  EXPECT_EQ(
      ids_of(select_host_connections(connections, identity, Uuid::v4(), AiHost{"codex", "linux"})),
      (std::vector<Uuid>{connections[2].id, connections[3].id}));
  EXPECT_EQ(ids_of(select_host_connections(connections, identity, Uuid::v4(),
                                           AiHost{"chatgpt", "wsl:Ubuntu"})),
            (std::vector<Uuid>{connections[4].id}));
  EXPECT_EQ(ids_of(select_host_connections(connections, identity, connections[6].id, std::nullopt)),
            std::vector<Uuid>{});
}

}  // namespace
}  // namespace tamberlyn::ai
