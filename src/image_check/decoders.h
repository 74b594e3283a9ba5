// The per-format pieces behind check_image_decodes: signature recognition, header readers that
// give the dimensions without touching pixel data, and decoders that write straight 8-bit RGBA
// under DecodeLimits. Internal to the image check library (and its tests).
//
// Every decoder allocates its output through allocate_rgba (which refuses more than the limits
// allow) before it hands the buffer to a library, so no exception is ever raised inside a C
// library's frames. A decoder returns none on any failure, a limit being hit included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "common/bytes.h"
#include "image_check/check.h"

namespace tamberlyn::image_check::detail {

// Formats told apart by their signature. TGA carries none and is never recognised; the last
// four are recognised only to be refused.
enum class ImageFormat {
  Png,
  Jpeg,
  Gif,
  WebP,
  Pnm,
  Tiff,
  Bmp,
  Ico,
  Hdr,
  Qoi,
  Dds,
  OpenExr,
  Farbfeld,
  Avif,
};

std::optional<ImageFormat> recognise_image_format(std::span<const std::uint8_t> bytes);
bool is_accepted_format(ImageFormat format);
// The media type of an accepted format.
std::string_view format_media_type(ImageFormat format);

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool operator==(const ImageSize&) const = default;
};

struct DecodeLimits {
  std::uint32_t max_width = kMaxImageSide;
  std::uint32_t max_height = kMaxImageSide;
  std::size_t max_memory = kMaxDecoderMemoryBytes;
};

using Bytes = std::span<const std::uint8_t>;

// Header readers: the dimensions as the header states them, none when it cannot be read.
std::optional<ImageSize> read_png_size(Bytes bytes);
std::optional<ImageSize> read_jpeg_size(Bytes bytes);
std::optional<ImageSize> read_gif_size(Bytes bytes);
std::optional<ImageSize> read_webp_size(Bytes bytes);
std::optional<ImageSize> read_pnm_size(Bytes bytes);
std::optional<ImageSize> read_tiff_size(Bytes bytes);
std::optional<ImageSize> read_bmp_size(Bytes bytes);
std::optional<ImageSize> read_ico_size(Bytes bytes);
std::optional<ImageSize> read_hdr_size(Bytes bytes);
std::optional<ImageSize> read_qoi_size(Bytes bytes);

// Decoders.
std::optional<DecodedImage> decode_png(Bytes bytes, const DecodeLimits& limits);
std::optional<DecodedImage> decode_jpeg(Bytes bytes, const DecodeLimits& limits);
std::optional<DecodedImage> decode_gif(Bytes bytes, const DecodeLimits& limits);
std::optional<DecodedImage> decode_webp(Bytes bytes, const DecodeLimits& limits);
std::optional<DecodedImage> decode_pnm(Bytes bytes, const DecodeLimits& limits);
std::optional<DecodedImage> decode_tiff(Bytes bytes, const DecodeLimits& limits);
std::optional<DecodedImage> decode_bmp(Bytes bytes, const DecodeLimits& limits);
std::optional<DecodedImage> decode_ico(Bytes bytes, const DecodeLimits& limits);
std::optional<DecodedImage> decode_hdr(Bytes bytes, const DecodeLimits& limits);
std::optional<DecodedImage> decode_qoi(Bytes bytes, const DecodeLimits& limits);

// An RGBA image of width x height, every pixel transparent black; none when a side is 0 or
// above the limits or the buffer would pass kMaxRgbaBytes, or when memory runs out.
std::optional<DecodedImage> allocate_rgba(std::uint64_t width, std::uint64_t height,
                                          const DecodeLimits& limits);

// Allocations of a library that lets us supply them: counted against a cap, each block wiped
// when freed (decoders keep rows of the secret image in them). Not thread-safe; one per decode.
class MemoryBudget {
 public:
  explicit MemoryBudget(std::size_t cap) : cap_(cap) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // Null when the block would take the total past the cap, or when malloc fails.
  void* allocate(std::size_t bytes) noexcept;
  void release(void* p) noexcept;
  std::size_t in_use() const noexcept { return in_use_; }

 private:
  std::size_t cap_;
  std::size_t in_use_ = 0;
};

// Bounds-checked big- and little-endian reads; false/0 past the end.
inline bool has(Bytes b, std::size_t offset, std::size_t n) {
  return offset <= b.size() && n <= b.size() - offset;
}
inline std::uint16_t le16(Bytes b, std::size_t o) {
  return static_cast<std::uint16_t>(b[o] | b[o + 1] << 8);
}
inline std::uint32_t le32(Bytes b, std::size_t o) {
  return static_cast<std::uint32_t>(b[o]) | static_cast<std::uint32_t>(b[o + 1]) << 8 |
         static_cast<std::uint32_t>(b[o + 2]) << 16 | static_cast<std::uint32_t>(b[o + 3]) << 24;
}
inline std::uint32_t be32(Bytes b, std::size_t o) {
  return static_cast<std::uint32_t>(b[o]) << 24 | static_cast<std::uint32_t>(b[o + 1]) << 16 |
         static_cast<std::uint32_t>(b[o + 2]) << 8 | static_cast<std::uint32_t>(b[o + 3]);
}

// Puts one pixel into an RGBA buffer.
inline void put_rgba(std::uint8_t* px, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                     std::uint8_t a) {
  px[0] = r;
  px[1] = g;
  px[2] = b;
  px[3] = a;
}

// A sample of `maxval` scaled to 0..255, rounded.
inline std::uint8_t scale_to_8bit(std::uint32_t value, std::uint32_t maxval) {
  return static_cast<std::uint8_t>((value * 255u + maxval / 2) / maxval);
}

}  // namespace tamberlyn::image_check::detail
