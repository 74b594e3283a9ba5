#include "mcp/broker_calls.h"

#include <mutex>
#include <utility>

#include "ai/connection_keychain.h"
#include "ai/status.h"
#include "common/crypto.h"
#include "common/json.h"
#include "mcp/json_access.h"

namespace tamberlyn::mcp {

namespace {

using broker::AgentAction;
using broker::AgentReceipt;
using broker::AgentStatusCode;
using broker::ConnectionInfo;
using broker::ConnectionState;
using broker::ExecutionReceipt;
using Code = ai::BrokerStatusCode;

using json_access::take;

ConnectionInfo unknown_connection(const Uuid& connection_id) {
  return ConnectionInfo{connection_id, ConnectionState::Unknown};
}

// Protocol 6, the id, the code and nothing else (not even DENIED's reason).
ExecutionReceipt bare_receipt(const Uuid& request_id, Code code) {
  ExecutionReceipt receipt;
  receipt.request_id = request_id;
  receipt.code = code;
  return receipt;
}

ExecutionReceipt unavailable_for(const Uuid& request_id, const Uuid& connection_id) {
  ExecutionReceipt receipt = bare_receipt(request_id, Code::Unavailable);
  receipt.connection = unknown_connection(connection_id);
  return receipt;
}

// The credential could not be had: DENIED when it is missing (the connection must be made
// again), UNAVAILABLE when the keychain did not answer or is locked (nothing is wrong with the
// connection).
ExecutionReceipt credential_refusal(const Uuid& request_id, const Uuid& connection_id,
                                    CredentialError error) {
  ExecutionReceipt receipt;
  switch (error) {
    case CredentialError::KeychainUnavailable:
      receipt = broker::set_receipt_reason(bare_receipt(request_id, Code::Unavailable),
                                           ai::DenialReason::KeychainUnavailable);
      break;
    case CredentialError::KeychainLocked:
      receipt = broker::set_receipt_reason(bare_receipt(request_id, Code::Unavailable),
                                           ai::DenialReason::KeychainLocked);
      break;
    case CredentialError::Missing:
      receipt = broker::set_receipt_reason(
          broker::make_execution_error_receipt(request_id, Code::Denied),
          ai::DenialReason::CredentialUnavailable);
      break;
  }
  receipt.connection = unknown_connection(connection_id);
  return receipt;
}

// The application's word that the credential presented is not (or no longer) the connection's.
bool refuses_credential(const ExecutionReceipt& receipt) {
  return receipt.code == Code::Denied && (receipt.reason == ai::DenialReason::CredentialMismatch ||
                                          receipt.reason == ai::DenialReason::RegistrationNotFound);
}

// The connection's credential as read once for the process; Key32 wipes every copy.
class CredentialCache {
 public:
  std::expected<Key32, CredentialError> get(platform::Keychain* keychain, const Uuid& id) {
    std::lock_guard lock(mutex_);
    if (kept_ && kept_->first == id) return kept_->second;
    if (keychain == nullptr) return std::unexpected(CredentialError::Missing);
    // Read under the lock: calls that start together wait for the one read.
    auto read = load_connection_key(*keychain, id);
    if (read) kept_.emplace(id, *read);
    return read;
  }

  // After the application refused `used`: the credential read again when it differs from it
  // (another call may have read it already); none when it is the same or gone, which then is
  // forgotten, so the next call reads it again.
  std::optional<Key32> renew(platform::Keychain* keychain, const Uuid& id, const Key32& used) {
    std::lock_guard lock(mutex_);
    if (kept_ && kept_->first == id &&
        !crypto::constant_time_equal(kept_->second.span(), used.span())) {
      return kept_->second;
    }
    if (keychain == nullptr) return std::nullopt;
    auto read = load_connection_key(*keychain, id);
    if (!read) {
      if (read.error() == CredentialError::Missing) kept_.reset();
      return std::nullopt;
    }
    kept_.emplace(id, *read);
    if (crypto::constant_time_equal(read->span(), used.span())) return std::nullopt;
    return *read;
  }

