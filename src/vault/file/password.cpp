#include "vault/file/password.h"

#include "common/bytes.h"
#include "common/unicode.h"

namespace tamberlyn::vault {

std::expected<void, VaultError> check_kdf_policy(const KdfPolicy& policy, const KdfParams& params) {
  const bool memory_ok =
      params.memory_kib >= policy.min_memory_kib && params.memory_kib <= policy.max_memory_kib;
  const bool iterations_ok = params.iterations >= 1 && params.iterations <= policy.max_iterations;
  const bool lanes_ok = params.parallelism >= 1 && params.parallelism <= policy.max_parallelism;
  if (!memory_ok || !iterations_ok || !lanes_ok) {
    return std::unexpected(VaultError(VaultErrorKind::InvalidKdf));
  }
  return {};
}

KdfParams new_vault_kdf_params(const KdfPolicy& policy) {
  return KdfParams{std::string(kKdfAlgorithm), policy.new_memory_kib, policy.new_iterations,
                   policy.new_parallelism};
}

std::expected<void, VaultError> check_master_password_length(
    std::span<const std::uint8_t> password) {
  const std::string_view text = as_text(password);
  const std::size_t chars =
      unicode::is_valid_utf8(text) ? unicode::count_scalars(text) : password.size();
  if (chars < kMasterPasswordMinChars) {
    return std::unexpected(VaultError::invalid_input(kMasterPasswordTooShort));
  }
  if (password.size() > kMasterPasswordMaxBytes) {
    return std::unexpected(VaultError::invalid_input(kMasterPasswordTooLong));
  }
  return {};
}

}  // namespace tamberlyn::vault
