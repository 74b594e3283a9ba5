#include "vault/manager/device_unlock.h"

#include <array>
#include <utility>

#include "common/crypto.h"
#include "common/json.h"
#include "common/result.h"
#include "vault/file/envelope.h"
#include "vault/file/vault_crypto.h"
#include "vault/manager/manager.h"
#include "vault/manager/unlock.h"
#include "vault/manager/unlock_throttle.h"
#include "vault/model/json_io.h"

namespace tamberlyn::vault {

namespace {

// Exactly these five members, in either form.
constexpr std::array<MemberSpec, 5> kMembers = {{
    {"format", true, true},
    {"root", true, true},
    {"wrapping_fingerprint", true, true},
    {"login_session", true, true},
    {"consumed", true, true},
}};
constexpr RecordShape kShape{"struct Credential", kMembers, UnknownKeys::Refuse};

VaultError unavailable() { return VaultError(VaultErrorKind::AnchorUnavailable); }

std::string account_of(const Uuid& vault_id) { return vault_id.to_string(); }

ReadError refused(std::string message) { return ReadError{std::move(message)}; }

}  // namespace

Credential::~Credential() {
  format = 0;
  root.wipe();
  secure_wipe(wrapping_fingerprint.data(), wrapping_fingerprint.size());
  drop_zeroizing_bytes(login_session);
  consumed = false;
}

std::string format_login_session(std::string_view boot_id, std::string_view session_id) {
  if (boot_id.empty() || session_id.empty()) return {};
  std::string text = "linux:";
  text.append(boot_id).append(":").append(session_id);
  return text;
}

SecretString write_device_credential_json(const Credential& credential) {
  json::Writer out;
  out.begin_object();
  out.key("format");
  out.u64(credential.format);
  out.key("root");
  out.byte_array(credential.root.span());
  out.key("wrapping_fingerprint");
  out.byte_array(credential.wrapping_fingerprint);
  out.key("login_session");
  out.string(credential.login_session);
  out.key("consumed");
  out.boolean(credential.consumed);
  out.end_object();
  return out.take();
}

ReadResult<Credential> parse_device_credential(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kDeviceCredentialMaxBytes) return std::unexpected(refused("over 4,096 bytes"));
  auto parsed = json::parse(bytes, json::ParseOptions{.duplicates = json::DuplicateKeys::Refuse});
  if (!parsed) return std::unexpected(refused("not JSON: " + parsed.error().message));

  Credential credential;
  TMBL_TRY_VOID(
      read_record(*parsed, kShape, [&](std::size_t i, const json::Value& v) -> ReadResult<void> {
        switch (i) {
          case 0:
            credential.format = TMBL_TRY(read_u32(v));
            break;
          case 1:
            credential.root = TMBL_TRY(read_key32(v));
            break;
          case 2:
            credential.wrapping_fingerprint = TMBL_TRY(read_digest32(v));
            break;
          case 3:
            credential.login_session = TMBL_TRY(read_text(v));
            break;
          default:
            credential.consumed = TMBL_TRY(read_bool(v));
            break;
        }
        return {};
      }));
  if (credential.format != kDeviceCredentialFormat) {
    return std::unexpected(refused("format: not 2"));
  }
  if (credential.login_session.empty() || credential.login_session.size() > kLoginSessionMaxBytes) {
    return std::unexpected(refused("login_session: not 1 to 128 bytes"));
  }
  return credential;
}

std::expected<std::optional<Credential>, VaultError> load_device_credential(
    platform::Keychain& keychain, const Uuid& vault_id) {
  auto read = keychain.read_item(kDeviceUnlockService, account_of(vault_id));
  if (!read) return std::unexpected(unavailable());
  if (!read->has_value()) return std::optional<Credential>();
  SecretBytes data = std::move(**read);
  if (data.size() > kDeviceCredentialMaxBytes) {
    return std::unexpected(VaultError(VaultErrorKind::InvalidFormat));
  }
  auto credential = parse_device_credential(data.span());
  data.clear();
  if (!credential) {
    // A damaged item counts as none, and is removed so it is not read again.
    TMBL_TRY_VOID(delete_device_credential(keychain, vault_id));
    return std::optional<Credential>();
  }
  return std::optional<Credential>(std::move(*credential));
}

std::expected<void, VaultError> store_device_credential(platform::Keychain& keychain,
                                                        const Uuid& vault_id,
                                                        const Credential& credential) {
  const SecretString written = write_device_credential_json(credential);
  const std::string account = account_of(vault_id);
  if (!keychain.store_item(kDeviceUnlockService, account, as_bytes(written))) {
    return std::unexpected(unavailable());
  }
  auto read = keychain.read_item(kDeviceUnlockService, account);
  if (!read || !read->has_value()) return std::unexpected(unavailable());
  const SecretBytes back = std::move(**read);
  if (!crypto::constant_time_equal(back.span(), as_bytes(written))) {
    return std::unexpected(unavailable());
  }
  return {};
}

