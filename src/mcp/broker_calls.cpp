#include "mcp/broker_calls.h"

#include "ai/status.h"
#include "common/json.h"

namespace tamberlyn::mcp {

namespace {

std::string take(json::Writer& w) {
  const SecretString text = w.take();
  return std::string(text.data(), text.size());
}

class AbsentBroker final : public BrokerCalls {
 public:
  broker::ExecutionReceipt call(const broker::ExecutionCommand& /*command*/,
                                const std::optional<Uuid>& connection_id,
                                const std::optional<Uuid>& request_id) override {
    const Uuid id = request_id.value_or(Uuid::v4());
    if (!connection_id) return broker::make_execution_error_receipt(id, ai::BrokerStatusCode::Denied);
    // The runtime descriptor cannot be read: the receipt names no connection.
    return broker::make_execution_error_receipt(id, ai::BrokerStatusCode::Unavailable);
  }

  std::string connection_check(const std::optional<Uuid>& connection_id,
                               const std::optional<Uuid>& request_id,
                               bool request_approval) override {
    // An AgentReceipt: protocol, request_id, action, code, then reason, detail and connection
    // when present.
    json::Writer w;
    w.begin_object();
    w.key("protocol");
    w.u64(5);
    w.key("request_id");
    w.string(request_id.value_or(Uuid::v4()).to_string());
    w.key("action");
    w.string(request_approval ? "list" : "status");
    if (!connection_id) {
      w.key("code");
      w.string("DENIED");
      ai::write_json_denial_reason(w, ai::DenialReason::RegistrationNotFound);
      w.key("detail");
      w.string(broker::denial_detail(ai::DenialReason::RegistrationNotFound));
    } else {
      w.key("code");
      w.string("UNAVAILABLE");
      broker::write_connection_info(
          w, broker::ConnectionInfo{*connection_id, broker::ConnectionState::Unknown});
    }
    w.end_object();
    return take(w);
  }
};

}  // namespace

std::shared_ptr<BrokerCalls> absent_broker() { return std::make_shared<AbsentBroker>(); }

std::string format_receipt_text(const broker::ExecutionReceipt& receipt) {
  json::Writer w;
  w.buffer().reserve(128);
  broker::write_execution_receipt(w, receipt);
  return take(w);
}

broker::ExecutionReceipt refusal_receipt(const std::optional<Uuid>& request_id,
                                         const std::optional<std::string>& detail) {
  broker::ExecutionReceipt receipt = broker::make_execution_error_receipt(
      request_id.value_or(Uuid::v4()), ai::BrokerStatusCode::InvalidRequest);
  if (detail) receipt = broker::set_receipt_detail(std::move(receipt), *detail);
  return receipt;
}

}  // namespace tamberlyn::mcp
