#include "app/core/listing.h"

#include <utility>

#include "app/core/args.h"
#include "app/core/frame.h"
#include "app/core/state.h"
#include "common/result.h"
#include "records/inputs.h"
#include "records/rules.h"
#include "records/standalone.h"
#include "vault/manager/audit_queue.h"
#include "vault/manager/manager.h"
#include "vault/manager/record_views.h"
#include "vault/model/audit.h"
#include "vault/model/audit_log.h"

namespace tamberlyn::commands {

namespace {

constexpr std::string_view kAddDataCommand = "add_data";

// Runs a body that answers JSON text inside the frame.
template <class Body>
std::expected<SecretString, std::string> json_in_frame(const AppHandle& app, AppState& state,
                                                       Body&& body) {
  return run_in_frame(
      app, state, [&](vault::VaultManager& manager) -> std::expected<SecretString, CommandError> {
        auto text = body(manager);
        if (!text) return std::unexpected(std::move(text).error());
        return std::move(*text);
      });
}

}  // namespace

std::expected<SecretString, vault::VaultError> list_audit_json(vault::VaultManager& manager) {
  TMBL_TRY_VOID(vault::require_unlocked_vault(manager, manager.monotonic_clock->now()));
  // The relay's queued entries belong in the picture; when they cannot be saved they stay
  // queued and the log is listed without them.
  (void)vault::flush_pending_audit_events(manager);
  // A failed save of the flush may have ended the session.
  if (!manager.session) return std::unexpected(vault::VaultError(vault::VaultErrorKind::Locked));

  const std::vector<vault::AuditEventView> views =
      vault::build_audit_views(manager.session->document.audit);
  json::Writer out;
  out.begin_array();
  for (const vault::AuditEventView& view : views) {
    out.begin_object();
    out.key("sequence");
    out.u64(view.sequence);
    out.key("timestamp_ms");
    out.u64(view.timestamp_ms);
    out.key("actor");
    out.string(view.actor);
    out.key("action");
    out.string(vault::audit_action_name(view.action));
    out.key("target_handle");
    out.string(view.target_handle);
    out.key("result");
    out.string(view.result);
    out.end_object();
  }
  out.end_array();
  return out.take();
}

std::expected<SecretString, vault::VaultError> list_records_json(vault::VaultManager& manager) {
  const std::vector<vault::RecordView> views = TMBL_TRY(vault::build_record_views(manager));
  json::Writer out;
  vault::write_record_views_json(out, views);
  return out.take();
}

std::expected<SecretString, vault::VaultError> list_folders_json(vault::VaultManager& manager) {
  TMBL_TRY_VOID(vault::require_unlocked_vault(manager, manager.monotonic_clock->now()));
  json::Writer out;
  out.begin_array();
  for (const vault::VaultFolder& folder : manager.session->document.folders) {
    out.begin_object();
    out.key("id");
    out.string(folder.id.to_string());
    out.key("name");
    out.string(folder.name);
    out.end_object();
  }
  out.end_array();
  return out.take();
}

std::expected<SecretString, std::string> list_audit(const AppHandle& app, AppState& state) {
  return json_in_frame(app, state, list_audit_json);
}

std::expected<SecretString, std::string> list_records(const AppHandle& app, AppState& state) {
  return json_in_frame(app, state, list_records_json);
}

std::expected<SecretString, std::string> list_folders(const AppHandle& app, AppState& state) {
  return json_in_frame(app, state, list_folders_json);
}

std::expected<SecretString, std::string> add_data(const AppHandle& app, AppState& state,
                                                  const json::Value& field,
                                                  std::optional<Uuid> folder) {
  auto input = records::deserialize_field_input(field);
  if (!input) {
    return std::unexpected(invalid_argument_text(kAddDataCommand, "field", input.error().message));
  }
  return json_in_frame(
      app, state,
      [&](vault::VaultManager& manager) -> std::expected<SecretString, vault::VaultError> {
        vault::SecretField built = records::new_secret_field(
            std::move(input->label), input->value.span(), *manager.wall_clock);
        built.description = std::move(input->description);
        built.ai_enabled = input->ai_enabled;
        built.input_kind = input->input_kind;
        records::drop_field_input(*input);
        TMBL_TRY_VOID(vault::check_vault_access_and_touch(manager));
        const Uuid id =
            TMBL_TRY(records::store_field_as_new_record(manager, std::move(built), folder));
        json::Writer out;
        out.string(id.to_string());
        return out.take();
      });
}

}  // namespace tamberlyn::commands