std::expected<void, VaultError> delete_device_credential(platform::Keychain& keychain,
                                                         const Uuid& vault_id) {
  const std::string account = account_of(vault_id);
  if (!keychain.delete_item(kDeviceUnlockService, account)) return std::unexpected(unavailable());
  auto read = keychain.read_item(kDeviceUnlockService, account);
  if (!read || read->has_value()) return std::unexpected(unavailable());  // still there: wiped
  return {};
}

std::expected<Digest32, VaultError> compute_wrapping_fingerprint(const VaultEnvelope& envelope) {
  TMBL_TRY_VOID(validate_vault_envelope(envelope));
  json::Writer out;
  out.begin_array();
  out.string(envelope.magic);
  out.u64(envelope.format_version);
  out.string(envelope.vault_id.to_string());
  write_kdf_params_json(out, envelope.kdf);
  out.string(envelope.salt);
  out.string(envelope.wrap_nonce);
  out.string(envelope.wrapped_root_key);
  out.end_array();
  const SecretString text = out.take();
  return crypto::sha256(as_bytes(text));
}

DeviceCredentialDecision check_device_credential(const Credential& credential,
                                                 const Digest32& current_fingerprint,
                                                 std::string_view login_session) {
  if (!crypto::constant_time_equal(credential.wrapping_fingerprint, current_fingerprint)) {
    return DeviceCredentialDecision::Skip;
  }
  if (credential.consumed && credential.login_session == login_session) {
    return DeviceCredentialDecision::Skip;
  }
  return DeviceCredentialDecision::Use;
}

std::expected<bool, VaultError> open_vault_with_device_credential(VaultManager& manager,
                                                                  platform::Keychain& keychain,
                                                                  std::string_view login_session) {
  if (login_session.empty() || manager.session) return false;
  if (manager.envelope_stale) {
    auto read = read_vault_envelope(manager.storage.dir, manager.storage.vault_path);
    if (!read) return std::unexpected(std::move(read).error());
    manager.envelope = std::move(*read);
    manager.envelope_stale = false;
  }
  if (!manager.envelope) return false;
  const VaultEnvelope& envelope = *manager.envelope;

  auto loaded = TMBL_TRY(load_device_credential(keychain, envelope.vault_id));
  if (!loaded) return false;
  Credential credential = std::move(*loaded);
  loaded.reset();
  const Digest32 fingerprint = TMBL_TRY(compute_wrapping_fingerprint(envelope));
  if (check_device_credential(credential, fingerprint, login_session) ==
      DeviceCredentialDecision::Skip) {
    return false;
  }
  if (const std::uint64_t wait =
          seconds_until_deadline(manager.unlock_throttle, manager.monotonic_clock->now());
      wait != 0) {
    return std::unexpected(VaultError::unlock_throttled(wait));
  }

  // Spent for this login session before it is used, whatever happens next.
  credential.login_session.assign(login_session);
  credential.consumed = true;
  TMBL_TRY_VOID(store_device_credential(keychain, envelope.vault_id, credential));

  auto session = open_vault_body(envelope, credential.root.span(), manager.kdf_policy,
                                 AttachmentFileCheck::Check);
  credential.root.wipe();
  if (!session) return std::unexpected(std::move(session).error());
  TMBL_TRY_VOID(finish_vault_unlock(manager, std::move(*session)));
  return true;
}

std::expected<void, VaultError> refresh_device_unlock_credential(VaultManager& manager,
                                                                 platform::Keychain& keychain,
                                                                 std::string_view login_session) {
  if (login_session.empty() || !manager.envelope) return {};
  const Uuid vault_id = manager.envelope->vault_id;
  auto loaded = load_device_credential(keychain, vault_id);
  if (!loaded) return delete_device_credential(keychain, vault_id);
  if (!loaded->has_value()) return {};
  Credential& credential = **loaded;
  if (credential.consumed && credential.login_session == login_session) return {};
  credential.login_session.assign(login_session);
  credential.consumed = true;
  if (!store_device_credential(keychain, vault_id, credential)) {
    return delete_device_credential(keychain, vault_id);
  }
  return {};
}

std::expected<void, VaultError> delete_device_unlock_credential(VaultManager& manager,
                                                                platform::Keychain& keychain) {
  if (!manager.envelope) return {};
  return delete_device_credential(keychain, manager.envelope->vault_id);
}

}  // namespace tamberlyn::vault
