#include "records/add_media.h"

#include <utility>

#include "common/json.h"
#include "common/record_codec.h"
#include "common/result.h"
#include "records/media.h"
#include "records/record_commands.h"
#include "records/staged_save.h"
#include "records/standalone.h"
#include "vault/manager/manager.h"

namespace tamberlyn::records {

using vault::SecretField;
using vault::VaultError;
using vault::VaultManager;

namespace {

constexpr json::Member<MediaTarget> kMediaTargetMembers[] = {
    json::field<&MediaTarget::record_id>("recordId", json::nullable(json::uuid),
                                         json::Presence::Defaulted),
    json::field<&MediaTarget::folder_id>("folderId", json::nullable(json::uuid),
                                         json::Presence::Defaulted)};
constexpr json::Record<MediaTarget> kMediaTargetRecord{"struct MediaTarget", kMediaTargetMembers};

}  // namespace

std::expected<MediaTarget, ArgumentError> read_media_target(const json::Value& value) {
  return json::read_declared(value, kMediaTargetRecord);
}

std::expected<SecretField, Refusal> prepare_media_field(AddMediaArgs& args,
                                                        const WallClock& clock) {
  std::expected<SecretBytes, Refusal> bytes = decode_media_payload(args.bytes_base64.view());
  args.bytes_base64.clear();
  if (!bytes) return std::unexpected(std::move(bytes).error());
  SecretField field = TMBL_TRY(validate_media_input(args.kind, std::move(args.label),
                                                    args.media_type, std::move(*bytes), clock));
  field.description = std::move(args.description);
  field.ai_enabled = args.ai_enabled;
  return field;
}

std::expected<void, VaultError> store_field_in_record(VaultManager& manager, const Uuid& record_id,
                                                      SecretField field) {
  const std::string target = record_id.to_string();
  TMBL_TRY_VOID(vault::require_unlocked_vault(manager, manager.monotonic_clock->now()));
  vault::VaultSession working = TMBL_TRY(vault::begin_staged_change(manager));
  vault::VaultSessionRelease release(working);
  if (auto appended =
          append_media_field(working.document, record_id, std::move(field), *manager.wall_clock);
      !appended) {
    vault::release_vault_session(working);
    return std::unexpected(audit_refusal(manager, target, std::move(appended).error()));
  }
  return save_checked(manager, std::move(working));
}

std::expected<Uuid, VaultError> add_media_field(VaultManager& manager, SecretField field,
                                                const MediaTarget& target) {
  if (target.record_id) {
    TMBL_TRY_VOID(store_field_in_record(manager, *target.record_id, std::move(field)));
    return *target.record_id;
  }
  return store_field_as_new_record(manager, std::move(field), target.folder_id);
}

}  // namespace tamberlyn::records
