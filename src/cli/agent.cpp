#include "cli/agent.h"

#include <unistd.h>

#include <cerrno>

#include "broker/client/client.h"
#include "cli/cli_entry.h"
#include "common/json.h"

namespace tamberlyn::cli {

namespace {

// Written when a receipt cannot be: the nil id, status, UNAVAILABLE.
constexpr std::string_view kFallbackReceipt =
    R"({"protocol":5,"request_id":"00000000-0000-0000-0000-000000000000","action":"status","code":"UNAVAILABLE"})";

class UnreachableAgentExchange final : public AgentExchange {
 public:
  std::optional<AgentReply> exchange(AgentAction, const Uuid&) override { return std::nullopt; }
};

class BrokerAgentExchange final : public AgentExchange {
 public:
  std::optional<AgentReply> exchange(AgentAction action, const Uuid& request_id) override {
    auto descriptor = broker::load_runtime_descriptor();
    if (!descriptor) return std::nullopt;
    std::optional<AgentReply> reply;
    {
      // The request's copy of the token is wiped when it goes out of scope, as is the
      // descriptor's.
      broker::BrokerRequest request;
      request.diagnostics = true;
      request.protocol = broker::kAgentProtocol;
      request.request_id = request_id;
      request.action = action;
      request.session_token = descriptor->session_token;
      request.lock_epoch = descriptor->lock_epoch;
      auto receipt = broker::exchange_agent_request(*descriptor, request);
      if (!receipt) return std::nullopt;
      json::Writer w;
      broker::write_agent_receipt(w, *receipt);
      const SecretString text = w.take();
      reply = AgentReply{receipt->code, std::string(text.data(), text.size())};
    }
    return reply;
  }
};

// The role's own receipt: protocol, request id, action and code, nothing else.
std::string own_receipt(const Uuid& request_id, AgentAction action, AgentStatusCode code) {
  json::Writer w;
  w.begin_object();
  w.key("protocol");
  w.u64(5);
  w.key("request_id");
  w.string(request_id.to_string());
  w.key("action");
  w.string(agent_action_name(action));
  w.key("code");
  w.string(agent_status_code_name(code));
  w.end_object();
  const SecretString text = w.take();
  return std::string(text.data(), text.size());
}

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nobody reads: nothing to do about it
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

int agent_exit_code(AgentStatusCode code) noexcept {
  switch (code) {
    case AgentStatusCode::Ok:
      return kExitOk;
    case AgentStatusCode::Locked:
    case AgentStatusCode::ApprovalRequired:
      return kExitTempFail;
    case AgentStatusCode::Unavailable:
    case AgentStatusCode::Expired:
      return kExitUnavailable;
    case AgentStatusCode::Denied:
    case AgentStatusCode::RateLimited:
      return kExitNoPerm;
    case AgentStatusCode::InvalidRequest:
      return kExitUsage;
  }
  return kExitUnavailable;
}

std::unique_ptr<AgentExchange> unreachable_agent_exchange() {
  return std::make_unique<UnreachableAgentExchange>();
}

std::unique_ptr<AgentExchange> broker_agent_exchange() {
  return std::make_unique<BrokerAgentExchange>();
}

int agent_command(std::span<const std::string> args, AgentExchange& exchange, int out_fd) {
  const Uuid request_id = Uuid::v4();
  std::string receipt;
  AgentStatusCode code;
  if (args.size() != 1 || (args[0] != "status" && args[0] != "list")) {
    code = AgentStatusCode::InvalidRequest;
    receipt = own_receipt(request_id, AgentAction::Status, code);
  } else {
    const AgentAction action = args[0] == "status" ? AgentAction::Status : AgentAction::List;
    if (std::optional<AgentReply> reply = exchange.exchange(action, request_id)) {
      code = reply->code;
      receipt = std::move(reply->receipt_json);
    } else {
      // Why the application could not be reached stays out of the receipt.
      code = AgentStatusCode::Unavailable;
      receipt = own_receipt(request_id, action, code);
    }
  }
  if (receipt.empty()) receipt = kFallbackReceipt;
  receipt += '\n';
  write_all(out_fd, receipt);
  return agent_exit_code(code);
}

}  // namespace tamberlyn::cli
