#include "app/core/organise_commands.h"

#include <string>
#include <utility>

#include "app/core/frame.h"
#include "common/json.h"
#include "records/deletion.h"
#include "records/display.h"
#include "records/folders.h"
#include "records/grouping.h"
#include "records/order.h"
#include "vault/manager/manager.h"

namespace tamberlyn::commands {

namespace {

using vault::VaultError;
using vault::VaultManager;

SecretString organise_id_json(const Uuid& id) {
  SecretString out;
  json::append_string_literal(out, id.to_string());
  return out;
}

SecretString organise_reply(const std::expected<void, VaultError>&) { return SecretString("null"); }
SecretString organise_reply(const std::expected<Uuid, VaultError>& id) {
  return organise_id_json(*id);
}

// `change` inside the frame, after the access check that records activity.
template <class Change>
CommandReply run_organise_change(CommandCall& call, Change&& change) {
  return run_in_frame(call.app, call.state,
                      [&](VaultManager& manager) -> std::expected<SecretString, CommandError> {
                        if (auto gate = vault::check_vault_access_and_touch(manager); !gate) {
                          return std::unexpected(CommandError(std::move(gate).error()));
                        }
                        auto result = change(manager);
                        if (!result)
                          return std::unexpected(CommandError(std::move(result).error()));
                        return organise_reply(result);
                      });
}

}  // namespace

CommandReply add_folder_command(CommandCall& call, std::string_view name) {
  return run_organise_change(
      call, [&](VaultManager& manager) { return records::add_folder(manager, name); });
}

CommandReply rename_folder_command(CommandCall& call, const Uuid& folder, std::string_view name) {
  return run_organise_change(
      call, [&](VaultManager& manager) { return records::rename_folder(manager, folder, name); });
}

CommandReply move_folder_command(CommandCall& call, const Uuid& folder, std::uint64_t position) {
  return run_organise_change(
      call, [&](VaultManager& manager) { return records::move_folder(manager, folder, position); });
}

CommandReply delete_folder_command(CommandCall& call, const Uuid& folder,
                                   std::optional<bool> delete_contents) {
  return run_organise_change(call, [&](VaultManager& manager) {
    return records::delete_folder(manager, folder, delete_contents.value_or(false));
  });
}

CommandReply set_record_folder_command(CommandCall& call, const Uuid& record,
                                       const std::optional<Uuid>& folder) {
  return run_organise_change(call, [&](VaultManager& manager) {
    return records::set_record_folder(manager, record, folder);
  });
}

CommandReply delete_record_command(CommandCall& call, const Uuid& record) {
  return run_organise_change(
      call, [&](VaultManager& manager) { return records::delete_record(manager, record); });
}

CommandReply delete_field_command(CommandCall& call, const Uuid& record, const Uuid& handle) {
  return run_organise_change(
      call, [&](VaultManager& manager) { return records::delete_field(manager, record, handle); });
}

CommandReply move_record_before_command(CommandCall& call, const Uuid& record,
                                        const std::optional<Uuid>& before) {
  return run_organise_change(call, [&](VaultManager& manager) {
    return records::move_record_before(manager, record, before);
  });
}

CommandReply move_field_command(CommandCall& call, const Uuid& handle, const Uuid& target,
                                const std::optional<Uuid>& before) {
  return run_organise_change(call, [&](VaultManager& manager) {
    return records::move_field(manager, handle, target, before);
  });
}

CommandReply create_group_from_command(CommandCall& call, std::string_view label,
                                       const std::optional<Uuid>& folder,
                                       const std::vector<Uuid>& sources) {
  return run_organise_change(call, [&](VaultManager& manager) {
    return records::create_group_from(manager, label, folder, sources);
  });
}

CommandReply merge_records_command(CommandCall& call, const Uuid& source, const Uuid& target) {
  return run_organise_change(
      call, [&](VaultManager& manager) { return records::merge_records(manager, source, target); });
}

CommandReply detach_field_to_folder_command(CommandCall& call, const Uuid& handle,
                                            const std::optional<Uuid>& folder) {
  return run_organise_change(call, [&](VaultManager& manager) {
    return records::detach_field_to_folder(manager, handle, folder);
  });
}

CommandReply dissolve_record_command(CommandCall& call, const Uuid& record) {
  return run_organise_change(
      call, [&](VaultManager& manager) { return records::dissolve_record(manager, record); });
}

CommandReply clear_record_icon_command(CommandCall& call, const Uuid& record) {
  return run_organise_change(
      call, [&](VaultManager& manager) { return records::clear_record_icon(manager, record); });
}

CommandReply set_record_expanded_command(CommandCall& call, const Uuid& record, bool expanded) {
  return run_organise_change(call, [&](VaultManager& manager) {
    return records::set_record_expanded(manager, record, expanded);
  });
}

}  // namespace tamberlyn::commands
