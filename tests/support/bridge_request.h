// An execution request as a bridge sends it over the socket: the session token and lock epoch of
// the runtime descriptor, the connection's credential, diagnostics on.
#pragma once

#include <utility>

#include "broker/client/client.h"
#include "broker/request.h"
#include "common/bytes.h"
#include "common/uuid.h"

namespace tamberlyn::test {

inline broker::ExecutionRequest bridge_request(const broker::RuntimeDescriptor& descriptor,
                                               const Uuid& connection_id, const Key32& token,
                                               const Uuid& request_id,
                                               broker::ExecutionCommand command) {
  broker::ExecutionRequest r;
  r.diagnostics = true;
  r.request_id = request_id;
  r.connection_id = connection_id;
  r.session_token = descriptor.session_token;
  r.connection_token = token;
  r.lock_epoch = descriptor.lock_epoch;
  r.command = std::move(command);
  return r;
}

}  // namespace tamberlyn::test
