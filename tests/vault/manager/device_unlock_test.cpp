// Device unlock against the in-memory keychain and the real Secret Service (skipped without a
// session bus): an item made in login session A opens nothing in A, opens the vault once in B,
// nothing more in B, and nothing after the password changed; damaged items are deleted and
// count as none; the throttle and the keychain's faults are honoured.
#include "vault/manager/device_unlock.h"

#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/crypto.h"
#include "platform/secret_service_keychain.h"
#include "vault/manager/unlock.h"
#include "vault/manager/unlock_throttle.h"
#include "vault/manager/vault_fixture.h"

namespace tamberlyn::vault {
namespace {

using namespace tamberlyn::test;

const std::string kSessionA = format_login_session("0c4f7a1e-boot", "2");
const std::string kSessionB = format_login_session("0c4f7a1e-boot", "3");
const std::string kSessionC = format_login_session("9d1e0b2a-boot", "2");

enum class Backend { Memory, SecretService };

class DeviceUnlockTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == Backend::SecretService) {
      if (!platform::session_bus_reachable()) GTEST_SKIP() << "no session bus";
      auto real = std::make_shared<platform::SecretServiceKeychain>(std::chrono::seconds(10));
      auto probe = real->read_item(kDeviceUnlockService, "probe");
      if (!probe && probe.error().kind == platform::KeychainErrorKind::Unavailable) {
        GTEST_SKIP() << "no Secret Service: " << probe.error().message;
      }
      keychain_ = real;
    } else {
      memory_ = std::make_shared<test::MemoryKeychain>();
      keychain_ = memory_;
    }
    fixture_.create_and_open();
    if (HasFatalFailure()) return;
    vault_id_ = manager().envelope->vault_id;
  }
  void TearDown() override {
    if (keychain_ && !vault_id_.is_nil()) (void)delete_device_credential(*keychain_, vault_id_);
  }

  VaultManager& manager() { return fixture_.manager(); }

  // What the device-unlock setting stores after a password unlock in `session`.
  void make_item(std::string_view session) {
    ASSERT_TRUE(manager().session.has_value());
    Credential credential;
    credential.root = manager().session->root_key;
    auto fingerprint = compute_wrapping_fingerprint(*manager().envelope);
    ASSERT_TRUE(fingerprint);
    credential.wrapping_fingerprint = *fingerprint;
    credential.login_session = std::string(session);
    credential.consumed = true;
    ASSERT_TRUE(store_device_credential(*keychain_, vault_id_, credential));
  }

  void lock() { ASSERT_TRUE(close_vault_session(manager(), "manual")); }

  std::optional<std::vector<std::uint8_t>> raw_item() {
    auto read = keychain_->read_item(kDeviceUnlockService, vault_id_.to_string());
    EXPECT_TRUE(read);
    if (!read || !read->has_value()) return std::nullopt;
    return std::vector<std::uint8_t>((*read)->span().begin(), (*read)->span().end());
  }
  void put_raw_item(std::string_view text) {
    ASSERT_TRUE(keychain_->store_item(kDeviceUnlockService, vault_id_.to_string(), as_bytes(text)));
  }

  std::shared_ptr<test::MemoryKeychain> memory_;
  std::shared_ptr<platform::Keychain> keychain_;
  VaultFixture fixture_;
  Uuid vault_id_;
};

// A new master password: the root key wrapped again under a new salt, the file rewritten.
void change_password(VaultManager& manager, std::string_view password) {
  ASSERT_TRUE(manager.session.has_value());
  VaultEnvelope envelope = *manager.envelope;
  const auto salt = random_salt_16();
  const auto nonce = random_nonce_24();
  Key32 kek;
  ASSERT_TRUE(crypto::argon2id(
      as_bytes(password), salt,
      {envelope.kdf.memory_kib, envelope.kdf.iterations, envelope.kdf.parallelism}, kek.span()));
  std::vector<std::uint8_t> wrapped(kWrappedRootKeyBytes);
  const auto aad = build_wrap_aad(envelope.vault_id, envelope.kdf, salt);
  ASSERT_TRUE(crypto::xchacha20poly1305_encrypt(kek.span(), nonce, aad,
                                                manager.session->root_key.span(), wrapped));
  envelope.salt = encode_vault_base64(salt);
  envelope.wrap_nonce = encode_vault_base64(nonce);
  envelope.wrapped_root_key = encode_vault_base64(wrapped);
  ASSERT_TRUE(write_vault_files(manager.storage, envelope));
  manager.envelope = std::move(envelope);
}

