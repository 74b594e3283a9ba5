#include "records/inputs.h"

#include "common/base64.h"
#include "common/json.h"
#include "common/result.h"
#include "image_check/check.h"
#include "records/rules.h"
#include "vault/model/error.h"
#include "vault/model/validate.h"

namespace tamberlyn::records {

using vault::MemberSpec;
using vault::ReadResult;
using vault::RecordShape;
using vault::UnknownKeys;

namespace {

constexpr std::string_view kInputKindNames[] = {"text", "password", "api_key", "number", "date"};

ReadResult<InputKind> read_input_kind(const json::Value& value) {
  // A plain string only: the page sends the name.
  if (!value.is_string())
    return std::unexpected(vault::invalid_type_error(value, "enum InputKind"));
  const std::size_t index =
      TMBL_TRY(vault::read_unit_enum(value, kInputKindNames, "enum InputKind"));
  return static_cast<InputKind>(index);
}

// A text straight into wiping storage: the value never passes through a plain string.
ReadResult<SecretBytes> read_secret_text(const json::Value& value) {
  if (!value.is_string()) return std::unexpected(vault::invalid_type_error(value, "a string"));
  const auto& s = value.get_ref<const json::Value::string_t&>();
  return SecretBytes(as_bytes(std::string_view(s.data(), s.size())));
}

constexpr MemberSpec kFieldInputMembers[] = {
    {"label", true, true},       {"description", false, false}, {"value", true, true},
    {"aiEnabled", false, false}, {"inputKind", false, false},
};
constexpr RecordShape kFieldInputShape{"struct FieldInput", kFieldInputMembers,
                                       UnknownKeys::Refuse};

constexpr MemberSpec kImageInputMembers[] = {
    {"label", true, true},       {"description", false, false}, {"mediaType", true, true},
    {"bytesBase64", true, true}, {"aiEnabled", false, false},
};
constexpr RecordShape kImageInputShape{"struct ImageInput", kImageInputMembers,
                                       UnknownKeys::Refuse};

// The array form takes two to six values: the handle and the label are both needed there.
constexpr MemberSpec kFieldUpdateMembers[] = {
    {"handle", false, true}, {"label", true, true},       {"description", false, false},
    {"value", false, false}, {"aiEnabled", false, false}, {"inputKind", false, false},
};
constexpr RecordShape kFieldUpdateShape{"struct FieldUpdateInput", kFieldUpdateMembers,
                                        UnknownKeys::Refuse};

void wipe_string(std::string& s) noexcept { drop_zeroizing_bytes(s); }

}  // namespace

ImageInput::~ImageInput() { drop_image_input(*this); }

void drop_field_input(FieldInput& input) noexcept {
  input.value.clear();
  std::string().swap(input.label);
  std::string().swap(input.description);
  input.ai_enabled = false;
}

void drop_image_input(ImageInput& input) noexcept {
  wipe_string(input.label);
  wipe_string(input.description);
  wipe_string(input.media_type);
  wipe_string(input.bytes_base64);
  input.ai_enabled = false;
}

std::expected<FieldInput, ArgumentError> deserialize_field_input(const json::Value& value) {
  FieldInput input;
  TMBL_TRY_VOID(vault::read_record(value, kFieldInputShape,
                                   [&](std::size_t i, const json::Value& v) -> ReadResult<void> {
                                     switch (i) {
                                       case 0:
                                         input.label = TMBL_TRY(vault::read_text(v));
                                         break;
                                       case 1:
                                         input.description = TMBL_TRY(vault::read_text(v));
                                         break;
                                       case 2:
                                         input.value = TMBL_TRY(read_secret_text(v));
                                         break;
                                       case 3:
                                         input.ai_enabled = TMBL_TRY(vault::read_bool(v));
                                         break;
                                       default:
                                         input.input_kind = TMBL_TRY(read_input_kind(v));
                                         break;
                                     }
                                     return {};
                                   }));
  return input;
}

std::expected<ImageInput, ArgumentError> deserialize_image_input(const json::Value& value) {
  ImageInput input;
  TMBL_TRY_VOID(vault::read_record(value, kImageInputShape,
                                   [&](std::size_t i, const json::Value& v) -> ReadResult<void> {
                                     switch (i) {
                                       case 0:
                                         input.label = TMBL_TRY(vault::read_text(v));
                                         break;
                                       case 1:
                                         input.description = TMBL_TRY(vault::read_text(v));
                                         break;
                                       case 2:
                                         input.media_type = TMBL_TRY(vault::read_text(v));
                                         break;
                                       case 3:
                                         input.bytes_base64 = TMBL_TRY(vault::read_text(v));
                                         break;
                                       default:
                                         input.ai_enabled = TMBL_TRY(vault::read_bool(v));
                                         break;
                                     }
                                     return {};
                                   }));
  return input;
}

std::expected<FieldUpdateInput, ArgumentError> deserialize_field_update_input(
    const json::Value& value) {
  FieldUpdateInput input;
  TMBL_TRY_VOID(vault::read_record(value, kFieldUpdateShape,
                                   [&](std::size_t i, const json::Value& v) -> ReadResult<void> {
                                     switch (i) {
                                       case 0:
                                         input.handle = TMBL_TRY(vault::read_optional_uuid(v));
                                         break;
                                       case 1:
                                         input.label = TMBL_TRY(vault::read_text(v));
                                         break;
                                       case 2:
                                         input.description = TMBL_TRY(vault::read_text(v));
                                         break;
                                       case 3:
                                         if (v.is_null()) {
                                           input.value.reset();
                                         } else {
                                           input.value = TMBL_TRY(read_secret_text(v));
                                         }
                                         break;
                                       case 4:
                                         input.ai_enabled = TMBL_TRY(vault::read_bool(v));
                                         break;
                                       default:
                                         input.input_kind = TMBL_TRY(read_input_kind(v));
                                         break;
                                     }
                                     return {};
                                   }));
  return input;
}

std::expected<std::vector<FieldInput>, ArgumentError> read_field_inputs(const json::Value& value) {
  return vault::read_vector<FieldInput>(value, deserialize_field_input);
}

std::expected<std::vector<ImageInput>, ArgumentError> read_image_inputs(const json::Value& value) {
  if (value.is_null()) return std::vector<ImageInput>{};
  return vault::read_vector<ImageInput>(value, deserialize_image_input);
}

std::expected<std::vector<FieldUpdateInput>, ArgumentError> read_field_update_inputs(
    const json::Value& value) {
  return vault::read_vector<FieldUpdateInput>(value, deserialize_field_update_input);
}

std::expected<std::vector<SecretField>, Refusal> build_record_images(std::vector<ImageInput> images,
                                                                     const WallClock& clock) {
  // Too many: refused before any is decoded; the inputs wipe themselves as they go.
  if (images.size() > kMaxImagesPerInput) return std::unexpected(kMediaCountMessage);
  std::vector<SecretField> fields;
  fields.reserve(images.size());
  for (ImageInput& image : images) {
    std::expected<SecretField, Refusal> field = validate_image_input(std::move(image), clock);
    if (!field) return std::unexpected(std::move(field).error());
    fields.push_back(std::move(*field));
  }
  return fields;
}

std::expected<SecretField, Refusal> validate_image_input(ImageInput image, const WallClock& clock) {
  if (image.bytes_base64.size() > kMaxImageBase64Bytes) {
    return std::unexpected(kImageBase64SizeMessage);
  }
  std::optional<SecretBytes> decoded =
      base64_decode_secret(image.bytes_base64, Base64Variant::Standard);
  drop_zeroizing_bytes(image.bytes_base64);
  if (!decoded) return std::unexpected(kImageBase64Message);
  {
    // Only the verdict is needed; the pixels wipe themselves here.
    std::expected<image_check::DecodedImage, Refusal> checked =
        image_check::check_image_decodes(decoded->span(), image.media_type);
    if (!checked) return std::unexpected(std::move(checked).error());
  }
  if (image.label.size() > vault::kMaxFieldLabelBytes || is_blank(image.label)) {
    return std::unexpected(Refusal::verbatim(
        vault::format_vault_error_json(VaultError::invalid_input(kImageLabelMessage))));
  }
  SecretField field;
  field.handle = Uuid::v4();
  field.revision = Uuid::v4();
  field.kind = vault::FieldKind::Image;
  field.label = image.label;
  field.description = image.description;
  field.media_type = image.media_type;
  field.ai_enabled = image.ai_enabled;
  field.updated_at_ms = clock.now_ms();
  // The decoded bytes are copied into the field's own wiping storage; `decoded` wipes itself.
  field.value.assign(decoded->span().begin(), decoded->span().end());
  return field;
}

}  // namespace tamberlyn::records
