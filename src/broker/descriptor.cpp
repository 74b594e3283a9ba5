#include "broker/descriptor.h"

#include "broker/record_json.h"
#include "common/json.h"
#include "common/result.h"
#include "vault/model/json_io.h"

namespace tamberlyn::broker {

namespace {

using vault::MemberSpec;
using vault::RecordShape;
using vault::UnknownKeys;

constexpr MemberSpec kMembers[] = {{"protocol", true, true},      {"endpoint", true, true},
                                   {"endpoint_kind", true, true}, {"session_token", true, true},
                                   {"expires_at_ms", true, true}, {"lock_epoch", true, true}};
constexpr RecordShape kShape{"struct RuntimeDescriptor", kMembers, UnknownKeys::Refuse};

ReadResult<RuntimeDescriptor> read_descriptor(const json::Value& value) {
  RuntimeDescriptor d;
  TMBL_TRY_VOID(vault::read_record(
      value, kShape, [&](std::size_t index, const json::Value& v) -> ReadResult<void> {
        switch (index) {
          case 0:
            d.protocol = TMBL_TRY(vault::read_u32(v));
            break;
          case 1:
            d.endpoint = TMBL_TRY(vault::read_text(v));
            break;
          case 2:
            d.endpoint_kind = TMBL_TRY(vault::read_text(v));
            break;
          case 3:
            TMBL_TRY_VOID(read_token_text(v, d.session_token));
            break;
          case 4:
            d.expires_at_ms = TMBL_TRY(vault::read_u64(v));
            break;
          default:
            d.lock_epoch = TMBL_TRY(vault::read_u64(v));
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
  vault::write_json_u32_field(out, "protocol", d.protocol);
  vault::write_json_string_field(out, "endpoint", d.endpoint);
  vault::write_json_string_field(out, "endpoint_kind", d.endpoint_kind);
  vault::write_json_string_field(out, "session_token",
                                 std::string_view(d.session_token.data(), d.session_token.size()));
  vault::write_json_u64_field(out, "expires_at_ms", d.expires_at_ms);
  vault::write_json_u64_field(out, "lock_epoch", d.lock_epoch);
  out.end_object();
}

ReadResult<RuntimeDescriptor> parse_runtime_descriptor(std::span<const std::uint8_t> bytes) {
  return parse_record(bytes, read_descriptor);
}

}  // namespace tamberlyn::broker
