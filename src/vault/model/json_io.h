// The vault body's own piece of its JSON form: the writer of a record's kept unknown members.
// The member readers and writers every record uses live in common/json_members.h; the vault's
// model names them here too, so that its readers and writers use them unqualified.
#pragma once

#include "common/json_members.h"

namespace tamberlyn::vault {

using json::array_length_expectation;
using json::array_size_hint;
using json::describe_found;
using json::duplicate_field_error;
using json::FunctionRef;
using json::invalid_length_error;
using json::invalid_type_error;
using json::invalid_type_found_error;
using json::invalid_value_error;
using json::kPairExpectation;
using json::MemberSpec;
using json::missing_field_error;
using json::read_bool;
using json::read_byte_content;
using json::read_digest32;
using json::read_key32;
using json::read_list;
using json::read_optional_digest32;
using json::read_optional_text;
using json::read_optional_u64;
using json::read_optional_uuid;
using json::read_record;
using json::read_string_list;
using json::read_text;
using json::read_u32;
using json::read_u64;
using json::read_unit_enum;
using json::read_uuid;
using json::read_variant_tag;
using json::read_vector;
using json::ReadError;
using json::ReadResult;
using json::RecordShape;
using json::TagForm;
using json::unknown_field_error;
using json::unknown_variant_error;
using json::UnknownKeys;
using json::write_json_bool_field;
using json::write_json_bytes_field;
using json::write_json_digest;
using json::write_json_digest_field;
using json::write_json_optional_digest_field;
using json::write_json_optional_string_field;
using json::write_json_optional_u64_field;
using json::write_json_optional_uuid_field;
using json::write_json_string_field;
using json::write_json_string_list_field;
using json::write_json_u32_field;
using json::write_json_u64_field;
using json::write_json_uuid;
using json::write_json_uuid_field;
using json::write_json_value;

class ExtraFields;

// One member per kept entry, in ascending byte order of the keys.
void write_extra_fields(json::Writer& out, const ExtraFields& extra);

}  // namespace tamberlyn::vault
