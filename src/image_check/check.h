// The content check of every image the page uploads: the format is recognised from the bytes
// alone and must match the declared media type, the dimensions are read from the header and
// bounded before any pixel is decoded, and the whole image is then decoded under fixed limits
// on dimensions and decoder memory into 8-bit RGBA.
//
// Pure functions over caller-owned bytes; no lock, no I/O. Thread-safe: every decoder keeps its
// state on the call. Decoded pixels live in storage that is wiped when it is released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "image_check/messages.h"

namespace tamberlyn::image_check {

inline constexpr std::size_t kMaxImageFileBytes = 10'485'760;  // 10 MiB
inline constexpr std::uint32_t kMaxImageSide = 8'192;
inline constexpr std::uint64_t kMaxImagePixels = 16'777'216;
// What one decoder may allocate for its own work, and the size of the RGBA result.
inline constexpr std::size_t kMaxDecoderMemoryBytes = 67'108'864;  // 64 MiB
inline constexpr std::size_t kMaxRgbaBytes = 67'108'864;

// An image decoded into 8-bit RGBA, rows top to bottom, 4 bytes per pixel, straight alpha.
struct DecodedImage {
  ZeroizingVector rgba;  // width * height * 4 bytes
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Accepts the bytes only when their content is an image of one of the accepted formats whose
// media type equals `declared_media_type` byte for byte, whose header dimensions are 1 to 8,192
// each and at most 16,777,216 pixels, and which decodes completely within the limits above to
// the header's dimensions. The refusal is one of the messages above. Keeps nothing; the caller
// wipes the pixels by releasing them.
[[nodiscard]] std::expected<DecodedImage, Refusal> check_image_decodes(
    std::span<const std::uint8_t> bytes, std::string_view declared_media_type);

// The media type of the accepted format that the bytes' signature shows ("image/png", ...);
// none when no format is recognised or the recognised one is not accepted.
std::optional<std::string_view> image_media_type_of(std::span<const std::uint8_t> bytes);

}  // namespace tamberlyn::image_check
