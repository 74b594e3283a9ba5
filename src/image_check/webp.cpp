// WebP through libwebp: the features read from the container header, the image decoded into
// our own RGBA buffer. libwebp offers no memory limit; its working memory follows from the
// dimensions, which the caller has bounded. Animated files are not decoded.
#include <webp/decode.h>

#include "image_check/decoders.h"

namespace tamberlyn::image_check::detail {

std::optional<ImageSize> read_webp_size(Bytes bytes) {
  WebPBitstreamFeatures features{};
  if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK ||
      features.width <= 0 || features.height <= 0) {
    return std::nullopt;
  }
  return ImageSize{static_cast<std::uint32_t>(features.width),
                   static_cast<std::uint32_t>(features.height)};
}

std::optional<DecodedImage> decode_webp(Bytes bytes, const DecodeLimits& limits) {
  WebPDecoderConfig config;
  if (WebPInitDecoderConfig(&config) == 0) return std::nullopt;
  if (WebPGetFeatures(bytes.data(), bytes.size(), &config.input) != VP8_STATUS_OK ||
      config.input.has_animation != 0 || config.input.width <= 0 || config.input.height <= 0) {
    return std::nullopt;
  }
  std::optional<DecodedImage> out =
      allocate_rgba(static_cast<std::uint32_t>(config.input.width),
                    static_cast<std::uint32_t>(config.input.height), limits);
  if (!out) return std::nullopt;
  config.options.use_threads = 0;
  config.output.colorspace = MODE_RGBA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = out->rgba.data();
  config.output.u.RGBA.stride = static_cast<int>(out->width * 4);
  config.output.u.RGBA.size = out->rgba.size();
  const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) return std::nullopt;
  return out;
}

}  // namespace tamberlyn::image_check::detail
