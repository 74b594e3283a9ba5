#include "chatgpt_tunnel/credentials.h"

#include "common/json.h"
#include "common/record_codec.h"
#include "platform/keychain.h"

namespace tamberlyn::chatgpt_tunnel {

namespace {

std::unexpected<Refusal> refuse(Message text) { return std::unexpected(Refusal(text)); }

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The keychain's account: the lower-case hyphenated id.
std::expected<std::string, Refusal> tunnel_keychain_account(platform::Keychain* keychain,
                                                            const Uuid& connection_id) {
  if (keychain == nullptr) return refuse(kTunnelKeychainText);
  return connection_id.to_string();
}

// The keychain item: exactly these two members, both strings.
constexpr json::Member<SavedTunnelCredentials> kSavedMembers[] = {
    json::field<&SavedTunnelCredentials::tunnel_id>("tunnel_id", json::text),
    json::field<&SavedTunnelCredentials::runtime_key>("runtime_key", json::secret_text),
};
constexpr json::Record<SavedTunnelCredentials> kSavedRecord{
    "struct SavedTunnelCredentials", kSavedMembers, json::UnknownKeys::Refuse,
    json::RecordForm::ObjectOnly};

constexpr json::Member<TunnelStatus> kTunnelStatusMembers[] = {
    json::field<&TunnelStatus::connection_id>("connection_id", json::uuid),
    json::field<&TunnelStatus::tunnel_id>("tunnel_id", json::nullable(json::text)),
    json::field<&TunnelStatus::configured>("configured", json::boolean),
    json::field<&TunnelStatus::running>("running", json::boolean),
    json::field<&TunnelStatus::runtime_ready>("runtime_ready", json::boolean),
    json::field<&TunnelStatus::cloud_connected>("cloud_connected", json::boolean),
    json::field<&TunnelStatus::requests_received>("requests_received", json::u64),
    json::field<&TunnelStatus::error>("error", json::nullable(json::text)),
};
constexpr json::Record<TunnelStatus> kTunnelStatusRecord{"struct TunnelStatus",
                                                         kTunnelStatusMembers};

constexpr json::Member<TunnelDeletion> kTunnelDeletionMembers[] = {
    json::field<&TunnelDeletion::dry_run>("dry_run", json::boolean),
    json::field<&TunnelDeletion::running>("running", json::boolean),
    json::field<&TunnelDeletion::connection_id>("connection_id", json::uuid),
};
constexpr json::Record<TunnelDeletion> kTunnelDeletionRecord{"struct TunnelDeletion",
                                                             kTunnelDeletionMembers};

SecretString saved_json(std::string_view tunnel_id, std::string_view runtime_key) {
  const SavedTunnelCredentials saved{std::string(tunnel_id),
                                     SecretString(runtime_key.data(), runtime_key.size())};
  json::Writer writer;
  json::write_record(writer, saved, kSavedRecord);
  return writer.take();
}

template <class T>
std::string compact_json(const T& value, const json::Record<T>& record) {
  json::Writer writer;
  json::write_record(writer, value, record);
  const SecretString text = writer.take();
  return std::string(text.data(), text.size());
}

}  // namespace

std::expected<void, Refusal> validate_tunnel_credentials(std::string_view tunnel_id,
                                                         std::string_view runtime_key) {
  constexpr std::string_view kPrefix = "tunnel_";
  bool id_ok = tunnel_id.size() == kPrefix.size() + 32 && tunnel_id.starts_with(kPrefix);
  for (std::size_t i = kPrefix.size(); id_ok && i < tunnel_id.size(); ++i) {
    id_ok = is_lower_hex(tunnel_id[i]);
  }
  if (!id_ok) return refuse(kTunnelIdText);
  bool key_ok = runtime_key.size() >= 16 && runtime_key.size() <= 2'048;
  for (std::size_t i = 0; key_ok && i < runtime_key.size(); ++i) {
    const auto c = static_cast<unsigned char>(runtime_key[i]);
    key_ok = c >= 0x21 && c <= 0x7E;
  }
  if (!key_ok) return refuse(kRuntimeKeyText);
  return {};
}

std::expected<std::optional<SavedTunnelCredentials>, Refusal> load_tunnel_credentials(
    platform::Keychain* keychain, const Uuid& connection_id) {
  auto account = tunnel_keychain_account(keychain, connection_id);
  if (!account) return std::unexpected(std::move(account).error());
  auto item = keychain->read_item(kTunnelKeychainService, *account);
  if (!item) return refuse(kTunnelKeychainText);
  if (!*item) return std::optional<SavedTunnelCredentials>();
  const SecretBytes& data = **item;
  if (data.size() > kMaxSavedCredentialBytes) return refuse(kTunnelKeychainText);
  auto parsed = json::parse(data.span());
  if (!parsed) return refuse(kTunnelKeychainText);
  SavedTunnelCredentials saved;
  if (!json::read_record_into(*parsed, saved, kSavedRecord)) return refuse(kTunnelKeychainText);
  if (auto valid = validate_tunnel_credentials(saved.tunnel_id, saved.runtime_key); !valid) {
    return std::unexpected(std::move(valid).error());
  }
  return std::optional<SavedTunnelCredentials>(std::move(saved));
}

std::string tunnel_status_json(const TunnelStatus& status) {
  return compact_json(status, kTunnelStatusRecord);
}

std::expected<TunnelStatus, Refusal> read_tunnel_status(platform::Keychain* keychain,
                                                        std::optional<TunnelProcess>& slot,
                                                        const Uuid& connection_id) {
  auto saved = load_tunnel_credentials(keychain, connection_id);
  if (!saved) return std::unexpected(std::move(saved).error());
  TunnelStatus status;
  status.connection_id = connection_id;
  status.configured = saved->has_value();
  if (*saved) status.tunnel_id = (*saved)->tunnel_id;
  if (!slot || slot->connection_id != connection_id) return status;

  if (poll_tunnel_child(slot->pid) != ChildState::Running) {
    status.error = std::string(kTunnelExitedText);
    return status;
  }
  status.running = true;
  if (!slot->health) return refuse(kTunnelHealthText);
  auto health = slot->health->lock();
  if (!health) return refuse(kTunnelHealthText);
  status.requests_received = (*health)->requests_received;
  status.runtime_ready = (*health)->runtime_ready;
  status.cloud_connected = (*health)->cloud_connected;
  if ((*health)->cloud_failed) status.error = std::string(kCloudFailedText);
  status.tunnel_id = slot->tunnel_id;
  return status;
}

std::expected<TunnelStatus, Refusal> save_tunnel_credentials(platform::Keychain* keychain,
                                                             std::optional<TunnelProcess>& slot,
                                                             const Uuid& connection_id,
                                                             std::string_view tunnel_id,
                                                             std::string_view runtime_key) {
  if (auto valid = validate_tunnel_credentials(tunnel_id, runtime_key); !valid) {
    return std::unexpected(std::move(valid).error());
  }
  if (auto stopped = stop_chatgpt_connector(slot); !stopped) {
    return std::unexpected(std::move(stopped).error());
  }
  const SecretString text = saved_json(tunnel_id, runtime_key);
  if (text.size() > kMaxSavedCredentialBytes) return refuse(kTunnelKeychainText);
  auto account = tunnel_keychain_account(keychain, connection_id);
  if (!account) return std::unexpected(std::move(account).error());
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                            text.size());
  if (!keychain->store_item(kTunnelKeychainService, *account, bytes)) {
    return refuse(kTunnelKeychainText);
  }
  auto back = load_tunnel_credentials(keychain, connection_id);
  if (!back) return std::unexpected(std::move(back).error());
  if (!*back || (*back)->tunnel_id != tunnel_id ||
      std::string_view((*back)->runtime_key) != runtime_key) {
    return refuse(kTunnelKeychainText);
  }
  return read_tunnel_status(keychain, slot, connection_id);
}

std::expected<TunnelDeletion, Refusal> delete_tunnel_credentials(platform::Keychain* keychain,
                                                                 std::optional<TunnelProcess>& slot,
                                                                 const Uuid& connection_id,
                                                                 DryRun dry_run) {
  TunnelDeletion deletion{dry_run == DryRun::Yes, slot && slot->connection_id == connection_id,
                          connection_id};
  if (deletion.dry_run) return deletion;
  std::optional<Refusal> failure;
  if (deletion.running) {
    if (auto stopped = stop_chatgpt_connector(slot); !stopped) failure = std::move(stopped).error();
  }
  auto account = tunnel_keychain_account(keychain, connection_id);
  if (!account) {
    if (!failure) failure = std::move(account).error();
  } else if (!keychain->delete_item(kTunnelKeychainService, *account) && !failure) {
    failure = kTunnelKeychainText;
  }
  if (failure) return std::unexpected(std::move(*failure));
  return deletion;
}

std::string tunnel_deletion_json(const TunnelDeletion& deletion) {
  return compact_json(deletion, kTunnelDeletionRecord);
}

}  // namespace tamberlyn::chatgpt_tunnel
