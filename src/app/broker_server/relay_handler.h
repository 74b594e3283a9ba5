// The broker's request handler made from the relay that set-up started: the relay's dispatcher
// over its execution context, for install_broker_services.
#pragma once

#include "app/broker_server/app_services.h"
#include "relay/execution/dispatcher.h"

namespace tamberlyn::broker {

// A factory whose handler dispatches every execution request to the relay. A relay without an
// execution context (none was built) gives the empty handler: every request UNAVAILABLE.
[[nodiscard]] HandlerFactory relay_handler_factory(
    relay::execution::DispatcherOptions options = {});

}  // namespace tamberlyn::broker