TEST_P(DeviceUnlockTest, OpensOncePerLoginSessionAndNotAfterAPasswordChange) {
  make_item(kSessionA);
  if (HasFatalFailure()) return;
  lock();

  // Made in A: nothing opens by itself in A.
  auto opened = open_vault_with_device_credential(manager(), *keychain_, kSessionA);
  ASSERT_TRUE(opened) << debug_vault_error(opened.error());
  EXPECT_FALSE(*opened);
  EXPECT_FALSE(manager().session.has_value());

  // A new process in login session B: opens once, through the full unlock.
  fixture_.reopen();
  opened = open_vault_with_device_credential(manager(), *keychain_, kSessionB);
  ASSERT_TRUE(opened) << debug_vault_error(opened.error());
  EXPECT_TRUE(*opened);
  ASSERT_TRUE(manager().session.has_value());
  EXPECT_EQ(manager().session->document.audit.back().action, AuditAction::Unlock);
  EXPECT_EQ(manager().unlocked_at, fixture_.clock().now());
  auto item = load_device_credential(*keychain_, vault_id_);
  ASSERT_TRUE(item && item->has_value());
  EXPECT_TRUE((*item)->consumed);
  EXPECT_EQ((*item)->login_session, kSessionB);

  // Already unlocked: nothing to do.
  opened = open_vault_with_device_credential(manager(), *keychain_, kSessionC);
  ASSERT_TRUE(opened);
  EXPECT_FALSE(*opened);

  // A second start-up in B: skipped.
  lock();
  fixture_.reopen();
  opened = open_vault_with_device_credential(manager(), *keychain_, kSessionB);
  ASSERT_TRUE(opened);
  EXPECT_FALSE(*opened);
  EXPECT_FALSE(manager().session.has_value());

  // The password changes: the item is stale in every later session.
  ASSERT_TRUE(open_with_password(manager()));
  change_password(manager(), "a brand new master password");
  if (HasFatalFailure()) return;
  lock();
  fixture_.reopen();
  opened = open_vault_with_device_credential(manager(), *keychain_, kSessionC);
  ASSERT_TRUE(opened) << debug_vault_error(opened.error());
  EXPECT_FALSE(*opened);
  EXPECT_FALSE(manager().session.has_value());
  EXPECT_TRUE(raw_item().has_value());  // stale items wait for the commands that delete them
  EXPECT_TRUE(open_with_password(manager(), "a brand new master password"));

  ASSERT_TRUE(delete_device_unlock_credential(manager(), *keychain_));
  EXPECT_FALSE(raw_item().has_value());
  // Deleting what is not there succeeds.
  EXPECT_TRUE(delete_device_unlock_credential(manager(), *keychain_));
}

