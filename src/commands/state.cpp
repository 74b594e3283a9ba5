#include "commands/state.h"

namespace tamberlyn::commands {

bool AppState::set_relay(std::shared_ptr<RelayContext> context) {
  std::shared_ptr<RelayContext> expected;
  return relay.compare_exchange_strong(expected, std::move(context), std::memory_order_acq_rel);
}

}  // namespace tamberlyn::commands
