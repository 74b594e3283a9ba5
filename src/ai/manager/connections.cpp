#include "ai/manager/connections.h"

#include <algorithm>
#include <utility>

#include "ai/connection_keychain.h"
#include "common/crypto.h"
#include "common/result.h"
#include "common/unicode.h"
#include "platform/keychain.h"
#include "vault/model/audit_log.h"
#include "vault/manager/manager.h"
#include "vault/manager/save.h"

namespace tamberlyn::ai {

namespace {

using vault::AiConnection;
using vault::ConnectionApproval;
using vault::VaultError;
using vault::VaultErrorKind;
using vault::VaultManager;
using vault::VaultSession;

std::unexpected<VaultError> refuse(std::string_view detail) {
  return std::unexpected(VaultError::invalid_input(detail));
}

std::unexpected<VaultError> locked() { return std::unexpected(VaultError(VaultErrorKind::Locked)); }

// Well-formed UTF-8 without a control character (below U+0020, or U+007F to U+009F).
bool is_plain_text(std::string_view text) {
  if (!unicode::is_valid_utf8(text)) return false;
  for (char32_t c : unicode::to_scalars(text)) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  }
  return true;
}

bool is_acceptable_client_name(std::string_view name) {
  return name.size() <= kMaxClientNameBytes && is_plain_text(name) &&
         !unicode::trim_white_space(name).empty();
}

std::expected<void, VaultError> audit(vault::VaultDocument& working, const Uuid& id,
                                      std::string_view result, const WallClock& clock) {
  return vault::append_audit_event(working, vault::AuditActorKind::User, vault::AuditAction::Update,
                                   id.to_string(), result, clock);
}

std::expected<void, VaultError> require_session(VaultManager& manager) {
  TMBL_TRY_VOID(vault::require_unlocked_vault(manager, manager.monotonic_clock->now()));
  if (!manager.session) return locked();
  return {};
}

// Writes the credential and proves that the keychain gives the same bytes back.
std::expected<void, VaultError> store_connection_secret(platform::Keychain& keychain,
                                                        const Uuid& id, const Key32& credential,
                                                        const Digest32& digest) {
  const KeychainEntry entry = ai_connection_keychain_entry(id);
  auto stored = keychain.store_item(entry.service, entry.account, credential.span());
  if (!stored) {
    return refuse(stored.error().kind == platform::KeychainErrorKind::Unavailable
                      ? kKeychainUnusableMessage
                      : kKeychainWriteFailedMessage);
  }
  auto read = vault::load_ai_connection_key(keychain, id);
  if (!read) return refuse(kConnectionCheckMessage);
  const Digest32 read_digest = crypto::sha256(read->span());
  if (!crypto::constant_time_equal(read_digest, digest)) return refuse(kKeychainCheckMessage);
  return {};
}

bool is_chatgpt_or_codex(std::string_view kind) { return kind == "chatgpt" || kind == "codex"; }

}  // namespace

bool ai_host_is_malformed(const vault::AiHost& host) {
  return host.kind.size() > kMaxHostKindBytes || host.location.size() > kMaxHostLocationBytes ||
         !is_plain_text(host.kind) || !is_plain_text(host.location);
}

std::optional<DenialReason> registration_denial(const RegistrationCheck& check) {
  if (!check.is_registered()) return check.reason();
  switch (check.approval()) {
    case ConnectionApproval::Approved:
      return std::nullopt;
    case ConnectionApproval::Pending:
      return DenialReason::ConnectionNotApproved;
    case ConnectionApproval::Denied:
      return DenialReason::ConnectionRequestDenied;
  }
  return DenialReason::AccessDenied;
}

std::expected<void, VaultError> set_connection_approval(vault::VaultDocument& working,
                                                        const Uuid& id, bool approved,
                                                        const WallClock& clock) {
  auto& connections = working.ai.connections;
  auto it = std::find_if(connections.begin(), connections.end(),
                         [&](const AiConnection& c) { return c.id == id; });
  if (it == connections.end()) return refuse(kConnectionCheckMessage);
  it->approval = approved ? ConnectionApproval::Approved : ConnectionApproval::Pending;
  return audit(working, id, approved ? kAuditConnectionApproved : kAuditConnectionPending, clock);
}

std::expected<Uuid, VaultError> create_ai_connection(VaultManager& manager,
                                                     platform::Keychain& keychain,
                                                     std::string_view client_name,
                                                     std::optional<vault::AiHost> host) {
  // Wiped when it goes out of scope, on every path.
  Key32 credential;
  crypto::random_bytes(credential.span());
  const Digest32 digest = crypto::sha256(credential.span());

  const vault::AiAccessIdentity identity = TMBL_TRY(vault::require_ai_access_identity(manager));
  TMBL_TRY_VOID(require_session(manager));
  VaultSession working = vault::clone_vault_session(*manager.session);
  vault::VaultSessionRelease release(working);
  vault::VaultDocument& document = working.document;

  const bool digest_is_zero =
      std::all_of(digest.begin(), digest.end(), [](auto b) { return b == 0; });
  if (document.ai.connections.size() >= kMaxAiConnections ||
      !is_acceptable_client_name(client_name) || identity.device_id.empty() ||
      identity.vault_id.is_nil() || digest_is_zero || (host && ai_host_is_malformed(*host))) {
    return refuse(kConnectionInputRangeMessage);
  }

  AiConnection connection;
  connection.id = Uuid::v4();
  connection.client_name = std::string(client_name);
  connection.device_id = identity.device_id;
  connection.vault_id = identity.vault_id;
  connection.credential_digest = digest;
  connection.host = std::move(host);
  const Uuid id = connection.id;
  document.ai.connections.push_back(std::move(connection));

  TMBL_TRY_VOID(audit(document, id, kAuditConnect, *manager.wall_clock));
  TMBL_TRY_VOID(set_connection_approval(document, id, false, *manager.wall_clock));
  TMBL_TRY_VOID(vault::save_unlocked_vault(manager, std::move(working)));

  if (auto stored = store_connection_secret(keychain, id, credential, digest); !stored) {
    (void)discard_ai_connection(manager, keychain, id);
    return std::unexpected(std::move(stored).error());
  }
  return id;
}

