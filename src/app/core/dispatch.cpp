#include "app/core/dispatch.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <utility>

#include "app/core/backup_commands.h"
#include "app/core/backup_dialogs.h"
#include "app/core/chatgpt_commands.h"
#include "app/core/desktop_settings.h"
#include "app/core/env_commands.h"
#include "app/core/host_commands.h"
#include "app/core/listing.h"
#include "app/core/ai_page.h"
#include "app/core/copy_command.h"
#include "app/core/lock.h"
#include "app/core/media_page.h"
#include "app/core/project_commands.h"
#include "app/core/organise_commands.h"
#include "app/core/pair_resolve.h"
#include "app/core/pair_commands.h"
#include "app/core/records_page.h"
#include "app/core/reveal_commands.h"
#include "app/core/search_commands.h"
#include "app/core/security_reset.h"
#include "app/core/status.h"
#include "app/core/update_commands.h"
#include "app/core/vault_lifecycle.h"
#include "app/core/vault_password.h"
#include "app/core/vault_settings.h"

namespace tamberlyn::commands {

namespace {

// A row of the table: the command's name, its arguments, and the reader that hands their values
// to `Entry` in the order the row names them, so each key is written here only.
template <auto Entry, class... Args>
CommandReply read_and_run(CommandCall& call) {
  return [&call]<std::size_t... I>(std::index_sequence<I...>) {
    return Entry(call, read_arg<Args::kType, Args::kPresence>(call.args, call.args.key_at(I))...);
  }
  (std::index_sequence_for<Args...>{});
}

template <auto Entry, class... Args>
CommandSpec row(std::string_view name, Args... args) {
  return CommandSpec{
      name, {ArgSpec{args.key, Args::kType, Args::kPresence}...}, &read_and_run<Entry, Args...>};
}

// A row whose entry reads the call's whole argument object with its own reader; the arguments
// are still checked here first.
template <CommandReply (*Entry)(CommandCall&), class... Args>
CommandSpec object_row(std::string_view name, Args... args) {
  return CommandSpec{name, {ArgSpec{args.key, Args::kType, Args::kPresence}...}, Entry};
}

CommandSpec on_lock_lane(CommandSpec spec) {
  spec.lane = CommandLane::Lock;
  return spec;
}

CommandReply update_status_entry(CommandCall& call) { return update_status_command(call.state); }
CommandReply check_for_updates_entry(CommandCall& call) {
  return check_for_updates_command(call.state);
}
CommandReply set_automatic_updates_entry(CommandCall& call, bool enabled) {
  return set_automatic_updates_command(call.state, enabled);
}
CommandReply apply_app_update_entry(CommandCall& call, bool dry_run) {
  auto reply = apply_app_update(call.app, call.state, dry_run);
  if (reply) return std::move(*reply);
  call.withhold_answer = true;
  return SecretString("null");
}

CommandReply vault_status_command(CommandCall& call) { return vault_status(call.app, call.state); }

CommandReply lock_vault_command(CommandCall& call) {
  auto status = lock_vault_now(call.app, call.state);
  if (!status) return std::unexpected(command_error_text(status.error()));
  return serialize_vault_status(*status);
}

CommandReply list_audit_command(CommandCall& call) { return list_audit(call.app, call.state); }
CommandReply list_records_command(CommandCall& call) { return list_records(call.app, call.state); }
CommandReply list_folders_command(CommandCall& call) { return list_folders(call.app, call.state); }
CommandReply add_data_command(CommandCall& call, const json::Value& field,
                              const std::optional<Uuid>& folder_id) {
  return add_data(call.app, call.state, field, folder_id);
}

CommandReply create_backup_command(CommandCall& call) {
  return create_backup(call.app, call.state);
}
CommandReply create_external_backup_command(CommandCall& call, std::string_view destination) {
  return create_external_backup(call.app, call.state, destination);
}
CommandReply delete_backup_command(CommandCall& call, std::string_view filename) {
  return delete_backup(call.app, call.state, filename);
}
CommandReply list_backups_command(CommandCall& call) { return list_backups(call.app, call.state); }
CommandReply vault_storage_path_command(CommandCall& call) {
  return vault_storage_path(call.app, call.state);
}
CommandReply restore_backup_command(CommandCall& call, std::string_view filename,
                                    SecretBytes password) {
  return restore_backup(call.app, call.state, filename, std::move(password));
}
CommandReply restore_external_backup_command(CommandCall& call, std::string_view source,
                                             SecretBytes password) {
  return restore_external_backup(call.app, call.state, source, std::move(password));
}
CommandReply recover_external_backup_command(CommandCall& call, std::string_view source,
                                             SecretBytes password) {
  return recover_external_backup(call.app, call.state, source, std::move(password));
}
CommandReply recover_backup_as_new_vault_command(CommandCall& call, std::string_view source,
                                                 SecretBytes password) {
  return recover_backup_as_new_vault(call.app, call.state, source, std::move(password));
}
CommandReply restore_damaged_vault_command(CommandCall& call, std::string_view source,
                                           SecretBytes current_password,
                                           SecretBytes backup_password, bool dry_run) {
  return restore_damaged_vault(call.app, call.state, source, std::move(current_password),
                               std::move(backup_password), dry_run);
}

// Every command of the page.
const std::vector<CommandSpec>& table() {
  using enum ArgType;
  static const std::vector<CommandSpec> kTable = {
      row<vault_status_command>("vault_status"),
      row<initialize_vault_command>("initialize_vault", req<Secret>("password"),
                                    req<Text>("displayName")),
      row<unlock_vault_command>("unlock_vault", req<Secret>("password")),
      // The user's own lock never waits behind four commands held open by their dialogs.
      on_lock_lane(row<lock_vault_command>("lock_vault")),
      row<destroy_vault_command>("destroy_vault", req<Secret>("password")),
      row<change_password_command>("change_password", req<Secret>("oldPassword"),
                                   req<Secret>("newPassword")),
      row<reset_vault_security_command>("reset_vault_security", req<Secret>("oldPassword"),
                                        req<Secret>("newPassword"), req<Bool>("dryRun")),
      row<set_device_unlock_command>("set_device_unlock", req<Bool>("enabled"),
                                     req<Secret>("password"), req<Bool>("dryRun")),
      row<set_autostart_command>("set_autostart", req<Bool>("enabled"), req<Bool>("dryRun")),
      row<desktop_preferences_command>("desktop_preferences"),
      row<set_all_items_sort_command>("set_all_items_sort", req<Text>("value")),
      row<set_ui_language_command>("set_ui_language", req<Text>("value")),
      row<set_ai_auto_approve_command>("set_ai_auto_approve", req<Bool>("enabled")),
      row<set_new_fields_ai_enabled_command>("set_new_fields_ai_enabled", req<Bool>("enabled")),
      row<set_auto_lock_command>("set_auto_lock", req<U64>("seconds")),
      row<list_audit_command>("list_audit"),
      row<list_records_command>("list_records"),
      row<list_folders_command>("list_folders"),
      row<add_data_command>("add_data", req<Json>("field"), opt<Uuid>("folderId")),
      row<create_backup_command>("create_backup"),
      row<create_external_backup_command>("create_external_backup", req<Text>("destination")),
      row<delete_backup_command>("delete_backup", req<Text>("filename")),
      row<list_backups_command>("list_backups"),
      row<vault_storage_path_command>("vault_storage_path"),
      row<restore_backup_command>("restore_backup", req<Text>("filename"), req<Secret>("password")),
      row<restore_external_backup_command>("restore_external_backup", req<Text>("source"),
                                           req<Secret>("password")),
      row<recover_external_backup_command>("recover_external_backup", req<Text>("source"),
                                           req<Secret>("password")),
      row<recover_backup_as_new_vault_command>("recover_backup_as_new_vault", req<Text>("source"),
                                               req<Secret>("password")),
      row<restore_damaged_vault_command>("restore_damaged_vault", req<Text>("source"),
                                         req<Secret>("currentPassword"),
                                         req<Secret>("backupPassword"), req<Bool>("dryRun")),
      row<pick_backup_destination_command>("pick_backup_destination", req<Text>("title"),
                                           req<Text>("defaultName"), req<Text>("filterName")),
      row<pick_backup_source_command>("pick_backup_source", req<Text>("title"),
                                      req<Text>("filterName")),
      row<ai_connections_command>("ai_connections"),
      row<connect_ai_command>("connect_ai", req<Text>("clientName"), opt<Uuid>("id")),
      row<disconnect_ai_command>("disconnect_ai", req<Uuid>("id")),
      row<ai_approvals_command>("ai_approvals"),
      row<revoke_ai_grant_command>("revoke_ai_grant", req<Uuid>("id")),
      row<pending_ai_approvals_command>("pending_ai_approvals"),
      row<resolve_ai_approval_command>("resolve_ai_approval", req<Uuid>("id"), req<Bool>("approve"),
                                       opt<U64>("durationMs"), opt<Bool>("once")),
      row<ai_connection_requests_command>("ai_connection_requests"),
      row<prepare_ai_bridge_command>("prepare_ai_bridge", req<Uuid>("id")),
      row<agent_entrypoint_command>("agent_entrypoint"),
      row<ai_claude_registrations_command>("ai_claude_registrations", req<Text>("location"),
                                           opt<Uuid>("id"), req<Bool>("dryRun")),
      row<ai_host_connect_command>("ai_host_connect", req<Text>("kind"), req<Text>("location")),
      row<ai_host_disconnect_command>("ai_host_disconnect", req<Uuid>("id")),
      row<ai_hosts_discover_command>("ai_hosts_discover"),
      row<tool_run_logs_command>("tool_run_logs"),
      row<chatgpt_connect_command>("chatgpt_connect", req<Text>("tunnelId"),
                                   req<Secret>("runtimeKey")),
      row<chatgpt_status_command>("chatgpt_status", req<Uuid>("id")),
      row<chatgpt_start_command>("chatgpt_start", req<Uuid>("id")),
      row<chatgpt_disconnect_command>("chatgpt_disconnect", req<Uuid>("id"), req<Bool>("dryRun")),
      row<open_chatgpt_setup_command>("open_chatgpt_setup", req<Text>("page")),
      row<project_access_command>("project_access"),
      row<allow_project_command>("allow_project", req<Uuid>("connectionId"), req<Bool>("write"),
                                 req<Bool>("run")),
      row<revoke_project_command>("revoke_project", req<Uuid>("id"), req<Bool>("dryRun")),
      object_row<add_record_command>("add_record", req<Text>("label"), req<Array>("fields"),
                                     opt<Array>("images"), opt<Bool>("fromTemplate"),
                                     opt<Uuid>("folderId")),
      object_row<update_record_command>("update_record", req<Uuid>("recordId"), req<Text>("label"),
                                        req<Array>("fields"), opt<Array>("images")),
      row<update_image_command>("update_image", req<Json>("command")),
      row<add_media_from_bytes_command>("add_media_from_bytes", req<Text>("kind"),
                                        req<Text>("label"), req<Text>("description"),
                                        req<Text>("mediaType"), req<Secret>("bytesBase64"),
                                        req<Json>("target"), opt<Bool>("aiEnabled")),
      row<delete_record_command>("delete_record", req<Uuid>("recordId")),
      row<dissolve_record_command>("dissolve_record", req<Uuid>("recordId")),
      row<delete_field_command>("delete_field", req<Uuid>("recordId"), req<Uuid>("handle")),
      row<move_record_before_command>("move_record_before", req<Uuid>("recordId"),
                                      opt<Uuid>("before")),
      row<move_field_command>("move_field", req<Uuid>("handle"), req<Uuid>("targetRecordId"),
                              opt<Uuid>("before")),
      row<create_group_from_command>("create_group_from", req<Text>("label"), opt<Uuid>("folderId"),
                                     req<UuidList>("sources")),
      row<merge_records_command>("merge_records", req<Uuid>("source"), req<Uuid>("target")),
      row<detach_field_to_folder_command>("detach_field_to_folder", req<Uuid>("handle"),
                                          opt<Uuid>("folderId")),
      row<set_record_folder_command>("set_record_folder", req<Uuid>("recordId"),
                                     opt<Uuid>("folderId")),
      row<set_record_expanded_command>("set_record_expanded", req<Uuid>("recordId"),
                                       req<Bool>("expanded")),
      row<set_record_icon_from_bytes_command>("set_record_icon_from_bytes", req<Uuid>("recordId"),
                                              req<Text>("mediaType"), req<Text>("bytesBase64")),
      row<clear_record_icon_command>("clear_record_icon", req<Uuid>("recordId")),
      row<add_folder_command>("add_folder", req<Text>("name")),
      row<rename_folder_command>("rename_folder", req<Uuid>("folderId"), req<Text>("name")),
      row<move_folder_command>("move_folder", req<Uuid>("folderId"), req<U64>("position")),
      row<delete_folder_command>("delete_folder", req<Uuid>("folderId"),
                                 opt<Bool>("deleteContents")),
      row<set_field_ai_access_command>("set_field_ai_access", req<Uuid>("handle"),
                                       req<Bool>("enabled")),
      row<set_field_ai_value_shared_command>("set_field_ai_value_shared", req<Uuid>("handle"),
                                             req<Bool>("enabled"), opt<Uuid>("expected_revision")),
      row<set_all_fields_ai_access_command>("set_all_fields_ai_access", req<Bool>("enabled")),
      row<request_reveal_grant_command>("request_reveal_grant", req<Uuid>("handle")),
      row<reveal_text_with_grant_command>("reveal_text_with_grant", req<Uuid>("handle"),
                                          req<Secret>("grant")),
      row<reveal_image_with_grant_command>("reveal_image_with_grant", req<Uuid>("handle"),
                                           req<Secret>("grant")),
      row<revoke_reveal_grants_command>("revoke_reveal_grants"),
      row<shared_image_command>("shared_image", req<Uuid>("handle")),
      row<copy_secret_command>("copy_secret", req<Uuid>("handle")),
      row<search_fields_command>("search_fields", req<Secret>("query"), req<Bool>("includeValues"),
                                 opt<Uuid>("cursor"), req<U64>("limit")),
      row<cancel_search_command>("cancel_search", req<Uuid>("cursor")),
      row<env_import_pick_command>("env_import_pick"),
      row<env_import_preview_command>("env_import_preview", req<Secret>("text"),
                                      req<Text>("groupName")),
      row<env_import_apply_command>("env_import_apply", opt<Secret>("text"), req<Text>("groupName"),
                                    opt<Uuid>("folderId"), req<TextList>("publicNames"),
                                    req<Bool>("deleteOriginal")),
      row<pair_start_offer_command>("pair_start_offer", req<Uuid>("transferId")),
      row<pair_prepare_command>("pair_prepare", req<Uuid>("transferId")),
      row<pair_accept_command>("pair_accept", req<Uuid>("transferId"), req<Secret>("code"),
                               req<Secret>("password")),
      row<pair_resolve_command>("pair_resolve", req<Uuid>("transferId"), req<Array>("choices"),
                                req<Secret>("password")),
      row<pair_cancel_command>("pair_cancel", req<Uuid>("transferId")),
      row<pair_forget_command>("pair_forget", req<Uuid>("transferId")),
      row<pair_open_conflicts_command>("pair_open_conflicts"),
      row<update_status_entry>("update_status"),
      row<check_for_updates_entry>("check_for_updates"),
      row<set_automatic_updates_entry>("set_automatic_updates", req<Bool>("enabled")),
      row<apply_app_update_entry>("apply_app_update", req<Bool>("dryRun")),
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

namespace {

enum class Answer { Sent, Withheld };

struct CallOutcome {
  CommandReply reply;
  Answer answer = Answer::Sent;
};

// The call of `spec`: the state taken, the arguments read, the handler run.
CallOutcome run_command(const AppHandle& app, const CommandSpec& spec, json::Value arguments) {
  auto state = take_app_state(app, spec.name);
  if (!state) {
    wipe_argument_texts(arguments);
    return {std::unexpected(std::move(state).error()), Answer::Sent};
  }
  auto args = read_command_args(spec.name, spec.args, std::move(arguments));
  if (!args) return {std::unexpected(std::move(args).error()), Answer::Sent};
  CommandCall call{.app = app, .state = **state, .name = spec.name, .args = std::move(*args)};
  try {
    CommandReply reply = spec.handler(call);
    return {std::move(reply), call.withhold_answer ? Answer::Withheld : Answer::Sent};
  } catch (...) {
    // No exception leaves a command: the page gets an answer, and a mutex the handler held is
    // poisoned by its guard.
    return {std::unexpected(std::string(kCommandFailedText)), Answer::Sent};
  }
}

}  // namespace

std::optional<CommandReply> invoke_command(const AppHandle& app, std::string_view name,
                                           json::Value arguments) {
  const CommandSpec* spec = find_command(name);
  if (spec == nullptr) {
    wipe_argument_texts(arguments);
    return std::nullopt;
  }
  return run_command(app, *spec, std::move(arguments)).reply;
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
  auto task = [weak = app.weak(), spec, arguments = std::move(arguments),
               resolver = std::move(resolver)]() mutable {
    auto handle = weak.lock();
    if (!handle) {
      wipe_argument_texts(arguments);
      return;
    }
    CallOutcome outcome = run_command(*handle, *spec, std::move(arguments));
    if (outcome.answer == Answer::Sent) resolver(resolve_invoke_result(std::move(outcome.reply)));
  };
  if (spec->lane == CommandLane::Lock) {
    app.host().run_lock_task(std::move(task));
  } else {
    app.host().run_task(std::move(task));
  }
  return true;
}

}  // namespace tamberlyn::commands
