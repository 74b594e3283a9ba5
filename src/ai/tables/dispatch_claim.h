// The one-time copy of a granted value that the vault hands to the relay task about to carry
// out an accepted operation, with the scope and the operation that were checked.
//
// Owned by the task that received it; move-only. The value is wiped when the claim is dropped
// or destroyed.
#pragma once

#include "ai/operation.h"
#include "common/bytes.h"
#include "vault/model/scopes.h"

namespace tamberlyn::relay {

struct DispatchClaim {
  SecretBytes value;                 // copy of the granted text field's value
  vault::OperationScope scope;       // copy of the grant's scope
  ai::OperationWireInput operation;  // copy of the operation that was checked
};

// Overwrites the value with zeroes, then releases everything the claim holds.
void drop_dispatch_claim(DispatchClaim& claim) noexcept;

}  // namespace tamberlyn::relay
