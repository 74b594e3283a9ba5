#include "common/record_codec.h"

#include "common/json.h"

namespace tamberlyn::json::codec {

void write_text(Writer& out, std::string_view value) { out.string(value); }
void write_u64(Writer& out, std::uint64_t value) { out.u64(value); }
void write_i64(Writer& out, std::int64_t value) { out.i64(value); }
void write_bool(Writer& out, bool value) { out.boolean(value); }
void write_null(Writer& out) { out.null(); }
void write_raw(Writer& out, std::string_view json) { out.raw(json); }
void write_bytes(Writer& out, std::span<const std::uint8_t> bytes) { out.byte_array(bytes); }
void begin_array(Writer& out) { out.begin_array(); }
void end_array(Writer& out) { out.end_array(); }
void write_key(Writer& out, std::string_view name) { out.key(name); }
void begin_object(Writer& out) { out.begin_object(); }
void end_object(Writer& out) { out.end_object(); }

bool is_null(const Value& value) noexcept { return value.is_null(); }

ReadResult<void> read_secret_text(const Value& value, SecretString& out) {
  // Straight from the parsed value: no other copy of the text is made on the way.
  if (!value.is_string()) return std::unexpected(invalid_type_error(value, "a string"));
  const auto& s = value.get_ref<const Value::string_t&>();
  out.assign(s.data(), s.size());
  return {};
}

ReadResult<void> read_secret_bytes(const Value& value, SecretBytes& out) {
  if (!value.is_string()) return std::unexpected(invalid_type_error(value, "a string"));
  const auto& s = value.get_ref<const Value::string_t&>();
  out = SecretBytes(as_bytes(std::string_view(s.data(), s.size())));
  return {};
}

ReadResult<void> read_raw_json(const Value& value, std::string& out) {
  const SecretString text = write_compact(value);
  out.assign(text.data(), text.size());
  return {};
}

}  // namespace tamberlyn::json::codec