TEST_P(DeviceUnlockTest, DamagedItemsAreDeletedAndCountAsNone) {
  std::string bytes32 = "[";
  for (int i = 0; i < 32; ++i) bytes32 += (i ? ",7" : "7");
  bytes32 += "]";
  std::string bytes31 = bytes32.substr(0, bytes32.size() - 3) + "]";
  const std::string members = "\"root\":" + bytes32 + ",\"wrapping_fingerprint\":" + bytes32;
  const std::vector<std::string> damaged = {
      "{\"format\":2," + members + ",\"login_session\":\"s\",\"consumed\":false,\"x\":1}",
      "{\"format\":2," + members + ",\"login_session\":\"s\",\"consumed\":false,\"format\":2}",
      "{\"format\":1," + members + ",\"login_session\":\"s\",\"consumed\":false}",
      "{\"format\":2," + members + ",\"login_session\":\"\",\"consumed\":false}",
      "{\"format\":2," + members + ",\"login_session\":\"" + std::string(129, 's') +
          "\",\"consumed\":false}",
      "{\"format\":2," + members + ",\"consumed\":false}",
      "{\"format\":2," + members + ",\"login_session\":\"s\",\"consumed\":0}",
      "{\"format\":2,\"root\":" + bytes31 + ",\"wrapping_fingerprint\":" + bytes32 +
          ",\"login_session\":\"s\",\"consumed\":false}",
      "{\"format\":2," + members + ",\"login_session\":\"s\",\"consumed\":false} x",
      "[2," + bytes32 + "," + bytes32 + ",false,\"s\"]",
      "[2," + bytes32 + "," + bytes32 + ",\"s\"]",
      "\"format\"",
      "not json",
      "",
  };
  for (const std::string& text : damaged) {
    SCOPED_TRACE(text);
    put_raw_item(text);
    auto loaded = load_device_credential(*keychain_, vault_id_);
    ASSERT_TRUE(loaded) << debug_vault_error(loaded.error());
    EXPECT_FALSE(loaded->has_value());
    EXPECT_FALSE(raw_item().has_value());
  }

  // The array form and surrounding white space are accepted.
  put_raw_item(" \n[2," + bytes32 + "," + bytes32 + ",\"linux:b:1\",true] ");
  auto loaded = load_device_credential(*keychain_, vault_id_);
  ASSERT_TRUE(loaded && loaded->has_value());
  EXPECT_EQ((*loaded)->login_session, "linux:b:1");
  EXPECT_TRUE((*loaded)->consumed);
  EXPECT_EQ((*loaded)->root.data()[31], 7);

  // Over 4,096 bytes: InvalidFormat, and the item stays.
  const std::string big = "{\"format\":2," + members +
                          ",\"login_session\":\"s\",\"consumed\":false" + std::string(4'097, ' ') +
                          "}";
  put_raw_item(big.substr(0, 4'097));
  loaded = load_device_credential(*keychain_, vault_id_);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind(), VaultErrorKind::InvalidFormat);
  EXPECT_TRUE(raw_item().has_value());
}

TEST_P(DeviceUnlockTest, StoredItemIsTheCompactJsonInOrder) {
  Credential credential;
  for (std::size_t i = 0; i < 32; ++i) {
    credential.root.data()[i] = static_cast<std::uint8_t>(i);
    credential.wrapping_fingerprint[i] = static_cast<std::uint8_t>(255 - i);
  }
  credential.login_session = "linux:b:\"1\"";
  credential.consumed = true;
  ASSERT_TRUE(store_device_credential(*keychain_, vault_id_, credential));
  auto raw = raw_item();
  ASSERT_TRUE(raw);
  const std::string text(raw->begin(), raw->end());
  EXPECT_TRUE(text.starts_with("{\"format\":2,\"root\":[0,1,2,")) << text;
  EXPECT_NE(text.find("],\"wrapping_fingerprint\":[255,254,"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with(",\"login_session\":\"linux:b:\\\"1\\\"\",\"consumed\":true}"))
      << text;
  if (GetParam() == Backend::SecretService && ::access("/usr/bin/secret-tool", X_OK) == 0) {
    // What another client of the Secret Service sees under the same service and account.
    const std::string command = "/usr/bin/secret-tool lookup service " +
                                std::string(kDeviceUnlockService) + " account " +
                                vault_id_.to_string();
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string seen;
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      seen.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0);
    EXPECT_EQ(seen, text);
  }
  auto back = load_device_credential(*keychain_, vault_id_);
  ASSERT_TRUE(back && back->has_value());
  EXPECT_TRUE(crypto::constant_time_equal((*back)->root.span(), credential.root.span()));
  EXPECT_EQ(crypto::hex_lower((*back)->wrapping_fingerprint),
            crypto::hex_lower(credential.wrapping_fingerprint));
}

TEST_P(DeviceUnlockTest, WaitingThrottleRefusesAndLeavesTheItemUsable) {
  make_item(kSessionA);
  if (HasFatalFailure()) return;
  lock();
  const auto before = raw_item();
  manager().unlock_throttle.failures = 5;
  manager().unlock_throttle.deadline = fixture_.clock().now() + std::chrono::seconds(30);
  auto opened = open_vault_with_device_credential(manager(), *keychain_, kSessionB);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind(), VaultErrorKind::UnlockThrottled);
  EXPECT_EQ(opened.error().retry_after_seconds(), 30u);
  EXPECT_EQ(raw_item(), before);

  fixture_.clock().advance(std::chrono::seconds(30));
  opened = open_vault_with_device_credential(manager(), *keychain_, kSessionB);
  ASSERT_TRUE(opened) << debug_vault_error(opened.error());
  EXPECT_TRUE(*opened);
  EXPECT_EQ(manager().unlock_throttle, UnlockThrottle{});  // the completion resets it
}

TEST_P(DeviceUnlockTest, RefreshMarksTheItemUsedInThisSession) {
  make_item(kSessionA);
  if (HasFatalFailure()) return;
  // A password unlock in B, then the refresh: the item opens nothing more in B.
  ASSERT_TRUE(refresh_device_unlock_credential(manager(), *keychain_, kSessionB));
  auto item = load_device_credential(*keychain_, vault_id_);
  ASSERT_TRUE(item && item->has_value());
  EXPECT_EQ((*item)->login_session, kSessionB);
  EXPECT_TRUE((*item)->consumed);
  lock();
  auto opened = open_vault_with_device_credential(manager(), *keychain_, kSessionB);
  ASSERT_TRUE(opened);
  EXPECT_FALSE(*opened);
  // Without a login session text nothing happens.
  EXPECT_TRUE(refresh_device_unlock_credential(manager(), *keychain_, ""));
  opened = open_vault_with_device_credential(manager(), *keychain_, "");
  ASSERT_TRUE(opened);
  EXPECT_FALSE(*opened);
  // Without an item the refresh is ok.
  ASSERT_TRUE(delete_device_unlock_credential(manager(), *keychain_));
  EXPECT_TRUE(refresh_device_unlock_credential(manager(), *keychain_, kSessionC));
  EXPECT_FALSE(raw_item().has_value());
}

INSTANTIATE_TEST_SUITE_P(Keychains, DeviceUnlockTest,
                         ::testing::Values(Backend::Memory, Backend::SecretService),
                         [](const auto& info) {
                           return info.param == Backend::Memory ? "Memory" : "SecretService";
                         });

// Faults only the in-memory keychain can make.
class DeviceUnlockFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture_.create_and_open();
    if (HasFatalFailure()) return;
    vault_id_ = fixture_.manager().envelope->vault_id;
    credential_.root = fixture_.manager().session->root_key;
    credential_.wrapping_fingerprint = *compute_wrapping_fingerprint(*fixture_.manager().envelope);
    credential_.login_session = kSessionA;
    credential_.consumed = true;
  }
  test::MemoryKeychain keychain_;
  VaultFixture fixture_;
  Uuid vault_id_;
  Credential credential_;
};

