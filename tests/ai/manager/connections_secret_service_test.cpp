// AI connections against a real gnome-keyring (the test command runs the suite in a private
// session bus with an unlocked keyring): the credential that connect_ai writes is what
// secret-tool reads under the connection's service and account, only its digest is in the
// vault, and disconnecting removes the item. Skipped when there is no Secret Service.
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "ai/connection_keychain.h"
#include "ai/manager/connections.h"
#include "ai/manager/page_commands.h"
#include "common/crypto.h"
#include "common/test_helpers.h"
#include "platform/secret_service_keychain.h"
#include "vault/ai_access/ai_vault_fixture.h"

namespace tamberlyn::ai {
namespace {

class ConnectionSecretServiceTest : public test::AiVaultTest {
 protected:
  void SetUp() override {
    if (!platform::session_bus_reachable()) GTEST_SKIP() << "no session bus";
    if (access("/usr/bin/secret-tool", X_OK) != 0) GTEST_SKIP() << "secret-tool is missing";
    auto probe = keychain_.read_item(kAiConnectionKeychainService, Uuid::v4().to_string());
    if (!probe && probe.error().kind == platform::KeychainErrorKind::Unavailable) {
      GTEST_SKIP() << "no Secret Service: " << probe.error().message;
    }
    AiVaultTest::SetUp();
  }
  void TearDown() override {
    if (made_) (void)delete_connection_secret(keychain_, *made_);
  }

  test::ChildResult lookup(const Uuid& id) {
    return test::run_child({"/usr/bin/secret-tool", "lookup", "service",
                            std::string(kAiConnectionKeychainService), "account", id.to_string()},
                           {});
  }

  platform::SecretServiceKeychain keychain_{std::chrono::seconds(10)};
  std::optional<Uuid> made_;
};

TEST_F(ConnectionSecretServiceTest, CredentialReadsBackWithSecretToolAndLeavesWithTheConnection) {
  auto reply = connect_ai(manager(), keychain_, "Hand made", std::nullopt);
  ASSERT_TRUE(reply) << vault::debug_vault_error(reply.error());
  const Uuid id = *Uuid::parse(std::string_view(*reply).substr(1, 36));
  made_ = id;

  const test::ChildResult looked_up = lookup(id);
  ASSERT_EQ(looked_up.exit_code, 0);
  ASSERT_EQ(looked_up.out.size(), 32u);
  const Digest32 digest = crypto::sha256(as_bytes(looked_up.out));
  const vault::AiConnection& stored = document().ai.connections.back();
  ASSERT_EQ(stored.id, id);
  EXPECT_EQ(crypto::hex_lower(stored.credential_digest), crypto::hex_lower(digest));
  EXPECT_EQ(stored.approval, vault::ConnectionApproval::Approved);

  // The relay's check with what a bridge would present.
  auto check = check_connection_registration(manager(), id, digest);
  ASSERT_TRUE(check);
  EXPECT_EQ(*check, RegistrationCheck::registered(vault::ConnectionApproval::Approved));

  // The vault body holds the digest only.
  const std::string body(vault::write_vault_document_json(document()));
  EXPECT_EQ(body.find(crypto::hex_lower(as_bytes(looked_up.out))), std::string::npos);

  ASSERT_TRUE(disconnect_ai_in_frame(manager(), id));
  auto cleaned = disconnect_ai_after_frame(keychain_, id, {});
  ASSERT_TRUE(cleaned);
  EXPECT_EQ(lookup(id).out, "");
  made_.reset();
}

}  // namespace
}  // namespace tamberlyn::ai
