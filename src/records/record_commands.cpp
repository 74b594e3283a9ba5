#include "records/record_commands.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "common/json.h"
#include "common/result.h"
#include "records/ai_switches.h"
#include "records/audited_change.h"
#include "records/document_edits.h"
#include "records/rules.h"
#include "records/staged_save.h"
#include "vault/manager/manager.h"
#include "vault/model/audit_log.h"
#include "vault/model/failure.h"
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

using vault::failure::invalid;

bool is_media(const SecretField& field) {
  return field.kind == FieldKind::Image || field.kind == FieldKind::File;
}

// One named member of the argument object: none when it is absent.
const json::Value* argument(const json::Value& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  const auto& object = args.get_ref<const json::Object&>();
  const auto it = object.find(json::Value::string_t(key));
  return it == object.end() ? nullptr : &it->second;
}

template <class T>
std::expected<T, CommandArgumentError> named(std::string_view key,
                                             std::expected<T, ArgumentError> read) {
  if (!read)
    return std::unexpected(CommandArgumentError{std::string(key), std::move(read).error()});
  return std::move(*read);
}

std::unexpected<CommandArgumentError> missing(std::string_view key) {
  return std::unexpected(CommandArgumentError{std::string(key), json::missing_field_error(key)});
}

// A revision change that moves the field's standing grants along.
struct RevisionMove {
  Uuid handle;
  Uuid old_revision;
  Uuid new_revision;
};

void replace_label(std::string& label, std::string text) {
  drop_zeroizing_bytes(label);
  label = std::move(text);
}

