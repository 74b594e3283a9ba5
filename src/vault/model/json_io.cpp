#include "vault/model/json_io.h"

#include "common/json.h"
#include "vault/model/records.h"

namespace tamberlyn::vault {

void write_extra_fields(json::Writer& out, const ExtraFields& extra) {
  for (const auto& entry : extra.entries()) {
    out.key(entry.key);
    out.raw(entry.json);
  }
}

}  // namespace tamberlyn::vault
