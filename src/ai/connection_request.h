// The most recent bridge request of one AI connection and how it was answered, as the window
// lists them beside the connections.
//
// Plain value and a pure writer; thread-safe.
#pragma once

#include <cstdint>
#include <optional>

#include "ai/status.h"
#include "common/uuid.h"

namespace tamberlyn::json {
class Writer;
}  // namespace tamberlyn::json

namespace tamberlyn::ai {

struct ConnectionRequest {
  Uuid registration_id;  // the connection id the bridge presented
  Uuid request_id;
  std::uint64_t last_request_ms = 0;  // when the answer was recorded
  std::uint64_t lock_epoch = 0;       // never shown
  BrokerStatusCode code = BrokerStatusCode::Ok;
  std::optional<DenialReason> reason;

  bool operator==(const ConnectionRequest&) const = default;
};

// registration_id, request_id, last_request_ms, code, reason (or null): in this order.
void write_connection_request_json(json::Writer& out, const ConnectionRequest& entry);

}  // namespace tamberlyn::ai