// Steps of the update on the staged copy, in the order that decides which refusal wins.
std::expected<void, VaultError> apply_record_update(VaultDocument& document, PreparedUpdate& update,
                                                    const WallClock& clock) {
  if (update.label.size() > vault::kMaxRecordLabelBytes || is_blank(update.label)) {
    return invalid(kRecordLabelMessage);
  }
  for (const FieldUpdateInput& in : update.fields) {
    if (in.label.size() > vault::kMaxFieldLabelBytes || is_blank(in.label) ||
        in.description.size() > vault::kMaxFieldDescriptionBytes ||
        (in.value && in.value->size() > vault::kMaxTextValueBytes)) {
      return invalid(kUpdateInputSizeMessage);
    }
  }
  std::unordered_set<Uuid> named_handles;
  for (const FieldUpdateInput& in : update.fields) {
    if (in.handle && !named_handles.insert(*in.handle).second) {
      return invalid(kDuplicateFieldMessage);
    }
  }
  VaultRecord* record = find_record(document, update.record_id);
  if (record == nullptr) return invalid(kRecordNotFoundMessage);
  std::unordered_map<Uuid, std::size_t> text_fields;
  std::size_t media = 0;
  for (std::size_t i = 0; i < record->fields.size(); ++i) {
    if (record->fields[i].kind == FieldKind::Text) {
      text_fields.emplace(record->fields[i].handle, i);
    } else {
      ++media;
    }
  }
  for (const Uuid& handle : named_handles) {
    if (!text_fields.contains(handle)) return invalid(kUpdateHandleMessage);
  }
  if (media + update.fields.size() > vault::kMaxFieldsPerRecord) {
    return invalid(kFieldCountMessage);
  }

  const std::uint64_t now = clock.now_ms();
  std::vector<SecretField> built;
  built.reserve(update.fields.size() + media);
  std::vector<RevisionMove> moves;
  for (FieldUpdateInput& in : update.fields) {
    SecretField field;
    if (!in.handle) {
      field.handle = Uuid::v4();
      field.revision = Uuid::v4();
      field.updated_at_ms = now;
    } else {
      const SecretField& stored = record->fields[text_fields.at(*in.handle)];
      field = stored;
      const bool value_differs =
          in.value && !std::equal(in.value->span().begin(), in.value->span().end(),
                                  stored.value.begin(), stored.value.end());
      const bool switch_differs = in.ai_enabled != stored.ai_enabled;
      if (value_differs || switch_differs) field.revision = Uuid::v4();
      if (value_differs) field.ai_value_shared = false;
      if (value_differs || in.label != stored.label || in.description != stored.description ||
          in.input_kind != stored.input_kind) {
        field.updated_at_ms = now;
      }
      if (switch_differs && !value_differs) {
        moves.push_back({stored.handle, stored.revision, field.revision});
      }
    }
    replace_label(field.label, std::move(in.label));
    field.description = std::move(in.description);
    field.ai_enabled = in.ai_enabled;
    field.input_kind = in.input_kind;
    if (in.value) {
      // The stored bytes are overwritten in place or released by the wiping allocator.
      field.value.assign(in.value->span().begin(), in.value->span().end());
      in.value->clear();
    }
    TMBL_TRY_VOID(vault::validate_secret_field(field));
    built.push_back(std::move(field));
  }
  // A text field the edit no longer names was removed: recorded like every deletion, so that
  // a pairing does not bring it back.
  std::vector<Uuid> removed;
  for (SecretField& field : record->fields) {
    if (is_media(field)) {
      built.push_back(std::move(field));
    } else if (!named_handles.contains(field.handle)) {
      removed.push_back(field.handle);
    }
  }

  std::string label;
  if (record->standalone) {
    if (built.size() != 1) return invalid(kStandaloneSingleMessage);
    label = TMBL_TRY(make_unique_record_label(document, built[0].label, record->folder_id,
                                              RecordKind::Standalone, record->id));
    if (label != built[0].label) replace_label(built[0].label, label);
  } else {
    make_field_labels_unique(built);
    for (const SecretField& field : built) {
      if (field.label.size() > vault::kMaxFieldLabelBytes) {
        return invalid(vault::kFieldLabelMessage);
      }
    }
    label = TMBL_TRY(make_unique_record_label(document, update.label, record->folder_id,
                                              RecordKind::Grouped, record->id));
  }

  replace_label(record->label, std::move(label));
  record->updated_at_ms = now;
  for (SecretField& old : record->fields) drop_zeroizing_bytes(old.label);
  record->fields = std::move(built);
  for (const RevisionMove& move : moves) {
    carry_grants_to_new_revision(document.ai.approvals, move.handle, move.old_revision,
                                 move.new_revision);
  }
  add_tombstones(document, std::move(removed), clock);
  assign_management_slots(document.records);
  const std::string target = update.record_id.to_string();
  TMBL_TRY_VOID(vault::append_audit_event(document, AuditActorKind::User, AuditAction::Update,
                                          target, "ok", clock));
  for (SecretField& image : update.images) {
    TMBL_TRY_VOID(append_media_field(document, update.record_id, std::move(image), clock));
  }
  return {};
}

}  // namespace

// ---- add_record ---------------------------------------------------------------------------

std::expected<AddRecordArgs, CommandArgumentError> read_add_record_args(const json::Value& args) {
  AddRecordArgs out;
  const json::Value* label = argument(args, "label");
  if (label == nullptr) return missing("label");
  out.label = TMBL_TRY(named("label", json::read_text(*label)));
  const json::Value* fields = argument(args, "fields");
  if (fields == nullptr) return missing("fields");
  out.fields = TMBL_TRY(named("fields", read_field_inputs(*fields)));
  if (const json::Value* images = argument(args, "images")) {
    out.images = TMBL_TRY(named("images", read_image_inputs(*images)));
  }
  if (const json::Value* folder = argument(args, "folderId")) {
    out.folder_id = TMBL_TRY(named("folderId", json::read_optional_uuid(*folder)));
  }
  return out;
}

