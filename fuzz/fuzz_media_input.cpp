// Media uploads come from the page: the image update command and the media target as JSON, the
// payload as Base64, the content as raw bytes. Every input must end in a value or a non-empty
// refusal, and an accepted field must hold exactly the bytes it was given, of its kind, within
// its bounds (anything else aborts).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/json.h"
#include "image_check/check.h"
#include "records/add_media.h"
#include "records/image_update.h"
#include "records/media.h"
#include "records/record_icon.h"
#include "vault/model/validate.h"

using namespace tamberlyn;
using namespace tamberlyn::records;

namespace {

constexpr std::array<std::string_view, 9> kFuzzFileTypes = {
    "audio/mpeg", "audio/wav",  "audio/ogg",       "audio/mp4", "audio/flac",
    "video/mp4",  "video/webm", "video/quicktime", "application/octet-stream"};

void check_field(const std::expected<vault::SecretField, Refusal>& field,
                 std::span<const std::uint8_t> bytes) {
  if (!field) {
    if (field.error().text().empty()) std::abort();
    return;
  }
  const bool image = field->kind == vault::FieldKind::Image;
  const std::size_t bound = image ? vault::kMaxImageBytes : vault::kMaxFileBytes;
  if (field->kind == vault::FieldKind::Text || field->value.empty() ||
      field->value.size() > bound || field->attachment || !field->media_type ||
      !std::equal(bytes.begin(), bytes.end(), field->value.begin(), field->value.end()) ||
      !vault::validate_secret_field(*field)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
  switch (data[0] % 5) {
    case 0: {
      auto value = json::parse(rest);
      if (!value) return 0;
      auto command = read_image_update_command(*value);
      if (!command) {
        if (command.error().message.empty()) std::abort();
        return 0;
      }
      auto prepared = prepare_image_update(std::move(*command));
      if (!prepared && prepared.error().text().empty()) std::abort();
      if (prepared && prepared->content &&
          prepared->content->kind != vault::FieldKind::Image) {
        std::abort();
      }
      return 0;
    }
    case 1: {
      auto value = json::parse(rest);
      if (!value) return 0;
      auto target = read_media_target(*value);
      if (!target && target.error().message.empty()) std::abort();
      return 0;
    }
    case 2: {
      auto bytes = decode_media_payload(text);
      if (!bytes) {
        if (bytes.error().text().empty()) std::abort();
        return 0;
      }
      const SecretBytes copy = bytes->clone();
      check_field(validate_media_input(kMediaKindFile, "clip", "audio/mpeg", std::move(*bytes)),
                  copy.span());
      return 0;
    }
    case 3: {
      if (rest.empty()) return 0;
      // The declared type: one the signature shows for images, one of a list for files.
      const std::span<const std::uint8_t> content = rest.subspan(1);
      if (rest[0] & 1) {
        const auto declared = image_check::image_media_type_of(content);
        check_field(validate_media_input(kMediaKindImage, "scan", declared.value_or("image/png"),
                                         SecretBytes(content)),
                    content);
      } else {
        const std::string_view type = kFuzzFileTypes[(rest[0] >> 1) % kFuzzFileTypes.size()];
        check_field(validate_media_input(kMediaKindFile, "clip", type, SecretBytes(content)),
                    content);
      }
      return 0;
    }
    default: {
      auto icon = prepare_record_icon(Uuid::v4(), "image/png", text);
      if (!icon && icon.error().text().empty()) std::abort();
      if (icon && (icon->bytes.empty() || icon->media_type != "image/png")) std::abort();
      return 0;
    }
  }
}
