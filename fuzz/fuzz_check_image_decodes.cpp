// Image bytes come from the page as uploads: any input must end in decoded pixels or one of the
// check's refusals, and accepted pixels must fill exactly width x height x 4 bytes within the
// limits. The declared type is the one the signature shows, so every decoder is reached.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "image_check/check.h"

using namespace tamberlyn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto declared = image_check::image_media_type_of(bytes);
  auto result = image_check::check_image_decodes(bytes, declared.value_or("image/png"));
  if (!result) {
    if (result.error().text().empty()) std::abort();
    return 0;
  }
  if (!declared || result->width == 0 || result->height == 0 ||
      result->width > image_check::kMaxImageSide || result->height > image_check::kMaxImageSide ||
      result->rgba.size() != std::size_t{result->width} * result->height * 4 ||
      result->rgba.size() > image_check::kMaxRgbaBytes) {
    std::abort();
  }
  return 0;
}
