#include "records/inputs.h"

#include "common/base64.h"
#include "common/json.h"
#include "common/record_codec.h"
#include "common/result.h"
#include "image_check/check.h"
#include "records/rules.h"
#include "vault/model/error.h"
#include "vault/model/validate.h"

namespace tamberlyn::records {

using json::Presence;
using json::ReadResult;

namespace {

constexpr std::string_view kInputKindNames[] = {"text", "password", "api_key", "number", "date"};

ReadResult<InputKind> read_input_kind(const json::Value& value) {
  // A plain string only: the page sends the name.
  if (!value.is_string()) return std::unexpected(json::invalid_type_error(value, "enum InputKind"));
  const std::size_t index =
      TMBL_TRY(json::read_unit_enum(value, kInputKindNames, "enum InputKind"));
  return static_cast<InputKind>(index);
}

// The page's inputs are only read.
constexpr auto kInputKind = json::custom<nullptr, read_input_kind>;

constexpr json::Member<FieldInput> kFieldInputMembers[] = {
    json::field<&FieldInput::label>("label", json::text),
    json::field<&FieldInput::description>("description", json::text, Presence::Defaulted),
    json::field<&FieldInput::value>("value", json::secret_bytes),
    json::field<&FieldInput::ai_enabled>("aiEnabled", json::boolean, Presence::Defaulted),
    json::field<&FieldInput::input_kind>("inputKind", kInputKind, Presence::Defaulted)};
constexpr json::Record<FieldInput> kFieldInputRecord{"struct FieldInput", kFieldInputMembers};

constexpr json::Member<ImageInput> kImageInputMembers[] = {
    json::field<&ImageInput::label>("label", json::text),
    json::field<&ImageInput::description>("description", json::text, Presence::Defaulted),
    json::field<&ImageInput::media_type>("mediaType", json::text),
    json::field<&ImageInput::bytes_base64>("bytesBase64", json::text),
    json::field<&ImageInput::ai_enabled>("aiEnabled", json::boolean, Presence::Defaulted)};
constexpr json::Record<ImageInput> kImageInputRecord{"struct ImageInput", kImageInputMembers};

// The array form takes two to six values: the handle and the label are both needed there.
constexpr json::Member<FieldUpdateInput> kFieldUpdateMembers[] = {
    json::field<&FieldUpdateInput::handle>("handle", json::nullable(json::uuid),
                                           Presence::RequiredInArray),
    json::field<&FieldUpdateInput::label>("label", json::text),
    json::field<&FieldUpdateInput::description>("description", json::text, Presence::Defaulted),
    json::field<&FieldUpdateInput::value>("value", json::nullable(json::secret_bytes),
                                          Presence::Defaulted),
    json::field<&FieldUpdateInput::ai_enabled>("aiEnabled", json::boolean, Presence::Defaulted),
    json::field<&FieldUpdateInput::input_kind>("inputKind", kInputKind, Presence::Defaulted)};
constexpr json::Record<FieldUpdateInput> kFieldUpdateRecord{"struct FieldUpdateInput",
                                                            kFieldUpdateMembers};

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
  return json::read_declared(value, kFieldInputRecord);
}

std::expected<ImageInput, ArgumentError> deserialize_image_input(const json::Value& value) {
  return json::read_declared(value, kImageInputRecord);
}

std::expected<FieldUpdateInput, ArgumentError> deserialize_field_update_input(
    const json::Value& value) {
  return json::read_declared(value, kFieldUpdateRecord);
}

std::expected<std::vector<FieldInput>, ArgumentError> read_field_inputs(const json::Value& value) {
  return json::read_vector<FieldInput>(value, deserialize_field_input);
}

std::expected<std::vector<ImageInput>, ArgumentError> read_image_inputs(const json::Value& value) {
  if (value.is_null()) return std::vector<ImageInput>{};
  return json::read_vector<ImageInput>(value, deserialize_image_input);
}

std::expected<std::vector<FieldUpdateInput>, ArgumentError> read_field_update_inputs(
    const json::Value& value) {
  return json::read_vector<FieldUpdateInput>(value, deserialize_field_update_input);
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
