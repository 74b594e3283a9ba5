// QOI through the reference decoder. It has no memory limit of its own: its one allocation is
// the RGBA image, whose size the caller has bounded through the header. It also pads a stream
// that ends early with copies of the last pixel, so the end marker is checked here.
#include <qoi.h>

#include "image_check/decoders.h"

namespace tamberlyn::image_check::detail {

namespace {

constexpr std::uint8_t kEndMarker[8] = {0, 0, 0, 0, 0, 0, 0, 1};
constexpr std::size_t kHeaderBytes = 14;

}  // namespace

std::optional<ImageSize> read_qoi_size(Bytes bytes) {
  if (!has(bytes, 0, kHeaderBytes)) return std::nullopt;
  return ImageSize{be32(bytes, 4), be32(bytes, 8)};
}

std::optional<DecodedImage> decode_qoi(Bytes bytes, const DecodeLimits& limits) {
  const std::optional<ImageSize> size = read_qoi_size(bytes);
  if (!size || bytes.size() < kHeaderBytes + sizeof(kEndMarker) ||
      std::memcmp(bytes.data() + bytes.size() - sizeof(kEndMarker), kEndMarker,
                  sizeof(kEndMarker)) != 0) {
    return std::nullopt;
  }
  std::optional<DecodedImage> out = allocate_rgba(size->width, size->height, limits);
  if (!out) return std::nullopt;
  qoi_desc desc{};
  void* pixels = qoi_decode(bytes.data(), static_cast<int>(bytes.size()), &desc, 4);
  if (pixels == nullptr) return std::nullopt;
  const bool same = desc.width == out->width && desc.height == out->height;
  if (same) std::memcpy(out->rgba.data(), pixels, out->rgba.size());
  secure_wipe(pixels, std::size_t{desc.width} * desc.height * 4);
  std::free(pixels);
  if (!same) return std::nullopt;
  return out;
}

}  // namespace tamberlyn::image_check::detail
