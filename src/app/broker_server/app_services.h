// The broker's part of the application's set-up: fills the broker services of AppServices
// (the runtime with its first session, the keeper, the server) with the real ones, sharing one
// BrokerRuntime between them. The program's entry installs them before setup_app.
#pragma once

#include <functional>
#include <memory>

#include "app/broker_server/server.h"
#include "app/core/app_handle.h"
#include "app/core/services.h"
#include "app/core/setup.h"

namespace tamberlyn::broker {

// Builds the server's request handler from the relay that set-up started.
using HandlerFactory = std::function<ExecutionHandler(std::shared_ptr<commands::RelayPort>)>;

// Sets services.create_broker_runtime, spawn_session_keeper and start_broker_server. The broker
// reads the clocks that `services` holds now; `app` is the handle setup_app will be given. With
// an empty factory the server answers every execution request UNAVAILABLE. A keeper that cannot
// be started makes the server's start fail with "session keeper spawn".
void install_broker_services(commands::AppServices& services, const commands::AppHandle& app,
                             HandlerFactory make_handler, ServerOptions options = {});

}  // namespace tamberlyn::broker
