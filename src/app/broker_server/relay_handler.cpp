#include "app/broker_server/relay_handler.h"

#include <utility>

namespace tamberlyn::broker {

HandlerFactory relay_handler_factory(relay::execution::DispatcherOptions options) {
  return [options =
              std::move(options)](std::shared_ptr<commands::RelayPort> relay) -> ExecutionHandler {
    if (!relay) return {};
    return relay::execution::make_relay_execution_handler(relay->execution(), options);
  };
}

}  // namespace tamberlyn::broker
