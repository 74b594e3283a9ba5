// The declarations of the operation input's JSON form (ai/operation.h): the send request and
// the two alternatives of the input, tagged `operation` ("run" or "send", or its index), and
// the codecs of the words the ai records share (status words, the carrier). The canonical writers
// come from them, and so do the broker's readers of the same records.
//
// Only the forward declaration of the generic JSON value is pulled in. Pure data.
#pragma once

#include "ai/operation.h"
#include "ai/status.h"
#include "common/record_codec.h"

namespace tamberlyn::ai {

extern const json::Record<SendRequest> kSendRequestRecord;
extern const json::Record<RunInput> kRunInputRecord;
extern const json::Record<SendInput> kSendInputRecord;
extern const json::VariantTag kOperationInputTag;

// The broker's status words, as the records that carry them read and write them.
extern const json::EnumWords kBrokerStatusCodeWords;  // "enum BrokerStatusCode"
extern const json::EnumWords kDenialReasonWords;      // "enum DenialReason"
extern const json::EnumWords kApprovalStatusWords;    // "enum ApprovalStatus"

// A carrier as its name ("env", "file", "proxy", "agent"), read as the scope readers read it.
void write_carrier_name(json::Writer& out, vault::Carrier carrier);
[[nodiscard]] json::ReadResult<vault::Carrier> read_carrier_name(const json::Value& value);
inline constexpr auto kCarrierName = json::custom<write_carrier_name, read_carrier_name>;

}  // namespace tamberlyn::ai
