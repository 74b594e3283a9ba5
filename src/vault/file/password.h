// Password-side limits of the vault: the Argon2id parameters given to new vaults and the ranges
// accepted when a vault is opened (KdfPolicy, check_kdf_policy), and the rule every new master
// password must meet. Pure functions, thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "vault/file/envelope.h"
#include "vault/file/messages.h"
#include "vault/model/error.h"

namespace tamberlyn::vault {

inline constexpr std::uint32_t kKdfNewMemoryKib = 65'536;  // 64 MiB
inline constexpr std::uint32_t kKdfNewIterations = 3;
inline constexpr std::uint32_t kKdfNewParallelism = 1;
inline constexpr std::uint32_t kKdfMinMemoryKib = 19'456;   // 19 MiB
inline constexpr std::uint32_t kKdfMaxMemoryKib = 262'144;  // 256 MiB
inline constexpr std::uint32_t kKdfMaxIterations = 10;      // the lowest is 1
inline constexpr std::uint32_t kKdfMaxParallelism = 8;      // the lowest is 1

// What new vaults get and what an opened vault may ask for. The defaults are the product's;
// tests build cheaper policies.
struct KdfPolicy {
  std::uint32_t new_memory_kib = kKdfNewMemoryKib;
  std::uint32_t new_iterations = kKdfNewIterations;
  std::uint32_t new_parallelism = kKdfNewParallelism;
  std::uint32_t min_memory_kib = kKdfMinMemoryKib;
  std::uint32_t max_memory_kib = kKdfMaxMemoryKib;
  std::uint32_t max_iterations = kKdfMaxIterations;
  std::uint32_t max_parallelism = kKdfMaxParallelism;

  bool operator==(const KdfPolicy&) const = default;
};

// The KDF numbers of a vault against the policy: memory within [min, max], 1..max iterations,
// 1..max lanes; otherwise InvalidKdf. The algorithm text is the envelope validator's concern.
[[nodiscard]] std::expected<void, VaultError> check_kdf_policy(const KdfPolicy& policy,
                                                               const KdfParams& params);

// The KDF parameters a new vault gets under the policy (algorithm "argon2id-v19").
[[nodiscard]] KdfParams new_vault_kdf_params(const KdfPolicy& policy);

inline constexpr std::size_t kMasterPasswordMinChars = 10;
inline constexpr std::size_t kMasterPasswordMaxBytes = 1'024;

// At least 10 characters (Unicode scalar values of valid UTF-8, otherwise bytes) and at most
// 1,024 bytes; otherwise InvalidInput with the matching message.
[[nodiscard]] std::expected<void, VaultError> check_master_password_length(
    std::span<const std::uint8_t> password);

}  // namespace tamberlyn::vault
