#include "app/core/records_page.h"

#include <string>
#include <utility>

#include "app/core/frame.h"
#include "common/json.h"
#include "records/ai_switches.h"
#include "records/record_commands.h"
#include "vault/manager/manager.h"

namespace tamberlyn::commands {

namespace {

using vault::VaultError;
using vault::VaultManager;

SecretString uuid_json(const Uuid& id) {
  SecretString out;
  json::append_string_literal(out, id.to_string());
  return out;
}

// `change` on a vault that has passed the frame's access check, which records activity.
template <class Change>
auto checked_change(VaultManager& manager, Change&& change) -> decltype(change()) {
  if (auto gate = vault::check_vault_access_and_touch(manager); !gate) {
    return std::unexpected(std::move(gate).error());
  }
  return change();
}

template <class Body>
CommandReply in_frame(CommandCall& call, Body&& body) {
  return run_in_frame(call.app, call.state,
                      [&](VaultManager& manager) -> std::expected<SecretString, CommandError> {
                        return as_command_result(body(manager));
                      });
}

std::string argument_error(const CommandCall& call, const records::CommandArgumentError& error) {
  return invalid_argument_text(call.name, error.key, error.error.message);
}

}  // namespace

CommandReply add_record_command(CommandCall& call) {
  auto args = records::read_add_record_args(call.args.object());
  if (!args) return std::unexpected(argument_error(call, args.error()));
  auto prepared = records::prepare_add_record(std::move(*args));
  if (!prepared) return std::unexpected(command_error_text(std::move(prepared).error()));
  return in_frame(call, [&](VaultManager& manager) -> std::expected<SecretString, VaultError> {
    return checked_change(manager, [&]() -> std::expected<SecretString, VaultError> {
      auto id = records::add_record(manager, std::move(*prepared));
      if (!id) return std::unexpected(std::move(id).error());
      return uuid_json(*id);
    });
  });
}

CommandReply update_record_command(CommandCall& call) {
  auto args = records::read_update_record_args(call.args.object());
  if (!args) return std::unexpected(argument_error(call, args.error()));
  auto prepared = records::prepare_update_record(std::move(*args));
  if (!prepared) return std::unexpected(command_error_text(std::move(prepared).error()));
  return in_frame(call, [&](VaultManager& manager) -> std::expected<SecretString, VaultError> {
    return checked_change(manager, [&]() -> std::expected<SecretString, VaultError> {
      if (auto updated = records::update_record(manager, std::move(*prepared)); !updated) {
        return std::unexpected(std::move(updated).error());
      }
      return SecretString("null");
    });
  });
}

CommandReply set_field_ai_access_command(CommandCall& call, const Uuid& handle, bool enabled) {
  return in_frame(call, [&](VaultManager& manager) -> std::expected<SecretString, VaultError> {
    return checked_change(manager, [&]() -> std::expected<SecretString, VaultError> {
      auto revision = records::set_field_ai_access(manager, handle, enabled);
      if (!revision) return std::unexpected(std::move(revision).error());
      return uuid_json(*revision);
    });
  });
}

CommandReply set_field_ai_value_shared_command(CommandCall& call, const Uuid& handle, bool enabled,
                                               const std::optional<Uuid>& expected_revision) {
  return in_frame(call, [&](VaultManager& manager) -> std::expected<SecretString, VaultError> {
    return checked_change(manager, [&]() -> std::expected<SecretString, VaultError> {
      auto revision =
          records::set_field_ai_value_shared(manager, handle, enabled, expected_revision);
      if (!revision) return std::unexpected(std::move(revision).error());
      return uuid_json(*revision);
    });
  });
}

CommandReply set_all_fields_ai_access_command(CommandCall& call, bool enabled) {
  return in_frame(call, [&](VaultManager& manager) -> std::expected<SecretString, VaultError> {
    return checked_change(manager, [&]() -> std::expected<SecretString, VaultError> {
      auto changed = records::set_all_fields_ai_access(manager, enabled);
      if (!changed) return std::unexpected(std::move(changed).error());
      return SecretString(std::to_string(*changed));
    });
  });
}

}  // namespace tamberlyn::commands
