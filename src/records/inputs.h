// The page's input records for new fields: FieldInput (one text field), ImageInput (one image in
// Base64) and FieldUpdateInput (one text field of a record update), their readers over the
// command's parsed JSON arguments, and the turning of image inputs into image fields after the
// content check.
//
// A reader takes an object (unknown keys refused, required keys present, the parser has already
// refused repeated keys) or an array of the members in table order, and reports the first fault
// as an argument error for the dispatcher to name. Values and every text of an image input are
// wiped when the record is released; nothing here needs the vault or a lock.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/json_members.h"
#include "common/time.h"
#include "common/uuid.h"
#include "records/messages.h"
#include "vault/model/records.h"

namespace tamberlyn::records {

using vault::InputKind;
using vault::SecretField;

// The fault of a reader, worded like every other argument error ("missing field `label`",
// "unknown field `handle`, expected one of ...", "invalid type: ...").
using ArgumentError = json::ReadError;

inline constexpr std::size_t kMaxImagesPerInput = 20;
// 4 * ceil(10 MiB / 3): the Base64 text of the largest image.
inline constexpr std::size_t kMaxImageBase64Bytes = 13'981'016;

// One text field of add_record (and the field of add_data). Move-only; the value is wiped on
// release.
struct FieldInput {
  std::string label;
  std::string description;
  SecretBytes value;  // the UTF-8 bytes of the value text
  bool ai_enabled = false;
  InputKind input_kind = InputKind::Text;
};

// One image of add_record and update_record. Move-only; releasing it wipes all four texts.
struct ImageInput {
  ImageInput() = default;
  ImageInput(ImageInput&&) noexcept = default;
  ImageInput& operator=(ImageInput&&) noexcept = default;
  ImageInput(const ImageInput&) = delete;
  ImageInput& operator=(const ImageInput&) = delete;
  ~ImageInput();

  std::string label;
  std::string description;
  std::string media_type;
  std::string bytes_base64;
  bool ai_enabled = false;
};

// One entry of update_record's `fields`: a kept, changed or new text field. An absent key is
// not "keep" (description "", AI off, input kind text), except that no value keeps the stored
// one.
struct FieldUpdateInput {
  std::optional<Uuid> handle;  // none: a new field
  std::string label;
  std::string description;
  std::optional<SecretBytes> value;  // none: keep the stored value
  bool ai_enabled = false;
  InputKind input_kind = InputKind::Text;
};

// Readers over a parsed JSON value. The list readers take an array; the image list reader also
// takes null as no images.
[[nodiscard]] std::expected<FieldInput, ArgumentError> deserialize_field_input(
    const json::Value& value);
[[nodiscard]] std::expected<ImageInput, ArgumentError> deserialize_image_input(
    const json::Value& value);
[[nodiscard]] std::expected<FieldUpdateInput, ArgumentError> deserialize_field_update_input(
    const json::Value& value);
[[nodiscard]] std::expected<std::vector<FieldInput>, ArgumentError> read_field_inputs(
    const json::Value& value);
[[nodiscard]] std::expected<std::vector<ImageInput>, ArgumentError> read_image_inputs(
    const json::Value& value);
[[nodiscard]] std::expected<std::vector<FieldUpdateInput>, ArgumentError> read_field_update_inputs(
    const json::Value& value);

// Wipe and release. Releasing the records does the same; these make the moment explicit.
void drop_field_input(FieldInput& input) noexcept;
void drop_image_input(ImageInput& input) noexcept;

// At most 20 images (else "레코드별 이미지 상한을 초과했습니다" before any is decoded), each
// through validate_image_input in order; the first refusal is the result and everything built or
// not yet used is released. The error text goes to the page as it is: a plain sentence, or for the
// label check the JSON error text of InvalidInput.
[[nodiscard]] std::expected<std::vector<SecretField>, Refusal> build_record_images(
    std::vector<ImageInput> images, const WallClock& clock = system_wall_clock());

// The Base64 length, the strict standard Base64 decoding, check_image_decodes against the
// declared type, the label (at most 200 bytes, not blank); then a new image field holding the
// decoded bytes (fresh handle and revision, slot 0, input kind text, sharing off, stamped now).
[[nodiscard]] std::expected<SecretField, Refusal> validate_image_input(
    ImageInput image, const WallClock& clock = system_wall_clock());

}  // namespace tamberlyn::records
