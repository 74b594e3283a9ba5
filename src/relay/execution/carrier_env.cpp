// The environment carrier: the value itself in the item's variable.
#include "relay/execution/carrier_acts.h"

namespace tamberlyn::relay::execution {

CarrierStep carry_env(CarrierWork& work, const vault::CarriedItem& item, const SecretBytes& value) {
  add_variable(work.carriers, item.env_name, value.clone());
  return {};
}

}  // namespace tamberlyn::relay::execution