 private:
  std::mutex mutex_;
  std::optional<std::pair<Uuid, Key32>> kept_;
};

AgentReceipt agent_unavailable(const Uuid& request_id, AgentAction action,
                               const Uuid& connection_id) {
  AgentReceipt receipt =
      broker::make_agent_error_receipt(request_id, action, AgentStatusCode::Unavailable);
  receipt.connection = unknown_connection(connection_id);
  return receipt;
}

bool wants_fresh_clock(broker::CommandKind kind) {
  return kind == broker::CommandKind::Run || kind == broker::CommandKind::Send ||
         kind == broker::CommandKind::Execute;
}

class ClientBroker final : public BrokerCalls {
 public:
  explicit ClientBroker(BrokerClientOptions options) : options_(std::move(options)) {}

  ExecutionReceipt call(const broker::ExecutionCommand& command,
                        const std::optional<Uuid>& connection_id,
                        const std::optional<Uuid>& request_id) override {
    const Uuid fallback = request_id.value_or(Uuid::v4());
    if (!connection_id) return broker::make_execution_error_receipt(fallback, Code::Denied);
    if (request_id || !wants_fresh_clock(command.kind())) {
      return send_execution_command(*connection_id, fallback, command);
    }
    // A run, send or execute id is time-ordered by the application's clock, which is also the
    // one that judges its freshness: ask for it first.
    ExecutionReceipt clock = send_execution_command(
        *connection_id, fallback, broker::ExecutionCommand{broker::OperationsCommand{}});
    if (clock.code != Code::Ok) return clock;
    if (!clock.server_time_ms) return bare_receipt(fallback, Code::Unavailable);
    return send_execution_command(*connection_id, Uuid::v7(*clock.server_time_ms), command);
  }

  std::string connection_check(const std::optional<Uuid>& connection_id,
                               const std::optional<Uuid>& request_id,
                               bool request_approval) override {
    const Uuid id = request_id.value_or(Uuid::v4());
    const AgentAction action = request_approval ? AgentAction::List : AgentAction::Status;
    AgentReceipt receipt;
    try {
      receipt = run_connection_check(connection_id, id, action, request_approval);
    } catch (const std::exception&) {
      receipt = broker::make_agent_error_receipt(id, action, AgentStatusCode::Unavailable);
    }
    return format_agent_receipt_text(receipt);
  }

 private:
  std::expected<broker::RuntimeDescriptor, broker::IoError> descriptor() const {
    if (options_.load_descriptor) return options_.load_descriptor();
    return broker::load_runtime_descriptor();
  }

  std::expected<Key32, CredentialError> key(const Uuid& connection_id) const {
    return credentials_.get(options_.keychain.get(), connection_id);
  }

  // One exchange under the kept credential. When the application refuses the credential, it is
  // read again once, and the exchange made again with it when it changed (`connection_key`
  // then holds the new one).
  std::expected<ExecutionReceipt, broker::IoError> exchange(
      Key32& connection_key, const broker::RuntimeDescriptor& descriptor, const Uuid& connection_id,
      const Uuid& request_id, const broker::ExecutionCommand& command) const {
    auto reply = exchange_once(connection_key, descriptor, connection_id, request_id, command);
    if (!reply || !refuses_credential(*reply)) return reply;
    std::optional<Key32> renewed =
        credentials_.renew(options_.keychain.get(), connection_id, connection_key);
    if (!renewed) return reply;
    connection_key = *renewed;
    return exchange_once(connection_key, descriptor, connection_id, request_id, command);
  }

  std::expected<ExecutionReceipt, broker::IoError> exchange_once(
      const Key32& connection_key, const broker::RuntimeDescriptor& descriptor,
      const Uuid& connection_id, const Uuid& request_id,
      const broker::ExecutionCommand& command) const {
    broker::ExecutionRequest request;  // wipes both tokens when released
    request.diagnostics = true;
    request.request_id = request_id;
    request.connection_id = connection_id;
    request.session_token = descriptor.session_token;
    request.connection_token = connection_key;
    request.lock_epoch = descriptor.lock_epoch;
    request.command = command;
    return broker::exchange_execution_request(descriptor, request, options_.limits);
  }

