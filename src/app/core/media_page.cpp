#include "app/core/media_page.h"

#include <string>
#include <utility>

#include "app/core/frame.h"
#include "common/json.h"
#include "records/add_media.h"
#include "records/image_update.h"
#include "records/record_icon.h"
#include "vault/manager/manager.h"

namespace tamberlyn::commands {

namespace {

using vault::VaultError;
using vault::VaultManager;

// `change` inside the frame, once the access check (which records activity) has passed.
template <class Change>
CommandReply media_change_in_frame(CommandCall& call, Change&& change) {
  return run_in_frame(call.app, call.state,
                      [&](VaultManager& manager) -> std::expected<SecretString, CommandError> {
                        if (auto gate = vault::check_vault_access_and_touch(manager); !gate) {
                          return std::unexpected(CommandError(std::move(gate).error()));
                        }
                        return as_command_result(change(manager));
                      });
}

}  // namespace

CommandReply update_image_command(CommandCall& call, const json::Value& command_json) {
  auto command = records::read_image_update_command(command_json);
  if (!command) {
    return std::unexpected(invalid_argument_text(call.name, "command", command.error().message));
  }
  auto prepared = records::prepare_image_update(std::move(*command));
  if (!prepared) return std::unexpected(command_error_text(std::move(prepared).error()));
  return media_change_in_frame(call, [&](VaultManager& manager)
                                         -> std::expected<SecretString, VaultError> {
    if (auto updated = records::update_image(manager, std::move(*prepared)); !updated) {
      return std::unexpected(std::move(updated).error());
    }
    return SecretString("null");
  });
}

CommandReply add_media_from_bytes_command(CommandCall& call, std::string_view kind,
                                          std::string_view label, std::string_view description,
                                          std::string_view media_type, SecretBytes bytes_base64,
                                          const json::Value& target_json,
                                          std::optional<bool> ai_enabled) {
  auto target = records::read_media_target(target_json);
  if (!target) {
    return std::unexpected(invalid_argument_text(call.name, "target", target.error().message));
  }
  records::AddMediaArgs args;
  args.kind = std::string(kind);
  args.label = std::string(label);
  args.description = std::string(description);
  args.media_type = std::string(media_type);
  args.bytes_base64 = std::move(bytes_base64);
  args.target = *target;
  args.ai_enabled = ai_enabled.value_or(false);
  auto field = records::prepare_media_field(args);
  if (!field) return std::unexpected(command_error_text(std::move(field).error()));
  return media_change_in_frame(call, [&](VaultManager& manager)
                                         -> std::expected<SecretString, VaultError> {
    auto id = records::add_media_field(manager, std::move(*field), args.target);
    if (!id) return std::unexpected(std::move(id).error());
    SecretString out;
    json::append_string_literal(out, id->to_string());
    return out;
  });
}

CommandReply set_record_icon_from_bytes_command(CommandCall& call, const Uuid& record_id,
                                                std::string_view media_type,
                                                std::string_view bytes_base64) {
  auto icon = records::prepare_record_icon(record_id, media_type, bytes_base64);
  if (!icon) return std::unexpected(command_error_text(std::move(icon).error()));
  return media_change_in_frame(call, [&](VaultManager& manager)
                                         -> std::expected<SecretString, VaultError> {
    if (auto stored = records::set_record_icon(manager, std::move(*icon)); !stored) {
      return std::unexpected(std::move(stored).error());
    }
    return SecretString("null");
  });
}

}  // namespace tamberlyn::commands
