#include "app/broker_server/app_services.h"

#include <atomic>
#include <utility>

#include "app/broker_server/keeper.h"
#include "app/broker_server/runtime.h"

namespace tamberlyn::broker {

namespace {

std::shared_ptr<BrokerRuntime> ours(const std::shared_ptr<commands::BrokerPort>& runtime) {
  return std::dynamic_pointer_cast<BrokerRuntime>(runtime);
}

}  // namespace

void install_broker_services(commands::AppServices& services, const commands::AppHandle& app,
                             HandlerFactory make_handler, ServerOptions options) {
  const BrokerClocks clocks{services.wall_clock, services.monotonic_clock};
  services.create_broker_runtime = [clocks](const std::filesystem::path& runtime_dir,
                                            std::uint64_t lock_epoch)
      -> std::expected<std::shared_ptr<commands::BrokerPort>, std::string> {
    auto runtime = create_broker_runtime(runtime_dir, lock_epoch, clocks);
    if (!runtime) return std::unexpected(std::move(runtime.error().message));
    return std::shared_ptr<commands::BrokerPort>(std::move(*runtime));
  };
  // The set-up's keeper hook has no error path: a keeper that could not start fails the
  // server's start instead, so the application does not run with a token nobody renews.
  auto keeper_failed = std::make_shared<std::atomic<bool>>(false);
  services.spawn_session_keeper = [keeper_failed](std::shared_ptr<commands::BrokerPort> runtime)
      -> std::unique_ptr<commands::ManagedHandle> {
    auto own = ours(runtime);
    if (!own) return nullptr;
    auto keeper = spawn_session_keeper(std::move(own));
    if (!keeper) {
      keeper_failed->store(true);
      return nullptr;
    }
    return std::make_unique<commands::ManagedValue<SessionKeeper>>(std::move(*keeper));
  };
  services.start_broker_server =
      [weak = app.weak(), make_handler = std::move(make_handler), options, keeper_failed](
          std::shared_ptr<commands::BrokerPort> runtime, std::shared_ptr<commands::RelayPort> relay)
      -> std::expected<std::unique_ptr<commands::ManagedHandle>, std::string> {
    if (keeper_failed->load()) return std::unexpected(std::string(kKeeperSpawnText));
    auto own = ours(runtime);
    if (!own) return std::unexpected(std::string("broker runtime"));
    ExecutionHandler handler = make_handler ? make_handler(std::move(relay)) : ExecutionHandler();
    auto server = start_broker_server(std::move(own), weak, std::move(handler), options);
    if (!server) return std::unexpected(std::move(server.error().message));
    return std::make_unique<commands::ManagedValue<BrokerServer>>(std::move(*server));
  };
}

}  // namespace tamberlyn::broker
