// The tunnel credentials in the keychain and the status the page reads, over the in-memory
// keychain with faults on command.
#include <gtest/gtest.h>

#include "chatgpt_tunnel/credentials.h"
#include "chatgpt_tunnel/tunnel_fixture.h"

namespace tamberlyn::tunnel_test {
namespace {

constexpr std::string_view kTunnelId = "tunnel_0123456789abcdef0123456789abcdef";
constexpr std::string_view kKey = "sk-runtime-key-0123456789";

class TunnelCredentialsTest : public ::testing::Test {
 protected:
  std::optional<std::vector<std::uint8_t>> item() {
    return keychain_.peek(std::string(kTunnelKeychainService), id_.to_string());
  }
  void put_item(std::string_view text) {
    keychain_.put(std::string(kTunnelKeychainService), id_.to_string(),
                  std::vector<std::uint8_t>(text.begin(), text.end()));
  }

  test::MemoryKeychain keychain_;
  std::optional<TunnelProcess> slot_;
  Uuid id_ = Uuid::v4();
};

TEST(TunnelCredentialRulesTest, TheIdIsCheckedBeforeTheKey) {
  struct Case {
    std::string id;
    std::string key;
    std::optional<std::string_view> answer;
  };
  const std::string good_id(kTunnelId);
  const std::string good_key(kKey);
  const std::vector<Case> cases = {
      {good_id, good_key, std::nullopt},
      {good_id, std::string(16, '!'), std::nullopt},
      {good_id, std::string(2048, '~'), std::nullopt},
      {"tunnel_0123456789ABCDEF0123456789abcdef", good_key, kTunnelIdText},
      {good_id.substr(0, 38), good_key, kTunnelIdText},
      {good_id + "0", good_key, kTunnelIdText},
      {"tunnel-0123456789abcdef0123456789abcdef", good_key, kTunnelIdText},
      {good_id + "x", "short", kTunnelIdText},
      {good_id, std::string(15, 'k'), kRuntimeKeyText},
      {good_id, std::string(2049, 'k'), kRuntimeKeyText},
      {good_id, "key with a space!", kRuntimeKeyText},
      {good_id, "key-with-\xc3\xa9-accent", kRuntimeKeyText},
      {good_id, "key-with-a-tab\tinside", kRuntimeKeyText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id + " / " + c.key.substr(0, 20));
    auto valid = validate_tunnel_credentials(c.id, c.key);
    if (!c.answer) {
      EXPECT_TRUE(valid);
    } else {
      ASSERT_FALSE(valid);
      EXPECT_EQ(valid.error(), *c.answer);
    }
  }
}

TEST_F(TunnelCredentialsTest, SavedCredentialsAreOneItemReadBackAndShownAsConfigured) {
  auto status = read_tunnel_status(&keychain_, slot_, id_);
  ASSERT_TRUE(status);
  EXPECT_EQ(tunnel_status_json(*status),
            "{\"connection_id\":\"" + id_.to_string() +
                "\",\"tunnel_id\":null,\"configured\":false,\"running\":false,\"runtime_ready\":"
                "false,\"cloud_connected\":false,\"requests_received\":0,\"error\":null}");

  auto saved = save_tunnel_credentials(&keychain_, slot_, id_, kTunnelId, kKey);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_TRUE(saved->configured);
  EXPECT_EQ(saved->tunnel_id, std::string(kTunnelId));
  const auto stored = item();
  ASSERT_TRUE(stored);
  EXPECT_EQ(std::string(stored->begin(), stored->end()),
            "{\"tunnel_id\":\"" + std::string(kTunnelId) + "\",\"runtime_key\":\"" +
                std::string(kKey) + "\"}");
  EXPECT_EQ(keychain_.accounts(std::string(kTunnelKeychainService)),
            std::vector<std::string>{id_.to_string()});
  // The status never carries the key.
  EXPECT_EQ(tunnel_status_json(*saved).find(std::string(kKey)), std::string::npos);

  // Python reads the status as JSON with every member.
  const test::ChildResult peer = test::run_child(
      {test::python_path(), "-c",
       "import json,sys; v=json.loads(sys.stdin.read()); "
       "assert list(v)==['connection_id','tunnel_id','configured','running','runtime_ready',"
       "'cloud_connected','requests_received','error'], v; print('ok', end='')"},
      tunnel_status_json(*saved), {.merge_stderr = true});
  EXPECT_EQ(peer.out, "ok");
}

TEST_F(TunnelCredentialsTest, AKeyThatEscapesPastTheItemLimitKeepsTheOldItem) {
  ASSERT_TRUE(save_tunnel_credentials(&keychain_, slot_, id_, kTunnelId, kKey));
  const std::string quotes = std::string(2'000, '"') + std::string(48, 'k');
  auto saved = save_tunnel_credentials(&keychain_, slot_, id_, kTunnelId, quotes);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), kTunnelKeychainText);
  const auto old_item = item();
  ASSERT_TRUE(old_item);
  const std::string kept(old_item->begin(), old_item->end());
  EXPECT_NE(kept.find(std::string(kKey)), std::string::npos);
}

TEST_F(TunnelCredentialsTest, KeychainFaultsAreTheKeychainMessage) {
  struct Case {
    const char* name;
    std::function<void()> fault;
  };
  const std::vector<Case> cases = {
      {"store fails", [&] { keychain_.fail_next_stores(1); }},
      {"store silently dropped", [&] { keychain_.drop_next_stores(1); }},
      {"read-back altered", [&] { keychain_.alter_next_reads(1); }},
      {"read-back fails", [&] { keychain_.fail_next_reads(1, test::MemoryKeychain::Kind::Failed); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keychain_.erase(std::string(kTunnelKeychainService), id_.to_string());
    c.fault();
    auto saved = save_tunnel_credentials(&keychain_, slot_, id_, kTunnelId, kKey);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), kTunnelKeychainText);
  }
  EXPECT_EQ(save_tunnel_credentials(nullptr, slot_, id_, kTunnelId, kKey).error(),
            kTunnelKeychainText);
}

TEST_F(TunnelCredentialsTest, AMalformedItemIsRefusedWhenRead) {
  const std::string id(kTunnelId);
  const std::string key(kKey);
  struct Case {
    std::string item;
    std::string_view answer;
  };
  const std::vector<Case> cases = {
      {"{\"tunnel_id\":\"" + id + "\",\"runtime_key\":\"" + key + "\",\"x\":1}", kTunnelKeychainText},
      {"{\"tunnel_id\":\"" + id + "\",\"tunnel_id\":\"" + id + "\",\"runtime_key\":\"" + key + "\"}",
       kTunnelKeychainText},
      {"{\"tunnel_id\":\"" + id + "\"}", kTunnelKeychainText},
      {"{\"tunnel_id\":1,\"runtime_key\":\"" + key + "\"}", kTunnelKeychainText},
      {"{\"tunnel_id\":\"" + id + "\",\"runtime_key\":\"" + key + "\"} x", kTunnelKeychainText},
      {"not json", kTunnelKeychainText},
      {std::string(2'401, ' '), kTunnelKeychainText},
      {"{\"tunnel_id\":\"tunnel_XYZ\",\"runtime_key\":\"" + key + "\"}", kTunnelIdText},
      {"{\"tunnel_id\":\"" + id + "\",\"runtime_key\":\"short\"}", kRuntimeKeyText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item.substr(0, 60));
    put_item(c.item);
    auto status = read_tunnel_status(&keychain_, slot_, id_);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), c.answer);
  }
  // A keychain that cannot answer.
  keychain_.set_unavailable(true);
  EXPECT_EQ(load_tunnel_credentials(&keychain_, id_).error(), kTunnelKeychainText);
}

TEST_F(TunnelCredentialsTest, DeletingRemovesTheItemAndADryRunNothing) {
  ASSERT_TRUE(save_tunnel_credentials(&keychain_, slot_, id_, kTunnelId, kKey));
  auto dry = delete_tunnel_credentials(&keychain_, slot_, id_, chatgpt_tunnel::DryRun::Yes);
  ASSERT_TRUE(dry);
  EXPECT_EQ(tunnel_deletion_json(*dry), "{\"dry_run\":true,\"running\":false,\"connection_id\":\"" +
                                            id_.to_string() + "\"}");
  EXPECT_TRUE(item());
  auto real = delete_tunnel_credentials(&keychain_, slot_, id_, chatgpt_tunnel::DryRun::No);
  ASSERT_TRUE(real);
  EXPECT_FALSE(real->dry_run);
  EXPECT_FALSE(item());
  // A missing item counts as deleted; a failing keychain does not.
  EXPECT_TRUE(delete_tunnel_credentials(&keychain_, slot_, id_, chatgpt_tunnel::DryRun::No));
  keychain_.fail_next_deletes(1, test::MemoryKeychain::Kind::Failed);
  EXPECT_EQ(delete_tunnel_credentials(&keychain_, slot_, id_, chatgpt_tunnel::DryRun::No).error(),
            kTunnelKeychainText);
}

}  // namespace
}  // namespace tamberlyn::tunnel_test
