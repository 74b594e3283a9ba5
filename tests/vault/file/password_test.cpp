#include "vault/file/password.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/bytes.h"

namespace tamberlyn::vault {
namespace {

TEST(KdfPolicy, DefaultsAreTheProductValues) {
  const KdfPolicy p;
  EXPECT_EQ(p.new_memory_kib, 65'536u);
  EXPECT_EQ(p.new_iterations, 3u);
  EXPECT_EQ(p.new_parallelism, 1u);
  EXPECT_EQ(p.min_memory_kib, 19'456u);
  EXPECT_EQ(p.max_memory_kib, 262'144u);
  EXPECT_EQ(p.max_iterations, 10u);
  EXPECT_EQ(p.max_parallelism, 8u);
  // The values for new vaults must pass the policy's own check.
  EXPECT_TRUE(check_kdf_policy(p, new_vault_kdf_params(p)));
  EXPECT_EQ(new_vault_kdf_params(p).algorithm, "argon2id-v19");
}

TEST(KdfPolicy, BoundariesOfEveryRange) {
  struct Row {
    std::uint32_t memory_kib, iterations, parallelism;
    bool ok;
  };
  const Row rows[] = {
      {19'455, 3, 1, false},  {19'456, 3, 1, true},      {262'144, 3, 1, true},
      {262'145, 3, 1, false}, {65'536, 0, 1, false},     {65'536, 1, 1, true},
      {65'536, 10, 1, true},  {65'536, 11, 1, false},    {65'536, 3, 0, false},
      {65'536, 3, 1, true},   {65'536, 3, 8, true},      {65'536, 3, 9, false},
      {0, 0, 0, false},       {UINT32_MAX, 3, 1, false},
  };
  const KdfPolicy policy;
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.memory_kib << "/" << r.iterations << "/" << r.parallelism);
    const auto result = check_kdf_policy(
        policy, KdfParams{"argon2id-v19", r.memory_kib, r.iterations, r.parallelism});
    EXPECT_EQ(result.has_value(), r.ok);
    if (!r.ok) {
      EXPECT_EQ(result.error().kind(), VaultErrorKind::InvalidKdf);
    }
  }
}

TEST(MasterPassword, LengthRule) {
  struct Row {
    std::string password;
    std::string_view refusal;  // empty: accepted
  };
  std::string korean10;
  for (int i = 0; i < 10; ++i) korean10 += "한";  // 3 bytes each
  const std::string korean9 = korean10.substr(0, 27);
  const std::string invalid10(10, '\xff');  // not UTF-8: counted in bytes
  const Row rows[] = {
      {"", kMasterPasswordTooShort},
      {"123456789", kMasterPasswordTooShort},
      {"1234567890", {}},
      {korean10, {}},
      {korean9, kMasterPasswordTooShort},  // 27 bytes but 9 characters
      {invalid10, {}},
      {invalid10.substr(1), kMasterPasswordTooShort},
      {std::string(1'024, 'a'), {}},
      {std::string(1'025, 'a'), kMasterPasswordTooLong},
      {korean10 + std::string(995, 'a'), kMasterPasswordTooLong},  // 1,025 bytes
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.password.size() << " bytes");
    const auto result = check_master_password_length(as_bytes(r.password));
    if (r.refusal.empty()) {
      EXPECT_TRUE(result.has_value());
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().kind(), VaultErrorKind::InvalidInput);
      EXPECT_EQ(result.error().detail(), r.refusal);
    }
  }
}

}  // namespace
}  // namespace tamberlyn::vault
