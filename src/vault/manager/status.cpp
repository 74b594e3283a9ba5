#include "vault/manager/status.h"

#include <chrono>

#include "common/json.h"
#include "vault/manager/auto_lock.h"
#include "vault/manager/manager.h"
#include "vault/manager/unlock_throttle.h"
#include "vault/model/json_io.h"

namespace tamberlyn::vault {

VaultStatus build_vault_status(VaultManager& manager) {
  (void)enforce_idle_auto_lock(manager, manager.monotonic_clock->now());

  VaultStatus status;
  status.initialized = manager.envelope.has_value();
  status.locked = !manager.session.has_value();
  if (manager.envelope) status.vault_id = manager.envelope->vault_id;
  status.auto_lock_seconds = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(manager.auto_lock_after).count());
  if (manager.session) {
    const VaultDocument& document = manager.session->document;
    status.all_items_sort = document.settings.all_items_sort;
    status.ai_auto_approve = document.settings.ai_auto_approve;
    status.new_fields_ai_enabled = document.settings.new_fields_ai_enabled;
    status.ui_language = document.settings.ui_language;
    status.created_at_ms = document.created_at_ms;
    status.display_name = document.display_name;
  }
  status.lock_epoch = manager.lock_epoch;
  status.unlock_retry_after_seconds =
      seconds_until_deadline(manager.unlock_throttle, manager.monotonic_clock->now());
  return status;
}

SecretString serialize_vault_status(const VaultStatus& status) {
  json::Writer w;
  w.begin_object();
  write_json_bool_field(w, "initialized", status.initialized);
  write_json_bool_field(w, "locked", status.locked);
  write_json_optional_uuid_field(w, "vault_id", status.vault_id);
  write_json_u64_field(w, "auto_lock_seconds", status.auto_lock_seconds);
  write_json_string_field(w, "all_items_sort", status.all_items_sort);
  write_json_bool_field(w, "ai_auto_approve", status.ai_auto_approve);
  write_json_bool_field(w, "new_fields_ai_enabled", status.new_fields_ai_enabled);
  write_json_string_field(w, "ui_language", status.ui_language);
  write_json_u64_field(w, "lock_epoch", status.lock_epoch);
  write_json_u64_field(w, "created_at_ms", status.created_at_ms);
  write_json_optional_string_field(w, "display_name", status.display_name);
  write_json_u64_field(w, "unlock_retry_after_seconds", status.unlock_retry_after_seconds);
  w.end_object();
  return w.take();
}

}  // namespace tamberlyn::vault
