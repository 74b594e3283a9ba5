#include "records/media.h"

#include <optional>
#include <utility>

#include "common/base64.h"
#include "common/uuid.h"
#include "image_check/check.h"
#include "records/inputs.h"
#include "records/rules.h"
#include "vault/model/error.h"
#include "vault/model/validate.h"

namespace tamberlyn::records {

using vault::FieldKind;
using vault::SecretField;
using vault::VaultError;

namespace {

// An input refusal answered as the vault error's text, before any frame.
std::unexpected<Refusal> media_refusal(std::string_view detail) {
  return std::unexpected(
      Refusal::verbatim(vault::format_vault_error_json(VaultError::invalid_input(detail))));
}

bool media_label_fits(std::string_view label) {
  return label.size() <= vault::kMaxFieldLabelBytes && !is_blank(label);
}

SecretField new_media_field(FieldKind kind, std::string label, std::string_view media_type,
                            SecretBytes bytes, const WallClock& clock) {
  SecretField field;
  field.handle = Uuid::v4();
  field.revision = Uuid::v4();
  field.label = std::move(label);
  field.kind = kind;
  field.media_type = std::string(media_type);
  field.updated_at_ms = clock.now_ms();
  // The media's bytes are megabytes, past what locked pages take: one copy into the field's own
  // storage, and `bytes` wipes itself.
  field.value.assign(bytes.span().begin(), bytes.span().end());
  return field;
}

}  // namespace

std::expected<SecretBytes, Refusal> decode_media_payload(std::string_view base64) {
  if (base64.size() > kMaxMediaBase64Bytes) {
    return std::unexpected(kMediaBase64SizeMessage);
  }
  std::optional<SecretBytes> decoded = base64_decode_secret(base64, Base64Variant::Standard);
  if (!decoded) return std::unexpected(kMediaBase64Message);
  return std::move(*decoded);
}

std::expected<SecretField, Refusal> validate_media_input(std::string_view kind, std::string label,
                                                         std::string_view media_type,
                                                         SecretBytes bytes,
                                                         const WallClock& clock) {
  // On a refusal the bytes wipe themselves as they go; a label is not secret.
  if (kind == kMediaKindImage) {
    {
      // Only the verdict counts; the pixels wipe themselves here.
      std::expected<image_check::DecodedImage, Refusal> checked =
          image_check::check_image_decodes(bytes.span(), media_type);
      if (!checked) return std::unexpected(std::move(checked).error());
    }
    if (!media_label_fits(label)) return media_refusal(kImageLabelMessage);
    if (!vault::is_allowed_image_media_type(media_type)) return media_refusal(kMediaImageTypeMessage);
    if (bytes.empty() || bytes.size() > vault::kMaxImageBytes) {
      return media_refusal(kMediaImageSizeMessage);
    }
    return new_media_field(FieldKind::Image, std::move(label), media_type, std::move(bytes),
                           clock);
  }
  if (kind == kMediaKindFile) {
    if (!media_label_fits(label)) return media_refusal(kMediaFileLabelMessage);
    if (media_type.empty() || !vault::is_allowed_media_type(media_type)) {
      return media_refusal(kMediaFileTypeMessage);
    }
    if (bytes.empty() || bytes.size() > vault::kMaxFileBytes) {
      return media_refusal(kMediaFileSizeMessage);
    }
    if (!vault::media_bytes_match_type(media_type, bytes.span())) {
      return media_refusal(kMediaFileContentMessage);
    }
    return new_media_field(FieldKind::File, std::move(label), media_type, std::move(bytes), clock);
  }
  return std::unexpected(kMediaKindMessage);
}

}  // namespace tamberlyn::records