  ExecutionReceipt send_execution_command(const Uuid& connection_id, const Uuid& request_id,
                                          const broker::ExecutionCommand& command) const {
    std::expected<Key32, CredentialError> connection_key = key(connection_id);
    if (!connection_key) {
      return credential_refusal(request_id, connection_id, connection_key.error());
    }
    auto loaded = descriptor();
    if (!loaded) return bare_receipt(request_id, Code::Unavailable);
    auto reply = exchange(*connection_key, *loaded, connection_id, request_id, command);
    // The failure's own text says nothing the assistant could act on.
    if (!reply) return unavailable_for(request_id, connection_id);
    if (!reply->connection) reply->connection = unknown_connection(connection_id);
    return std::move(*reply);
  }

  AgentReceipt run_connection_check(const std::optional<Uuid>& connection_id,
                                    const Uuid& request_id, AgentAction action,
                                    bool request_approval) const {
    if (!connection_id) {
      return convert_to_agent_receipt(
          action, broker::set_receipt_reason(
                      broker::make_execution_error_receipt(request_id, Code::Denied),
                      ai::DenialReason::RegistrationNotFound));
    }
    std::expected<Key32, CredentialError> connection_key = key(*connection_id);
    if (!connection_key) {
      return convert_to_agent_receipt(
          action, credential_refusal(request_id, *connection_id, connection_key.error()));
    }
    auto loaded = descriptor();
    if (!loaded) return agent_unavailable(request_id, action, *connection_id);

    // One connection check: the converted reply, with an unknown connection when it named none;
    // none when the exchange failed.
    auto check = [&](bool approval) -> std::optional<AgentReceipt> {
      auto reply = exchange(*connection_key, *loaded, *connection_id, request_id,
                            broker::ExecutionCommand{broker::ConnectionStatusCommand{approval}});
      if (!reply) return std::nullopt;
      AgentReceipt converted = convert_to_agent_receipt(action, *reply);
      if (!converted.connection) converted.connection = unknown_connection(*connection_id);
      return converted;
    };

    std::optional<AgentReceipt> first = check(request_approval);
    if (!first) return agent_unavailable(request_id, action, *connection_id);
    if (first->code != AgentStatusCode::Ok || !request_approval) return std::move(*first);

    // The labels carry no credential of their own: they are released only when the connection
    // passes a check before and after the listing.
    broker::BrokerRequest list_request;
    list_request.diagnostics = true;
    list_request.request_id = request_id;
    list_request.action = AgentAction::List;
    list_request.session_token = loaded->session_token;
    list_request.lock_epoch = loaded->lock_epoch;
    auto listed = broker::exchange_agent_request(*loaded, list_request, options_.list_timeout);
    AgentReceipt list = listed ? std::move(*listed)
                               : agent_unavailable(request_id, AgentAction::List, *connection_id);

    std::optional<AgentReceipt> second = check(false);
    if (!second) return agent_unavailable(request_id, AgentAction::List, *connection_id);
    if (second->code != AgentStatusCode::Ok) return std::move(*second);
    list.connection = ConnectionInfo{*connection_id, ConnectionState::Approved};
    return list;
  }

  BrokerClientOptions options_;
  mutable CredentialCache credentials_;
};

class AbsentBroker final : public BrokerCalls {
 public:
  ExecutionReceipt call(const broker::ExecutionCommand& /*command*/,
                        const std::optional<Uuid>& connection_id,
                        const std::optional<Uuid>& request_id) override {
    const Uuid id = request_id.value_or(Uuid::v4());
    if (!connection_id) return broker::make_execution_error_receipt(id, Code::Denied);
    // The runtime descriptor cannot be read: the receipt names no connection.
    return broker::make_execution_error_receipt(id, Code::Unavailable);
  }