std::expected<void, VaultError> approve_ai_connection(VaultManager& manager,
                                                      platform::Keychain& keychain, const Uuid& id,
                                                      std::uint64_t noted_epoch) {
  Digest32 digest{};
  {
    auto credential = vault::load_ai_connection_key(keychain, id);
    if (!credential) return refuse(kKeychainCheckMessage);
    digest = crypto::sha256(credential->span());
  }
  if (manager.lock_epoch != noted_epoch) return locked();
  const RegistrationCheck check = TMBL_TRY(check_connection_registration(manager, id, digest));
  if (!check.is_registered()) return refuse(kConnectionCheckMessage);
  if (check.approval() == ConnectionApproval::Approved) return {};

  TMBL_TRY_VOID(require_session(manager));
  VaultSession working = vault::clone_vault_session(*manager.session);
  vault::VaultSessionRelease release(working);
  TMBL_TRY_VOID(set_connection_approval(working.document, id, true, *manager.wall_clock));
  return vault::save_unlocked_vault(manager, std::move(working));
}

std::expected<RegistrationCheck, VaultError> check_connection_registration(VaultManager& manager,
                                                                           const Uuid& id,
                                                                           const Digest32& digest) {
  const vault::AiAccessIdentity identity = TMBL_TRY(vault::require_ai_access_identity(manager));
  if (!manager.session) return locked();
  const auto& connections = manager.session->document.ai.connections;
  auto it = std::find_if(connections.begin(), connections.end(),
                         [&](const AiConnection& c) { return c.id == id; });
  if (it == connections.end())
    return RegistrationCheck::refused(DenialReason::RegistrationNotFound);
  if (!crypto::constant_time_equal(digest, it->credential_digest)) {
    return RegistrationCheck::refused(DenialReason::CredentialMismatch);
  }
  if (it->device_id != identity.device_id || it->vault_id != identity.vault_id) {
    return RegistrationCheck::refused(DenialReason::WrongVault);
  }
  return RegistrationCheck::registered(it->approval);
}

std::expected<void, VaultError> remove_ai_connection(VaultManager& manager, const Uuid& id) {
  TMBL_TRY_VOID(require_session(manager));
  VaultSession working = vault::clone_vault_session(*manager.session);
  vault::VaultSessionRelease release(working);
  std::erase_if(working.document.ai.connections, [&](const AiConnection& c) { return c.id == id; });
  TMBL_TRY_VOID(audit(working.document, id, kAuditDisconnect, *manager.wall_clock));
  return vault::save_unlocked_vault(manager, std::move(working));
}

std::expected<void, VaultError> delete_connection_secret(platform::Keychain& keychain,
                                                         const Uuid& id) {
  const KeychainEntry entry = ai_connection_keychain_entry(id);
  auto deleted = keychain.delete_item(entry.service, entry.account);
  if (!deleted) {
    return refuse(deleted.error().kind == platform::KeychainErrorKind::Unavailable
                      ? kKeychainUnusableMessage
                      : kKeychainCleanupFailedMessage);
  }
  return {};
}

std::expected<void, VaultError> discard_ai_connection(VaultManager& manager,
                                                      platform::Keychain& keychain,
                                                      const Uuid& id) {
  TMBL_TRY_VOID(remove_ai_connection(manager, id));
  return delete_connection_secret(keychain, id);
}

std::vector<vault::AiConnectionSummary> select_host_connections(
    std::span<const AiConnection> connections, const vault::AiAccessIdentity& identity,
    const Uuid& id, const std::optional<vault::AiHost>& wanted) {
  const auto same_host = [&](const AiConnection& c) {
    if (!c.host || !wanted || c.host->location != wanted->location) return false;
    if (c.host->kind == wanted->kind) return true;
    return !c.host->location.starts_with("wsl:") && is_chatgpt_or_codex(c.host->kind) &&
           is_chatgpt_or_codex(wanted->kind);
  };
  std::vector<vault::AiConnectionSummary> out;
  for (const AiConnection& c : connections) {
    if (c.vault_id != identity.vault_id) continue;
    if (c.id == id || same_host(c)) {
      out.push_back(vault::AiConnectionSummary{c.id, c.client_name, c.host, c.approval});
    }
  }
  return out;
}

}  // namespace tamberlyn::ai
