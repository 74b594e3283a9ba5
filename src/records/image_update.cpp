#include "records/image_update.h"

#include <utility>

#include "common/json.h"
#include "common/record_codec.h"
#include "common/result.h"
#include "records/audited_change.h"
#include "records/media.h"
#include "records/rules.h"
#include "records/staged_save.h"
#include "vault/manager/manager.h"
#include "vault/model/audit_log.h"
#include "vault/model/validate.h"

namespace tamberlyn::records {

using vault::AuditAction;
using vault::AuditActorKind;
using vault::FieldKind;
using vault::SecretField;
using vault::VaultDocument;
using vault::VaultError;
using vault::VaultManager;
using vault::VaultRecord;

namespace {

// The content field stands in only for the picture; the field's own label is checked inside.
constexpr std::string_view kImageUpdatePlaceholderLabel = "image";

// The Base64 text goes straight into wiping storage.
constexpr json::Member<ImageUpdateCommand> kImageUpdateMembers[] = {
    json::field<&ImageUpdateCommand::record_id>("recordId", json::uuid),
    json::field<&ImageUpdateCommand::handle>("handle", json::uuid),
    json::field<&ImageUpdateCommand::label>("label", json::text),
    json::field<&ImageUpdateCommand::description>("description", json::text,
                                                  json::Presence::Defaulted),
    json::field<&ImageUpdateCommand::ai_enabled>("aiEnabled", json::boolean,
                                                 json::Presence::Defaulted),
    json::field<&ImageUpdateCommand::media_type>("mediaType", json::nullable(json::text),
                                                 json::Presence::Defaulted),
    json::field<&ImageUpdateCommand::bytes_base64>(
        "bytesBase64", json::nullable(json::secret_bytes), json::Presence::Defaulted)};
constexpr json::Record<ImageUpdateCommand> kImageUpdateRecord{"struct ImageUpdateCommand",
                                                              kImageUpdateMembers};

std::unexpected<VaultError> image_update_refusal(std::string_view detail) {
  return std::unexpected(VaultError::invalid_input(detail));
}

void replace_image_label(std::string& label, std::string text) {
  drop_zeroizing_bytes(label);
  label = std::move(text);
}

// The steps on the staged copy, in the order that decides which refusal wins.
std::expected<void, VaultError> apply_image_update(VaultDocument& document,
                                                   PreparedImageUpdate& update,
                                                   const std::string& target,
                                                   const WallClock& clock) {
  if (update.label.size() > vault::kMaxFieldLabelBytes || is_blank(update.label) ||
      update.description.size() > vault::kMaxFieldDescriptionBytes) {
    return image_update_refusal(kImageLabelMessage);
  }
  if (update.content) TMBL_TRY_VOID(vault::validate_secret_field(*update.content));
  VaultRecord* record = find_record(document, update.record_id);
  if (record == nullptr) return image_update_refusal(kImageNotFoundMessage);
  std::string label;
  if (record->standalone) {
    label = TMBL_TRY(make_unique_record_label(document, update.label, record->folder_id,
                                              RecordKind::Standalone, record->id));
  } else {
    label = update.label;
  }
  SecretField* field = nullptr;
  for (SecretField& each : record->fields) {
    if (each.handle == update.handle && each.kind == FieldKind::Image) {
      field = &each;
      break;
    }
  }
  if (field == nullptr) return image_update_refusal(kImageNotFoundMessage);

  const std::uint64_t now = clock.now_ms();
  const bool content_changed =
      update.content && (!vault::field_values_equal(*update.content, *field) ||
                         update.content->media_type != field->media_type);
  if (content_changed) field->ai_value_shared = false;
  if (content_changed || update.ai_enabled != field->ai_enabled) field->revision = Uuid::v4();
  // A change of the AI switch alone is not an edit of the picture.
  if (label != field->label || update.description != field->description || update.content) {
    field->updated_at_ms = now;
  }
  replace_image_label(field->label, std::move(label));
  field->description = std::move(update.description);
  field->ai_enabled = update.ai_enabled;
  if (update.content) {
    // The stored bytes are released by the wiping allocator; the new ones are held inline until
    // the save writes them to an attachment file of their own.
    field->value = std::move(update.content->value);
    field->attachment.reset();
    field->media_type = std::move(update.content->media_type);
  }
  if (record->standalone && record->label != field->label) {
    replace_image_label(record->label, field->label);
    record->updated_at_ms = now;
  }
  return vault::append_audit_event(document, AuditActorKind::User, AuditAction::Update, target,
                                   "ok", clock);
}

}  // namespace

std::expected<ImageUpdateCommand, ArgumentError> read_image_update_command(
    const json::Value& value) {
  return json::read_declared(value, kImageUpdateRecord);
}

std::expected<PreparedImageUpdate, Refusal> prepare_image_update(ImageUpdateCommand command,
                                                                 const WallClock& clock) {
  PreparedImageUpdate out;
  if (command.media_type && command.bytes_base64) {
    SecretBytes bytes = TMBL_TRY(decode_media_payload(command.bytes_base64->view()));
    command.bytes_base64->clear();
    out.content = TMBL_TRY(validate_media_input(kMediaKindImage,
                                                std::string(kImageUpdatePlaceholderLabel),
                                                *command.media_type, std::move(bytes), clock));
  }
  out.record_id = command.record_id;
  out.handle = command.handle;
  out.label = std::move(command.label);
  out.description = std::move(command.description);
  out.ai_enabled = command.ai_enabled;
  return out;
}

std::expected<void, VaultError> update_image(VaultManager& manager, PreparedImageUpdate update) {
  TMBL_TRY_VOID(vault::require_unlocked_vault(manager, manager.monotonic_clock->now()));
  const std::string target = update.handle.to_string();
  return run_audited_change(manager, target, [&](VaultDocument& document) {
    return apply_image_update(document, update, target, *manager.wall_clock);
  });
}

}  // namespace tamberlyn::records