  std::string connection_check(const std::optional<Uuid>& connection_id,
                               const std::optional<Uuid>& request_id,
                               bool request_approval) override {
    const Uuid id = request_id.value_or(Uuid::v4());
    const AgentAction action = request_approval ? AgentAction::List : AgentAction::Status;
    if (!connection_id) {
      return format_agent_receipt_text(convert_to_agent_receipt(
          action, broker::set_receipt_reason(broker::make_execution_error_receipt(id, Code::Denied),
                                             ai::DenialReason::RegistrationNotFound)));
    }
    return format_agent_receipt_text(agent_unavailable(id, action, *connection_id));
  }
};

AgentStatusCode agent_code(Code code) {
  switch (code) {
    case Code::Ok: return AgentStatusCode::Ok;
    case Code::Locked: return AgentStatusCode::Locked;
    case Code::Unavailable: return AgentStatusCode::Unavailable;
    case Code::Expired: return AgentStatusCode::Expired;
    case Code::Denied: return AgentStatusCode::Denied;
    case Code::RateLimited: return AgentStatusCode::RateLimited;
    case Code::ApprovalRequired: return AgentStatusCode::ApprovalRequired;
    case Code::Accepted:
    case Code::InvalidRequest: break;
  }
  return AgentStatusCode::InvalidRequest;
}

}  // namespace

std::shared_ptr<BrokerCalls> client_broker(BrokerClientOptions options) {
  return std::make_shared<ClientBroker>(std::move(options));
}

std::shared_ptr<BrokerCalls> absent_broker() { return std::make_shared<AbsentBroker>(); }

std::expected<Key32, CredentialError> load_connection_key(platform::Keychain& keychain,
                                                          const Uuid& connection_id) {
  const ai::KeychainEntry entry = ai::ai_connection_keychain_entry(connection_id);
  auto read = keychain.read_item(entry.service, entry.account);
  if (!read) {
    if (read.error().kind != platform::KeychainErrorKind::Unavailable) {
      return std::unexpected(CredentialError::Missing);
    }
    return std::unexpected(read.error().locked ? CredentialError::KeychainLocked
                                               : CredentialError::KeychainUnavailable);
  }
  if (!*read) return std::unexpected(CredentialError::Missing);
  SecretBytes secret = std::move(**read);
  // SecretBytes wipes itself.
  if (secret.size() != Key32::size()) return std::unexpected(CredentialError::Missing);
  return Key32(std::span<const std::uint8_t, 32>(secret.data(), 32));
}

AgentReceipt convert_to_agent_receipt(AgentAction action, const ExecutionReceipt& receipt) {
  AgentReceipt converted =
      broker::make_agent_error_receipt(receipt.request_id, action, agent_code(receipt.code));
  converted.reason = receipt.reason;
  if (receipt.detail) converted.detail = receipt.detail;
  converted.connection = receipt.connection;
  return converted;
}

std::string format_receipt_text(const ExecutionReceipt& receipt) {
  try {
    json::Writer w;
    w.buffer().reserve(128);
    broker::write_execution_receipt(w, receipt);
    return take(w);
  } catch (const std::exception&) {
    return R"({"code":"UNAVAILABLE"})";
  }
}

std::string format_agent_receipt_text(const AgentReceipt& receipt) {
  try {
    json::Writer w;
    w.buffer().reserve(128);
    broker::write_agent_receipt(w, receipt);
    return take(w);
  } catch (const std::exception&) {
    return R"({"code":"UNAVAILABLE"})";
  }
}

ExecutionReceipt refusal_receipt(const std::optional<Uuid>& request_id,
                                 const std::optional<std::string>& detail) {
  ExecutionReceipt receipt = broker::make_execution_error_receipt(
      request_id.value_or(Uuid::v4()), Code::InvalidRequest);
  if (detail) receipt = broker::set_receipt_detail(std::move(receipt), *detail);
  return receipt;
}

}  // namespace tamberlyn::mcp