TEST_F(DeviceUnlockFaultTest, AStoreThatDoesNotLandIsAnchorUnavailable) {
  keychain_.drop_next_stores(1);
  auto stored = store_device_credential(keychain_, vault_id_, credential_);
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().kind(), VaultErrorKind::AnchorUnavailable);
  // A read-back that differs from what was written.
  keychain_.alter_next_reads(1);
  stored = store_device_credential(keychain_, vault_id_, credential_);
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().kind(), VaultErrorKind::AnchorUnavailable);
  stored = store_device_credential(keychain_, vault_id_, credential_);
  ASSERT_TRUE(stored);
}

TEST_F(DeviceUnlockFaultTest, KeychainFailuresAreAnchorUnavailable) {
  ASSERT_TRUE(store_device_credential(keychain_, vault_id_, credential_));
  keychain_.fail_next_reads(1);
  auto loaded = load_device_credential(keychain_, vault_id_);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind(), VaultErrorKind::AnchorUnavailable);
  keychain_.fail_next_deletes(1, platform::KeychainErrorKind::Failed);
  auto deleted = delete_device_credential(keychain_, vault_id_);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().kind(), VaultErrorKind::AnchorUnavailable);

  // A refresh whose store fails removes the item.
  keychain_.fail_next_stores(1);
  EXPECT_TRUE(refresh_device_unlock_credential(fixture_.manager(), keychain_, kSessionB));
  EXPECT_FALSE(keychain_.peek(std::string(kDeviceUnlockService), vault_id_.to_string()));
}

