#include "vault/manager/status.h"

#include <chrono>

#include "common/json.h"
#include "vault/manager/auto_lock.h"
#include "vault/manager/manager.h"
#include "vault/manager/unlock_throttle.h"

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
  w.key("initialized");
  w.boolean(status.initialized);
  w.key("locked");
  w.boolean(status.locked);
  w.key("vault_id");
  if (status.vault_id) {
    w.string(status.vault_id->to_string());
  } else {
    w.null();
  }
  w.key("auto_lock_seconds");
  w.u64(status.auto_lock_seconds);
  w.key("all_items_sort");
  w.string(status.all_items_sort);
  w.key("ai_auto_approve");
  w.boolean(status.ai_auto_approve);
  w.key("new_fields_ai_enabled");
  w.boolean(status.new_fields_ai_enabled);
  w.key("ui_language");
  w.string(status.ui_language);
  w.key("lock_epoch");
  w.u64(status.lock_epoch);
  w.key("created_at_ms");
  w.u64(status.created_at_ms);
  w.key("display_name");
  if (status.display_name) {
    w.string(*status.display_name);
  } else {
    w.null();
  }
  w.key("unlock_retry_after_seconds");
  w.u64(status.unlock_retry_after_seconds);
  w.end_object();
  return w.take();
}

}  // namespace tamberlyn::vault
