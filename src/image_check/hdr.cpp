// Radiance RGBE, read here: the text header and its resolution line, scanlines in the flat, the
// old run-length and the adaptive run-length forms. Linear values are clamped to 0..1 for 8-bit
// RGBA. Allocations: the RGBA result and one scanline.
#include <cmath>
#include <string_view>

#include "image_check/decoders.h"

namespace tamberlyn::image_check::detail {

namespace {

struct HdrHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t data = 0;
};

// A decimal number of at most 32 bits, then the rest.
std::optional<std::uint32_t> take_number(std::string_view& text) {
  std::uint64_t v = 0;
  std::size_t i = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    v = v * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (v > UINT32_MAX) return std::nullopt;
    ++i;
  }
  if (i == 0) return std::nullopt;
  text.remove_prefix(i);
  return static_cast<std::uint32_t>(v);
}

std::optional<HdrHeader> read_header(Bytes b) {
  std::size_t pos = 0;
  bool first = true;
  // Header lines up to the blank line, then the resolution line.
  for (;;) {
    std::size_t end = pos;
    while (end < b.size() && b[end] != '\n') ++end;
    if (end >= b.size()) return std::nullopt;
    const std::string_view line(reinterpret_cast<const char*>(b.data() + pos), end - pos);
    pos = end + 1;
    if (first) {
      if (line != "#?RADIANCE" && line != "#?RGBE") return std::nullopt;
      first = false;
      continue;
    }
    if (line.empty()) break;
    if (line.starts_with("FORMAT=") && line != "FORMAT=32-bit_rle_rgbe") return std::nullopt;
  }
  std::size_t end = pos;
  while (end < b.size() && b[end] != '\n') ++end;
  if (end >= b.size()) return std::nullopt;
  std::string_view res(reinterpret_cast<const char*>(b.data() + pos), end - pos);
  // Only the standard orientation: rows top to bottom, pixels left to right.
  if (!res.starts_with("-Y ")) return std::nullopt;
  res.remove_prefix(3);
  const auto height = take_number(res);
  if (!height || !res.starts_with(" +X ")) return std::nullopt;
  res.remove_prefix(4);
  const auto width = take_number(res);
  if (!width || !res.empty()) return std::nullopt;
  return HdrHeader{*width, *height, end + 1};
}

std::uint8_t to_8bit(std::uint8_t mantissa, std::uint8_t exponent) {
  if (exponent == 0) return 0;
  const double v = std::ldexp(static_cast<double>(mantissa), int{exponent} - 136);
  return v >= 1.0 ? 255 : static_cast<std::uint8_t>(std::lround(v * 255.0));
}

// One scanline of RGBE quadruples into `line`; pos moves past it.
bool read_scanline(Bytes b, std::size_t& pos, std::uint32_t width, std::uint8_t* line) {
  const bool adaptive = width >= 8 && width <= 0x7FFF && has(b, pos, 4) && b[pos] == 2 &&
                        b[pos + 1] == 2 && (b[pos + 2] & 0x80) == 0;
  if (adaptive) {
    if ((std::uint32_t{b[pos + 2]} << 8 | b[pos + 3]) != width) return false;
    pos += 4;
    // Each component in turn: runs (count above 128) and literal runs.
    for (int c = 0; c < 4; ++c) {
      std::uint32_t x = 0;
      while (x < width) {
        if (!has(b, pos, 1)) return false;
        std::uint32_t count = b[pos++];
        if (count > 128) {
          count -= 128;
          if (count > width - x || !has(b, pos, 1)) return false;
          const std::uint8_t v = b[pos++];
          for (std::uint32_t i = 0; i < count; ++i, ++x) line[std::size_t{x} * 4 + c] = v;
        } else {
          if (count == 0 || count > width - x || !has(b, pos, count)) return false;
          for (std::uint32_t i = 0; i < count; ++i, ++x) line[std::size_t{x} * 4 + c] = b[pos++];
        }
      }
    }
    return true;
  }
  // Flat quadruples; (1, 1, 1, n) repeats the previous pixel, n shifted by 8 for each
  // repeat marker in a row.
  std::uint32_t x = 0;
  int shift = 0;
  while (x < width) {
    if (!has(b, pos, 4)) return false;
    const std::uint8_t* q = b.data() + pos;
    pos += 4;
    if (q[0] == 1 && q[1] == 1 && q[2] == 1) {
      if (x == 0 || shift > 16) return false;
      const std::uint64_t count = std::uint64_t{q[3]} << shift;
      if (count > width - x) return false;
      for (std::uint64_t i = 0; i < count; ++i, ++x) {
        std::memcpy(line + std::size_t{x} * 4, line + (std::size_t{x} - 1) * 4, 4);
      }
      shift += 8;
      continue;
    }
    std::memcpy(line + std::size_t{x} * 4, q, 4);
    ++x;
    shift = 0;
  }
  return true;
}

}  // namespace

std::optional<ImageSize> read_hdr_size(Bytes bytes) {
  const std::optional<HdrHeader> h = read_header(bytes);
  if (!h) return std::nullopt;
  return ImageSize{h->width, h->height};
}

std::optional<DecodedImage> decode_hdr(Bytes b, const DecodeLimits& limits) {
  const std::optional<HdrHeader> h = read_header(b);
  if (!h) return std::nullopt;
  std::optional<DecodedImage> out = allocate_rgba(h->width, h->height, limits);
  if (!out) return std::nullopt;
  ZeroizingVector line(std::size_t{h->width} * 4);
  std::size_t pos = h->data;
  for (std::uint32_t y = 0; y < h->height; ++y) {
    if (!read_scanline(b, pos, h->width, line.data())) return std::nullopt;
    std::uint8_t* px = out->rgba.data() + std::size_t{y} * h->width * 4;
    for (std::uint32_t x = 0; x < h->width; ++x, px += 4) {
      const std::uint8_t* q = line.data() + std::size_t{x} * 4;
      put_rgba(px, to_8bit(q[0], q[3]), to_8bit(q[1], q[3]), to_8bit(q[2], q[3]), 255);
    }
  }
  return out;
}

}  // namespace tamberlyn::image_check::detail
