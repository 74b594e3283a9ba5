#include "ai/tables/dispatch_claim.h"

namespace tamberlyn::relay {

void drop_dispatch_claim(DispatchClaim& claim) noexcept {
  claim.value.clear();
  claim.scope = vault::OperationScope{};
  claim.operation = ai::OperationWireInput{};
}

}  // namespace tamberlyn::relay
