#include "ai/connection_request.h"

#include "ai/operation_json.h"
#include "common/json.h"
#include "common/record_codec.h"

namespace tamberlyn::ai {

namespace {

// Only written, for the page.
constexpr json::Member<ConnectionRequest> kConnectionRequestMembers[] = {
    json::field<&ConnectionRequest::registration_id>("registration_id", json::uuid),
    json::field<&ConnectionRequest::request_id>("request_id", json::uuid),
    json::field<&ConnectionRequest::last_request_ms>("last_request_ms", json::u64),
    json::field<&ConnectionRequest::code>("code", json::words<kBrokerStatusCodeWords>),
    json::field<&ConnectionRequest::reason>("reason",
                                            json::nullable(json::words<kDenialReasonWords>))};
constexpr json::Record<ConnectionRequest> kConnectionRequestRecord{"struct ConnectionRequest",
                                                                   kConnectionRequestMembers};

}  // namespace

void write_connection_request_json(json::Writer& out, const ConnectionRequest& entry) {
  json::write_record(out, entry, kConnectionRequestRecord);
}

}  // namespace tamberlyn::ai
