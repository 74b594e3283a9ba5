#include "commands/dispatch.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "commands/backup_commands.h"
#include "commands/backup_dialogs.h"
#include "commands/chatgpt_commands.h"
#include "commands/desktop_settings.h"
#include "commands/env_commands.h"
#include "commands/host_commands.h"
#include "commands/listing.h"
#include "commands/ai_page.h"
#include "commands/copy_command.h"
#include "commands/lock.h"
#include "commands/media_page.h"
#include "commands/project_commands.h"
#include "commands/organise_commands.h"
#include "commands/pair_resolve.h"
#include "commands/pair_commands.h"
#include "commands/records_page.h"
#include "commands/reveal_commands.h"
#include "commands/search_commands.h"
#include "commands/security_reset.h"
#include "commands/status.h"
#include "commands/update_commands.h"
#include "commands/vault_lifecycle.h"
#include "commands/vault_password.h"
#include "commands/vault_settings.h"

namespace tamberlyn::commands {

namespace {

constexpr ArgSpec req(std::string_view key, ArgType type) {
  return ArgSpec{key, type, ArgPresence::Required};
}
constexpr ArgSpec opt(std::string_view key, ArgType type) {
  return ArgSpec{key, type, ArgPresence::Optional};
}

using enum ArgType;

CommandReply update_status_entry(CommandCall& call) { return update_status_command(call.state); }
CommandReply check_for_updates_entry(CommandCall& call) {
  return check_for_updates_command(call.state);
}
CommandReply set_automatic_updates_entry(CommandCall& call) {
  return set_automatic_updates_command(call.state, call.args.boolean("enabled"));
}
CommandReply apply_app_update_entry(CommandCall& call) {
  auto reply = apply_app_update(call.app, call.state, call.args.boolean("dryRun"));
  if (reply) return std::move(*reply);
  call.withhold_answer = true;
  return SecretString("null");
}

CommandReply vault_status_command(CommandCall& call) { return vault_status(call.app, call.state); }

CommandReply lock_vault_command(CommandCall& call) {
  auto status = lock_vault_now(call.app, call.state);
  if (!status) return std::unexpected(std::move(status).error());
  return serialize_vault_status(*status);
}

CommandReply list_audit_command(CommandCall& call) { return list_audit(call.app, call.state); }
CommandReply list_records_command(CommandCall& call) { return list_records(call.app, call.state); }
CommandReply list_folders_command(CommandCall& call) { return list_folders(call.app, call.state); }
CommandReply add_data_command(CommandCall& call) {
  return add_data(call.app, call.state, call.args.json("field"),
                  call.args.optional_uuid("folderId"));
}

CommandReply create_backup_command(CommandCall& call) {
  return create_backup(call.app, call.state);
}
CommandReply create_external_backup_command(CommandCall& call) {
  return create_external_backup(call.app, call.state, call.args.text("destination"));
}
CommandReply delete_backup_command(CommandCall& call) {
  return delete_backup(call.app, call.state, call.args.text("filename"));
}
CommandReply list_backups_command(CommandCall& call) { return list_backups(call.app, call.state); }
CommandReply vault_storage_path_command(CommandCall& call) {
  return vault_storage_path(call.app, call.state);
}
CommandReply restore_backup_command(CommandCall& call) {
  return restore_backup(call.app, call.state, call.args.text("filename"),
                        call.args.take_secret("password"));
}
CommandReply restore_external_backup_command(CommandCall& call) {
  return restore_external_backup(call.app, call.state, call.args.text("source"),
                                 call.args.take_secret("password"));
}
CommandReply recover_external_backup_command(CommandCall& call) {
  return recover_external_backup(call.app, call.state, call.args.text("source"),
                                 call.args.take_secret("password"));
}
CommandReply recover_backup_as_new_vault_command(CommandCall& call) {
  return recover_backup_as_new_vault(call.app, call.state, call.args.text("source"),
                                     call.args.take_secret("password"));
}
CommandReply restore_damaged_vault_command(CommandCall& call) {
  return restore_damaged_vault(
      call.app, call.state, call.args.text("source"), call.args.take_secret("currentPassword"),
      call.args.take_secret("backupPassword"), call.args.boolean("dryRun"));
}

// Every command of the page.
const std::vector<CommandSpec>& table() {
  static const std::vector<CommandSpec> kTable = {
      {"vault_status", {}, vault_status_command},
      {"initialize_vault", {req("password", Secret), req("displayName", Text)}, initialize_vault_command},
      {"unlock_vault", {req("password", Secret)}, unlock_vault_command},
      {"lock_vault", {}, lock_vault_command},
      {"destroy_vault", {req("password", Secret)}, destroy_vault_command},
      {"change_password",
       {req("oldPassword", Secret), req("newPassword", Secret)},
       change_password_command},
      {"reset_vault_security",
       {req("oldPassword", Secret), req("newPassword", Secret), req("dryRun", Bool)},
       reset_vault_security_command},
      {"set_device_unlock",
       {req("enabled", Bool), req("password", Secret), req("dryRun", Bool)},
       set_device_unlock_command},
      {"set_autostart", {req("enabled", Bool), req("dryRun", Bool)}, set_autostart_command},
      {"desktop_preferences", {}, desktop_preferences_command},
      {"set_all_items_sort", {req("value", Text)}, set_all_items_sort_command},
      {"set_ui_language", {req("value", Text)}, set_ui_language_command},
      {"set_ai_auto_approve", {req("enabled", Bool)}, set_ai_auto_approve_command},
      {"set_new_fields_ai_enabled", {req("enabled", Bool)}, set_new_fields_ai_enabled_command},
      {"set_auto_lock", {req("seconds", U64)}, set_auto_lock_command},
      {"list_audit", {}, list_audit_command},
      {"list_records", {}, list_records_command},
      {"list_folders", {}, list_folders_command},
      {"add_data", {req("field", Json), opt("folderId", Uuid)}, add_data_command},
      {"create_backup", {}, create_backup_command},
      {"create_external_backup", {req("destination", Text)}, create_external_backup_command},
      {"delete_backup", {req("filename", Text)}, delete_backup_command},
      {"list_backups", {}, list_backups_command},
      {"vault_storage_path", {}, vault_storage_path_command},
      {"restore_backup", {req("filename", Text), req("password", Secret)}, restore_backup_command},
      {"restore_external_backup",
       {req("source", Text), req("password", Secret)},
       restore_external_backup_command},
      {"recover_external_backup",
       {req("source", Text), req("password", Secret)},
       recover_external_backup_command},
      {"recover_backup_as_new_vault",
       {req("source", Text), req("password", Secret)},
       recover_backup_as_new_vault_command},
      {"restore_damaged_vault",
       {req("source", Text), req("currentPassword", Secret), req("backupPassword", Secret),
        req("dryRun", Bool)},
       restore_damaged_vault_command},
      {"pick_backup_destination",
       {req("title", Text), req("defaultName", Text), req("filterName", Text)},
       pick_backup_destination_command},
      {"pick_backup_source", {req("title", Text), req("filterName", Text)},
       pick_backup_source_command},
      {"ai_connections", {}, ai_connections_command},
      {"connect_ai", {req("clientName", Text), opt("id", Uuid)}, connect_ai_command},
      {"disconnect_ai", {req("id", Uuid)}, disconnect_ai_command},
      {"ai_approvals", {}, ai_approvals_command},
      {"revoke_ai_grant", {req("id", Uuid)}, revoke_ai_grant_command},
      {"pending_ai_approvals", {}, pending_ai_approvals_command},
      {"resolve_ai_approval",
       {req("id", Uuid), req("approve", Bool), opt("durationMs", U64), opt("once", Bool)},
       resolve_ai_approval_command},
      {"ai_connection_requests", {}, ai_connection_requests_command},
      {"prepare_ai_bridge", {req("id", Uuid)}, prepare_ai_bridge_command},
      {"agent_entrypoint", {}, agent_entrypoint_command},
      {"ai_claude_registrations",
       {req("location", Text), opt("id", Uuid), req("dryRun", Bool)},
       ai_claude_registrations_command},
      {"ai_host_connect", {req("kind", Text), req("location", Text)}, ai_host_connect_command},
      {"ai_host_disconnect", {req("id", Uuid)}, ai_host_disconnect_command},
      {"ai_hosts_discover", {}, ai_hosts_discover_command},
      {"tool_run_logs", {}, tool_run_logs_command},
      {"chatgpt_connect", {req("tunnelId", Text), req("runtimeKey", Secret)}, chatgpt_connect_command},
      {"chatgpt_status", {req("id", Uuid)}, chatgpt_status_command},
      {"chatgpt_start", {req("id", Uuid)}, chatgpt_start_command},
      {"chatgpt_disconnect", {req("id", Uuid), req("dryRun", Bool)}, chatgpt_disconnect_command},
      {"open_chatgpt_setup", {req("page", Text)}, open_chatgpt_setup_command},
      {"project_access", {}, project_access_command},
      {"allow_project",
       {req("connectionId", Uuid), req("write", Bool), req("run", Bool)},
       allow_project_command},
      {"revoke_project", {req("id", Uuid), req("dryRun", Bool)}, revoke_project_command},
      {"add_record",
       {req("label", Text), req("fields", Array), opt("images", Array), opt("fromTemplate", Bool),
        opt("folderId", Uuid)},
       add_record_command},
      {"update_record",
       {req("recordId", Uuid), req("label", Text), req("fields", Array), opt("images", Array)},
       update_record_command},
      {"update_image", {req("command", Json)}, update_image_command},
      {"add_media_from_bytes",
       {req("kind", Text), req("label", Text), req("description", Text), req("mediaType", Text),
        req("bytesBase64", Secret), req("target", Json), opt("aiEnabled", Bool)},
       add_media_from_bytes_command},
      {"delete_record", {req("recordId", Uuid)}, delete_record_command},
      {"dissolve_record", {req("recordId", Uuid)}, dissolve_record_command},
      {"delete_field", {req("recordId", Uuid), req("handle", Uuid)}, delete_field_command},
      {"move_record_before",
       {req("recordId", Uuid), opt("before", Uuid)},
       move_record_before_command},
      {"move_field",
       {req("handle", Uuid), req("targetRecordId", Uuid), opt("before", Uuid)},
       move_field_command},
      {"create_group_from",
       {req("label", Text), opt("folderId", Uuid), req("sources", UuidList)},
       create_group_from_command},
      {"merge_records", {req("source", Uuid), req("target", Uuid)}, merge_records_command},
      {"detach_field_to_folder",
       {req("handle", Uuid), opt("folderId", Uuid)},
       detach_field_to_folder_command},
      {"set_record_folder",
       {req("recordId", Uuid), opt("folderId", Uuid)},
       set_record_folder_command},
      {"set_record_expanded",
       {req("recordId", Uuid), req("expanded", Bool)},
       set_record_expanded_command},
      {"set_record_icon_from_bytes",
       {req("recordId", Uuid), req("mediaType", Text), req("bytesBase64", Text)},
       set_record_icon_from_bytes_command},
      {"clear_record_icon", {req("recordId", Uuid)}, clear_record_icon_command},
      {"add_folder", {req("name", Text)}, add_folder_command},
      {"rename_folder", {req("folderId", Uuid), req("name", Text)}, rename_folder_command},
      {"move_folder", {req("folderId", Uuid), req("position", U64)}, move_folder_command},
      {"delete_folder",
       {req("folderId", Uuid), opt("deleteContents", Bool)},
       delete_folder_command},
      {"set_field_ai_access", {req("handle", Uuid), req("enabled", Bool)}, set_field_ai_access_command},
      {"set_field_ai_value_shared",
       {req("handle", Uuid), req("enabled", Bool), opt("expected_revision", Uuid)},
       set_field_ai_value_shared_command},
      {"set_all_fields_ai_access", {req("enabled", Bool)}, set_all_fields_ai_access_command},
      {"request_reveal_grant", {req("handle", Uuid)}, request_reveal_grant_command},
      {"reveal_text_with_grant",
       {req("handle", Uuid), req("grant", Secret)},
       reveal_text_with_grant_command},
      {"reveal_image_with_grant",
       {req("handle", Uuid), req("grant", Secret)},
       reveal_image_with_grant_command},
      {"revoke_reveal_grants", {}, revoke_reveal_grants_command},
      {"shared_image", {req("handle", Uuid)}, shared_image_command},
      {"copy_secret", {req("handle", Uuid)}, copy_secret_command},
      {"search_fields",
       {req("query", Secret), req("includeValues", Bool), opt("cursor", Uuid), req("limit", U64)},
       search_fields_command},
      {"cancel_search", {req("cursor", Uuid)}, cancel_search_command},
      {"env_import_pick", {}, env_import_pick_command},
      {"env_import_preview",
       {req("text", Secret), req("groupName", Text)},
       env_import_preview_command},
      {"env_import_apply",
       {opt("text", Secret), req("groupName", Text), opt("folderId", Uuid),
        req("publicNames", TextList), req("deleteOriginal", Bool)},
       env_import_apply_command},
      {"pair_start_offer", {req("transferId", Uuid)}, pair_start_offer_command},
      {"pair_prepare", {req("transferId", Uuid)}, pair_prepare_command},
      {"pair_accept",
       {req("transferId", Uuid), req("code", Secret), req("password", Secret)},
       pair_accept_command},
      {"pair_resolve",
       {req("transferId", Uuid), req("choices", Array), req("password", Secret)},
       pair_resolve_command},
      {"pair_cancel", {req("transferId", Uuid)}, pair_cancel_command},
      {"pair_forget", {req("transferId", Uuid)}, pair_forget_command},
      {"update_status", {}, update_status_entry},
      {"check_for_updates", {}, check_for_updates_entry},
      {"set_automatic_updates", {req("enabled", Bool)}, set_automatic_updates_entry},
      {"apply_app_update", {req("dryRun", Bool)}, apply_app_update_entry},
  };
  return kTable;
}

// The entries ordered by the length of the name, then its bytes: a look-up compares lengths
// before any byte.
const std::vector<const CommandSpec*>& by_length() {
  static const std::vector<const CommandSpec*> kIndex = [] {
    std::vector<const CommandSpec*> index;
    for (const CommandSpec& spec : table()) index.push_back(&spec);
    std::sort(index.begin(), index.end(), [](const CommandSpec* a, const CommandSpec* b) {
      if (a->name.size() != b->name.size()) return a->name.size() < b->name.size();
      return a->name < b->name;
    });
    return index;
  }();
  return kIndex;
}

}  // namespace

std::span<const CommandSpec> command_table() { return table(); }

const CommandSpec* find_command(std::string_view name) {
  const auto& index = by_length();
  auto it = std::lower_bound(index.begin(), index.end(), name,
                             [](const CommandSpec* spec, std::string_view key) {
                               if (spec->name.size() != key.size())
                                 return spec->name.size() < key.size();
                               return spec->name < key;
                             });
  if (it == index.end() || (*it)->name != name) return nullptr;
  return *it;
}

std::expected<std::shared_ptr<AppState>, std::string> take_app_state(const AppHandle& app,
                                                                     std::string_view command) {
  if (auto state = app.state()) return state;
  return std::unexpected("application state is not managed for command `" + std::string(command) +
                         "`");
}

std::optional<CommandReply> invoke_command(const AppHandle& app, std::string_view name,
                                           json::Value arguments, bool* withheld) {
  const CommandSpec* spec = find_command(name);
  if (spec == nullptr) {
    wipe_argument_texts(arguments);
    return std::nullopt;
  }
  auto state = take_app_state(app, spec->name);
  if (!state) {
    wipe_argument_texts(arguments);
    return CommandReply(std::unexpected(std::move(state).error()));
  }
  auto args = read_command_args(spec->name, spec->args, std::move(arguments));
  if (!args) return CommandReply(std::unexpected(std::move(args).error()));
  CommandCall call{app, **state, spec->name, std::move(*args), false};
  try {
    CommandReply reply = spec->handler(call);
    if (withheld != nullptr) *withheld = call.withhold_answer;
    return reply;
  } catch (...) {
    // No exception leaves a command: the page gets an answer, and a mutex the handler held is
    // poisoned by its guard.
    return CommandReply(std::unexpected(std::string(kCommandFailedText)));
  }
}

InvokeResponse resolve_invoke_result(CommandReply reply) {
  InvokeResponse response;
  if (reply) {
    response.ok = true;
    response.json = std::move(*reply);
    return response;
  }
  json::append_string_literal(response.json, reply.error());
  return response;
}

bool dispatch_command(const AppHandle& app, std::string_view name, json::Value arguments,
                      InvokeResolver resolver) {
  const CommandSpec* spec = find_command(name);
  if (spec == nullptr) {
    wipe_argument_texts(arguments);
    return false;
  }
  app.host().run_task([weak = app.weak(), spec, arguments = std::move(arguments),
                       resolver = std::move(resolver)]() mutable {
    auto handle = weak.lock();
    if (!handle) {
      wipe_argument_texts(arguments);
      return;
    }
    bool withheld = false;
    std::optional<CommandReply> reply =
        invoke_command(*handle, spec->name, std::move(arguments), &withheld);
    if (!withheld) resolver(resolve_invoke_result(std::move(*reply)));
  });
  return true;
}

}  // namespace tamberlyn::commands
