// change_password through the dispatcher: afterwards the vault opens with the new password only,
// a backup made before still opens with the old one, and the device-unlock credential is gone;
// a wrong old password is audited in the live vault and leaves the unlock throttle alone.
#include "app/core/vault_password.h"

#include "commands/vault_commands_fixture.h"
#include "vault/backup/backup.h"
#include "vault/file/vault_crypto.h"
#include "vault/manager/device_unlock.h"

namespace tamberlyn::commands {
namespace {

using namespace test;

class ChangePasswordTest : public VaultCommandsTest {
 protected:
  void SetUp() override {
    VaultCommandsTest::SetUp();
    initialize();
    ok("add_record", R"({"label":"Server","fields":[)" + field_input_json("token", "s3cr3t") +
                         "],\"images\":[" + image_input_json("badge") + "]}");
  }

  static std::string change_args(std::string_view old_password, std::string_view new_password) {
    return "{\"oldPassword\":" + json_text(old_password) +
           ",\"newPassword\":" + json_text(new_password) + "}";
  }

  vault::VaultEnvelope envelope() {
    return with_vault([](vault::VaultManager& m) { return vault::clone_vault_envelope(*m.envelope); });
  }

  // Whether `password` opens the envelope, its attachments checked.
  bool opens(const vault::VaultEnvelope& envelope, std::string_view password) {
    auto session = vault::unlock_envelope_with_password(
        envelope, as_bytes(password), test::test_kdf_policy(), vault::AttachmentFileCheck::Check);
    if (session) vault::release_vault_session(*session);
    return session.has_value();
  }
};

TEST_F(ChangePasswordTest, TheNewPasswordOpensTheVaultAndAnOldBackupStaysWithTheOld) {
  const std::string backup = with_vault([](vault::VaultManager& manager) {
    auto name = vault::create_reason_backup(manager, "before-change");
    EXPECT_TRUE(name);
    return name ? *name : std::string();
  });
  // A device credential of this vault, as device unlock would have left it.
  const Uuid id = *Uuid::parse(vault_id());
  vault::Credential credential;
  credential.root = with_vault([](vault::VaultManager& m) { return m.session->root_key; });
  credential.login_session = "linux:boot:1";
  ASSERT_TRUE(vault::store_device_credential(fixture_.keychain(), id, credential));
  const vault::VaultEnvelope before = envelope();

  EXPECT_TRUE(ok("change_password", change_args(kStrongPassword, kOtherPassword)).is_null());
  EXPECT_EQ(audit().back(), "update:master-password:ok");
  const vault::VaultEnvelope after = envelope();
  EXPECT_EQ(after.vault_id, before.vault_id);
  EXPECT_NE(after.salt, before.salt);
  EXPECT_NE(after.wrap_nonce, before.wrap_nonce);
  EXPECT_NE(after.wrapped_root_key, before.wrapped_root_key);
  EXPECT_FALSE(fixture_.keychain().peek(std::string(vault::kDeviceUnlockService), id.to_string()));

  ok("lock_vault");
  EXPECT_EQ(error_code(refused("unlock_vault", password_args(kStrongPassword))),
            "authentication-failed");
  ok("unlock_vault", password_args(kOtherPassword));
  // The root key is the same: the records and the image are still readable.
  with_vault([](vault::VaultManager& m) {
    ASSERT_TRUE(m.session);
    EXPECT_EQ(m.session->document.records[0].fields.size(), 2u);
  });
  EXPECT_TRUE(opens(envelope(), kOtherPassword));

  // The backup of the restore path still opens with the old password only.
  auto stored = with_vault([&](vault::VaultManager& m) {
    return vault::open_backup_by_name(m.storage, backup);
  });
  ASSERT_TRUE(stored) << vault::debug_vault_error(stored.error());
  EXPECT_TRUE(opens(*stored, kStrongPassword));
  EXPECT_FALSE(opens(*stored, kOtherPassword));
}

TEST_F(ChangePasswordTest, TheSamePasswordAgainGetsAFreshWrapping) {
  const vault::VaultEnvelope before = envelope();
  EXPECT_TRUE(ok("change_password", change_args(kStrongPassword, kStrongPassword)).is_null());
  const vault::VaultEnvelope after = envelope();
  EXPECT_NE(after.salt, before.salt);
  EXPECT_NE(after.wrap_nonce, before.wrap_nonce);
  EXPECT_TRUE(opens(after, kStrongPassword));
}

TEST_F(ChangePasswordTest, AWrongOldPasswordIsAuditedAndNotCounted) {
  const auto before = vault_bytes();
  const std::string wrong = refused("change_password", change_args("not-the-password 1", kOtherPassword));
  EXPECT_EQ(error_code(wrong), "authentication-failed");
  EXPECT_EQ(audit().back(), "denied:master-password:failed");
  EXPECT_NE(vault_bytes(), before);  // the denial was saved
  EXPECT_TRUE(opens(envelope(), kStrongPassword));
  EXPECT_EQ(with_vault([](vault::VaultManager& m) { return m.unlock_throttle.failures; }), 0u);
  EXPECT_EQ(journal_count("desktop-command/authentication-failed"), 1u);
  EXPECT_EQ(journal_count("unlock-attempt/authentication-failed"), 0u);
}

TEST_F(ChangePasswordTest, AWeakNewPasswordIsRefusedBeforeAnyKeyWork) {
  const auto before = vault_bytes();
  const std::string weak = refused("change_password", change_args(kStrongPassword, "qwertyuiop"));
  EXPECT_EQ(error_code(weak), "invalid-request");
  EXPECT_EQ(vault_bytes(), before);
  EXPECT_NE(audit().back(), "denied:master-password:failed");

  ok("lock_vault");
  const auto locked = vault_bytes();
  EXPECT_EQ(error_code(refused("change_password", change_args(kStrongPassword, kOtherPassword))),
            "locked");
  EXPECT_EQ(vault_bytes(), locked);
}

}  // namespace
}  // namespace tamberlyn::commands
