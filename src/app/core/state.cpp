#include "app/core/state.h"

namespace tamberlyn::commands {

bool AppState::set_relay(std::shared_ptr<RelayPort> context) {
  std::shared_ptr<RelayPort> expected;
  return relay.compare_exchange_strong(expected, std::move(context), std::memory_order_acq_rel);
}

}  // namespace tamberlyn::commands
