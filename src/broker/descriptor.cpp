#include "broker/descriptor.h"

#include "broker/record_json.h"
#include "common/json.h"
#include "common/json_members.h"
#include "common/record_codec.h"
#include "common/result.h"

namespace tamberlyn::broker {

namespace {

constexpr json::Member<RuntimeDescriptor> kMembers[] = {
    json::field<&RuntimeDescriptor::protocol>("protocol", json::u32),
    json::field<&RuntimeDescriptor::endpoint>("endpoint", json::text),
    json::field<&RuntimeDescriptor::endpoint_kind>("endpoint_kind", json::text),
    json::field<&RuntimeDescriptor::session_token>("session_token", json::secret_text),
    json::field<&RuntimeDescriptor::expires_at_ms>("expires_at_ms", json::u64),
    json::field<&RuntimeDescriptor::lock_epoch>("lock_epoch", json::u64)};
constexpr json::Record<RuntimeDescriptor> kRecord{"struct RuntimeDescriptor", kMembers};

ReadResult<RuntimeDescriptor> read_descriptor(const json::Value& value) {
  return json::read_declared(value, kRecord);
}

}  // namespace

RuntimeDescriptor::~RuntimeDescriptor() {
  secure_wipe(session_token.data(), session_token.capacity() + 1);
}

void write_runtime_descriptor(json::Writer& out, const RuntimeDescriptor& d) {
  json::write_record(out, d, kRecord);
}

ReadResult<RuntimeDescriptor> parse_runtime_descriptor(std::span<const std::uint8_t> bytes) {
  return parse_record(bytes, read_descriptor);
}

}  // namespace tamberlyn::broker
