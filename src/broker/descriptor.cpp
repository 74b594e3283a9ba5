#include "broker/descriptor.h"

#include "broker/record_json.h"
#include "common/json.h"
#include "common/json_members.h"
#include "common/result.h"

namespace tamberlyn::broker {

namespace {

using json::MemberSpec;
using json::RecordShape;
using json::UnknownKeys;

constexpr MemberSpec kMembers[] = {{"protocol", true, true},      {"endpoint", true, true},
                                   {"endpoint_kind", true, true}, {"session_token", true, true},
                                   {"expires_at_ms", true, true}, {"lock_epoch", true, true}};
constexpr RecordShape kShape{"struct RuntimeDescriptor", kMembers, UnknownKeys::Refuse};

ReadResult<RuntimeDescriptor> read_descriptor(const json::Value& value) {
  RuntimeDescriptor d;
  TMBL_TRY_VOID(json::read_record(
      value, kShape, [&](std::size_t index, const json::Value& v) -> ReadResult<void> {
        switch (index) {
          case 0:
            d.protocol = TMBL_TRY(json::read_u32(v));
            break;
          case 1:
            d.endpoint = TMBL_TRY(json::read_text(v));
            break;
          case 2:
            d.endpoint_kind = TMBL_TRY(json::read_text(v));
            break;
          case 3:
            TMBL_TRY_VOID(read_token_text(v, d.session_token));
            break;
          case 4:
            d.expires_at_ms = TMBL_TRY(json::read_u64(v));
            break;
          default:
            d.lock_epoch = TMBL_TRY(json::read_u64(v));
            break;
        }
        return {};
      }));
  return d;
}

}  // namespace

RuntimeDescriptor::~RuntimeDescriptor() {
  secure_wipe(session_token.data(), session_token.capacity() + 1);
}

void write_runtime_descriptor(json::Writer& out, const RuntimeDescriptor& d) {
  out.begin_object();
  json::write_json_u32_field(out, "protocol", d.protocol);
  json::write_json_string_field(out, "endpoint", d.endpoint);
  json::write_json_string_field(out, "endpoint_kind", d.endpoint_kind);
  json::write_json_string_field(out, "session_token",
                                 std::string_view(d.session_token.data(), d.session_token.size()));
  json::write_json_u64_field(out, "expires_at_ms", d.expires_at_ms);
  json::write_json_u64_field(out, "lock_epoch", d.lock_epoch);
  out.end_object();
}

ReadResult<RuntimeDescriptor> parse_runtime_descriptor(std::span<const std::uint8_t> bytes) {
  return parse_record(bytes, read_descriptor);
}

}  // namespace tamberlyn::broker
