#include "broker/views.h"

#include "common/json.h"
#include "vault/model/json_io.h"

namespace tamberlyn::broker {

void write_operation_view(json::Writer& out, const AiOperationView& view) {
  out.begin_object();
  vault::write_json_uuid_field(out, "grant_id", view.grant_id);
  vault::write_json_uuid_field(out, "field_id", view.field_id);
  vault::write_json_string_field(out, "name", view.name);
  vault::write_json_string_field(out, "description", view.description);
  vault::write_json_string_field(out, "record", view.record);
  vault::write_operation_scope_field(out, view.scope);
  out.end_object();
}

}  // namespace tamberlyn::broker
