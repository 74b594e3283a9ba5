#include "app/core/vault_password.h"

#include <array>
#include <utility>

#include "app/core/frame.h"
#include "common/bytes.h"
#include "common/crypto.h"
#include "common/result.h"
#include "vault/backup/backup.h"
#include "vault/file/password_policy.h"
#include "vault/file/vault_crypto.h"
#include "vault/manager/audit_queue.h"
#include "vault/manager/device_unlock.h"
#include "vault/manager/manager.h"
#include "vault/manager/save.h"
#include "vault/model/audit_log.h"

namespace tamberlyn::commands {

namespace {

using vault::VaultError;
using vault::VaultErrorKind;
using vault::VaultManager;

}  // namespace

std::expected<vault::VaultEnvelope, VaultError> rewrap_root_key(
    const vault::VaultEnvelope& current, std::span<const std::uint8_t> old_password,
    std::span<const std::uint8_t> new_password, const vault::KdfPolicy& policy) {
  vault::VaultEnvelope next = vault::clone_vault_envelope(current);
  vault::VaultSession opened = TMBL_TRY(vault::unlock_envelope_with_password(
      next, old_password, policy, vault::AttachmentFileCheck::Check));
  vault::VaultSessionRelease release(opened);

  const auto salt = vault::random_salt_16();
  const vault::KdfParams kdf = vault::new_vault_kdf_params(policy);
  TMBL_TRY_VOID(vault::check_kdf_policy(policy, kdf));
  Key32 kek;
  if (!crypto::argon2id(new_password, salt, {kdf.memory_kib, kdf.iterations, kdf.parallelism},
                        kek.span())) {
    return std::unexpected(VaultError(VaultErrorKind::Crypto));
  }
  const auto wrap_nonce = vault::random_nonce_24();
  const auto aad = vault::build_wrap_aad(next.vault_id, kdf, salt);
  std::array<std::uint8_t, vault::kWrappedRootKeyBytes> wrapped{};
  if (!crypto::xchacha20poly1305_encrypt(kek.span(), wrap_nonce, aad, opened.root_key.span(),
                                         wrapped)) {
    return std::unexpected(VaultError(VaultErrorKind::Crypto));
  }
  next.kdf = kdf;
  next.salt = vault::encode_vault_base64(salt);
  next.wrap_nonce = vault::encode_vault_base64(wrap_nonce);
  next.wrapped_root_key = vault::encode_vault_base64(wrapped);
  return next;
}

std::expected<void, VaultError> change_master_password(VaultManager& manager,
                                                       platform::Keychain& keychain,
                                                       std::span<const std::uint8_t> old_password,
                                                       std::span<const std::uint8_t> new_password) {
  TMBL_TRY_VOID(vault::check_vault_access_and_touch(manager));
  TMBL_TRY_VOID(vault::require_unlocked_vault(manager, manager.monotonic_clock->now()));
  // The new password may equal the old one: the wrapping is fresh all the same.
  TMBL_TRY_VOID(vault::check_master_password_strength(new_password));
  if (!manager.envelope) return std::unexpected(VaultError(VaultErrorKind::InvalidFormat));

  auto next = rewrap_root_key(*manager.envelope, old_password, new_password, manager.kdf_policy);
  if (!next) {
    TMBL_TRY_VOID(vault::record_audit_event_and_save(manager, vault::AuditActorKind::User,
                                                     vault::AuditAction::Denied,
                                                     kMasterPasswordAuditTarget, "failed"));
    return std::unexpected(std::move(next).error());
  }

  if (!manager.session) return std::unexpected(VaultError(VaultErrorKind::Locked));
  vault::VaultSession working = vault::clone_vault_session(*manager.session);
  vault::VaultSessionRelease release(working);
  TMBL_TRY_VOID(vault::append_audit_event(working.document, vault::AuditActorKind::User,
                                          vault::AuditAction::Update, kMasterPasswordAuditTarget,
                                          "ok", *manager.wall_clock));
  TMBL_TRY_VOID(vault::encrypt_vault_body(*next, working, manager.storage.dir));
  TMBL_TRY_VOID(vault::delete_device_unlock_credential(manager, keychain));
  return vault::save_vault_with_attachments(manager, std::move(*next), std::move(working));
}

CommandReply change_password_command(CommandCall& call, SecretBytes old_password,
                                     SecretBytes new_password) {
  AppState& state = call.state;
  auto changed =
      run_in_frame(call.app, state, [&](VaultManager& manager) -> std::expected<void, CommandError> {
        return as_command_result(change_master_password(manager, *state.keychain,
                                                        old_password.span(), new_password.span()));
      });
  if (!changed) return std::unexpected(std::move(changed).error());
  return SecretString("null");
}

}  // namespace tamberlyn::commands