std::expected<PreparedRecord, Refusal> prepare_add_record(AddRecordArgs args,
                                                          const WallClock& clock) {
  PreparedRecord out;
  out.label = std::move(args.label);
  out.folder_id = args.folder_id;
  out.fields.reserve(args.fields.size() + args.images.size());
  for (FieldInput& input : args.fields) {
    SecretField field = new_secret_field(std::move(input.label), input.value.span(), clock);
    field.description = std::move(input.description);
    field.input_kind = input.input_kind;
    field.ai_enabled = input.ai_enabled;
    drop_field_input(input);
    out.fields.push_back(std::move(field));
  }
  std::vector<SecretField> images = TMBL_TRY(build_record_images(std::move(args.images), clock));
  for (SecretField& image : images) out.fields.push_back(std::move(image));
  return out;
}

std::expected<Uuid, VaultError> add_record(VaultManager& manager, PreparedRecord record) {
  TMBL_TRY_VOID(vault::require_unlocked_vault(manager, manager.monotonic_clock->now()));
  vault::VaultSession working = TMBL_TRY(vault::begin_staged_change(manager));
  vault::VaultSessionRelease release(working);
  std::expected<Uuid, VaultError> id =
      create_named_record(working.document, std::move(record.label), std::move(record.fields),
                          record.folder_id, *manager.wall_clock);
  if (!id) {
    vault::release_vault_session(working);
    return std::unexpected(audit_refusal(manager, kRecordAuditTarget, std::move(id).error()));
  }
  TMBL_TRY_VOID(save_checked(manager, std::move(working)));
  return *id;
}

// ---- update_record ------------------------------------------------------------------------

std::expected<UpdateRecordArgs, CommandArgumentError> read_update_record_args(
    const json::Value& args) {
  UpdateRecordArgs out;
  const json::Value* id = argument(args, "recordId");
  if (id == nullptr) return missing("recordId");
  out.record_id = TMBL_TRY(named("recordId", json::read_uuid(*id)));
  const json::Value* label = argument(args, "label");
  if (label == nullptr) return missing("label");
  out.label = TMBL_TRY(named("label", json::read_text(*label)));
  const json::Value* fields = argument(args, "fields");
  if (fields == nullptr) return missing("fields");
  out.fields = TMBL_TRY(named("fields", read_field_update_inputs(*fields)));
  if (const json::Value* images = argument(args, "images")) {
    out.images = TMBL_TRY(named("images", read_image_inputs(*images)));
  }
  return out;
}

std::expected<PreparedUpdate, Refusal> prepare_update_record(UpdateRecordArgs args,
                                                             const WallClock& clock) {
  PreparedUpdate out;
  out.images = TMBL_TRY(build_record_images(std::move(args.images), clock));
  out.record_id = args.record_id;
  out.label = std::move(args.label);
  out.fields = std::move(args.fields);
  return out;
}

std::expected<void, VaultError> update_record(VaultManager& manager, PreparedUpdate update) {
  TMBL_TRY_VOID(vault::require_unlocked_vault(manager, manager.monotonic_clock->now()));
  return run_audited_change(manager, update.record_id.to_string(), [&](VaultDocument& document) {
    return apply_record_update(document, update, *manager.wall_clock);
  });
}

// ---- shared -------------------------------------------------------------------------------

std::expected<void, VaultError> append_media_field(VaultDocument& document, const Uuid& record_id,
                                                   SecretField field, const WallClock& clock) {
  if (!is_media(field)) return invalid(kNotMediaFieldMessage);
  TMBL_TRY_VOID(vault::validate_secret_field(field));
  VaultRecord* record = find_record(document, record_id);
  if (record == nullptr) return invalid(kRecordNotFoundMessage);
  if (record->standalone) return invalid(kStandaloneNoAddMessage);
  const auto media = static_cast<std::size_t>(
      std::count_if(record->fields.begin(), record->fields.end(), is_media));
  if (media >= kMaxMediaFieldsPerRecord || record->fields.size() >= vault::kMaxFieldsPerRecord) {
    return invalid(kMediaCountMessage);
  }
  record->fields.push_back(std::move(field));
  assign_management_slots(document.records);
  return vault::append_audit_event(document, AuditActorKind::User, AuditAction::Update,
                                   record_id.to_string(), "ok", clock);
}

}  // namespace tamberlyn::records