TEST_F(DeviceUnlockFaultTest, AFailingBodyOpenLeavesTheItemSpentForTheSession) {
  ASSERT_TRUE(store_device_credential(keychain_, vault_id_, credential_));
  ASSERT_TRUE(close_vault_session(fixture_.manager(), "manual"));
  // The rollback anchor is gone: the opening fails after the item was marked.
  auto& fixture_keychain = fixture_.memory_keychain();
  ASSERT_TRUE(fixture_keychain.erase(std::string(kRollbackAnchorService),
                                     "vault:" + vault_id_.to_string()));
  auto opened = open_vault_with_device_credential(fixture_.manager(), keychain_, kSessionB);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind(), VaultErrorKind::AnchorMissing);
  EXPECT_FALSE(fixture_.manager().session.has_value());
  auto item = load_device_credential(keychain_, vault_id_);
  ASSERT_TRUE(item && item->has_value());
  EXPECT_EQ((*item)->login_session, kSessionB);
  EXPECT_TRUE((*item)->consumed);
}

TEST(WrappingFingerprint, IsTheDigestOfTheWrappingFieldsOnly) {
  VaultFixture fixture;
  fixture.create_and_open();
  if (::testing::Test::HasFatalFailure()) return;
  const VaultEnvelope& envelope = *fixture.manager().envelope;
  const std::string text = "[\"TAMBERLYN_VAULT\",1,\"" + envelope.vault_id.to_string() +
                           "\",{\"algorithm\":\"argon2id-v19\",\"memory_kib\":" +
                           std::to_string(envelope.kdf.memory_kib) +
                           ",\"iterations\":" + std::to_string(envelope.kdf.iterations) +
                           ",\"parallelism\":" + std::to_string(envelope.kdf.parallelism) + "},\"" +
                           envelope.salt + "\",\"" + envelope.wrap_nonce + "\",\"" +
                           envelope.wrapped_root_key + "\"]";
  auto fingerprint = compute_wrapping_fingerprint(envelope);
  ASSERT_TRUE(fingerprint);
  EXPECT_EQ(crypto::hex_lower(*fingerprint), crypto::hex_lower(crypto::sha256(as_bytes(text))));

  // A save changes the body, not the fingerprint.
  ASSERT_TRUE(stage_vault_change(fixture.manager(), add_record_change({text_field("a", "b")})));
  auto after = compute_wrapping_fingerprint(*fixture.manager().envelope);
  ASSERT_TRUE(after);
  EXPECT_EQ(crypto::hex_lower(*after), crypto::hex_lower(*fingerprint));

  VaultEnvelope broken = *fixture.manager().envelope;
  broken.salt = "not base64!";
  auto refused = compute_wrapping_fingerprint(broken);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), VaultErrorKind::InvalidFormat);
}

TEST(LoginSession, IsTheBootIdAndTheSessionId) {
  EXPECT_EQ(format_login_session("b00t", "7"), "linux:b00t:7");
  EXPECT_EQ(format_login_session("", "7"), "");
  EXPECT_EQ(format_login_session("b00t", ""), "");
}

}  // namespace
}  // namespace tamberlyn::vault
