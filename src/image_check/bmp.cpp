// BMP and ICO, read here: the Windows and OS/2 bitmap headers, 1-, 4-, 8-, 16-, 24- and 32-bit
// pixels, bit-field masks, RLE8 and RLE4; icons pick their largest entry, which holds either a
// PNG (decoded as PNG) or a bitmap with its transparency mask. The only allocation is the RGBA
// result; every read is checked against the bytes given.
#include <bit>

#include "image_check/decoders.h"

namespace tamberlyn::image_check::detail {

namespace {

constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;
constexpr std::size_t kFileHeaderBytes = 14;

struct DibHeader {
  std::uint32_t size = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;  // negative: rows stored top to bottom
  std::uint32_t bpp = 0;
  std::uint32_t compression = kRgb;
  std::uint32_t colors_used = 0;
  bool core = false;  // the OS/2 1.x header: palette entries of 3 bytes
  bool os2 = false;   // an OS/2 header of any version: no bit-field compressions
  std::uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  bool alpha_mask = false;                // masks[3] was given
  std::size_t end = 0;                    // offset after the header and masks that follow it
};

std::optional<DibHeader> read_dib_header(Bytes b, std::size_t at) {
  if (!has(b, at, 4)) return std::nullopt;
  DibHeader h;
  h.size = le32(b, at);
  if (h.size == 12) {
    if (!has(b, at, 12)) return std::nullopt;
    h.core = h.os2 = true;
    h.width = le16(b, at + 4);
    h.height = le16(b, at + 6);
    h.bpp = le16(b, at + 10);
    h.end = at + 12;
    return h;
  }
  const bool known = h.size == 16 || h.size == 40 || h.size == 52 || h.size == 56 || h.size == 64 ||
                     h.size == 108 || h.size == 124;
  if (!known || !has(b, at, h.size)) return std::nullopt;
  h.os2 = h.size == 16 || h.size == 64;
  h.width = static_cast<std::int32_t>(le32(b, at + 4));
  h.height = static_cast<std::int32_t>(le32(b, at + 8));
  h.bpp = le16(b, at + 14);
  if (h.size >= 20) h.compression = le32(b, at + 16);
  if (h.size >= 36) h.colors_used = le32(b, at + 32);
  h.end = at + h.size;
  if (!h.os2 && h.size >= 52) {
    for (int i = 0; i < 3; ++i) h.masks[i] = le32(b, at + 40 + 4 * std::size_t(i));
    if (h.size >= 56) {
      h.masks[3] = le32(b, at + 52);
      h.alpha_mask = true;
    }
  } else if (!h.os2 && (h.compression == kBitFields || h.compression == kAlphaBitFields)) {
    // The short Windows header keeps its masks right after it.
    const int n = h.compression == kAlphaBitFields ? 4 : 3;
    if (!has(b, h.end, 4 * std::size_t(n))) return std::nullopt;
    for (int i = 0; i < n; ++i) h.masks[i] = le32(b, h.end + 4 * std::size_t(i));
    h.alpha_mask = n == 4;
    h.end += 4 * std::size_t(n);
  }
  return h;
}

// One colour channel of a bit-field mask.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
};

std::optional<Channel> make_channel(std::uint32_t mask) {
  Channel c;
  c.mask = mask;
  if (mask == 0) return c;
  c.shift = std::countr_zero(mask);
  c.bits = std::popcount(mask);
  // Only a run of set bits makes a channel.
  if ((std::uint64_t{mask} >> c.shift) != (std::uint64_t{1} << c.bits) - 1) return std::nullopt;
  return c;
}

std::uint8_t channel_value(const Channel& c, std::uint32_t pixel, std::uint8_t absent) {
  if (c.bits == 0) return absent;
  const std::uint64_t v = (pixel & c.mask) >> c.shift;
  const std::uint64_t max = (std::uint64_t{1} << c.bits) - 1;
  return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
}

struct Palette {
  std::uint8_t rgb[256][3] = {};
  std::size_t count = 0;
};

std::optional<Palette> read_palette(Bytes b, const DibHeader& h) {
  Palette p;
  if (h.bpp > 8) return p;
  const std::size_t full = std::size_t{1} << h.bpp;
  p.count = h.colors_used == 0 || h.colors_used > full ? full : h.colors_used;
  const std::size_t entry = h.core ? 3 : 4;
  if (!has(b, h.end, p.count * entry)) return std::nullopt;
  for (std::size_t i = 0; i < p.count; ++i) {
    const std::size_t at = h.end + i * entry;
    p.rgb[i][0] = b[at + 2];
    p.rgb[i][1] = b[at + 1];
    p.rgb[i][2] = b[at];
  }
  return p;
}

void put_index(std::uint8_t* px, const Palette& palette, std::size_t index) {
  if (index < palette.count) {
    put_rgba(px, palette.rgb[index][0], palette.rgb[index][1], palette.rgb[index][2], 255);
  } else {
    put_rgba(px, 0, 0, 0, 255);
  }
}

// RLE8 and RLE4: runs, literal runs, line ends, deltas and the end marker. Pixels the stream
// never sets stay transparent; pixels past the right edge are dropped.
bool decode_rle(Bytes b, std::size_t pos, const DibHeader& h, const Palette& palette,
                DecodedImage& out) {
  const bool rle4 = h.compression == kRle4;
  const std::uint64_t width = out.width, height = out.height;
  std::uint64_t x = 0, y = 0;  // y counts rows from the bottom
  auto set = [&](std::size_t index) {
    if (x < width && y < height) {
      put_index(out.rgba.data() + ((height - 1 - y) * width + x) * 4, palette, index);
    }
    ++x;
  };
  for (;;) {
    if (!has(b, pos, 2)) return y >= height;  // a stream may stop once every row is done
    const std::uint8_t count = b[pos], value = b[pos + 1];
    pos += 2;
    if (count > 0) {
      for (unsigned i = 0; i < count; ++i) {
        set(rle4 ? (i % 2 == 0 ? value >> 4 : value & 0x0F) : value);
      }
      continue;
    }
    switch (value) {
      case 0:  // end of line
        x = 0;
        ++y;
        break;
      case 1:  // end of bitmap
        return true;
      case 2:  // delta
        if (!has(b, pos, 2)) return false;
        x += b[pos];
        y += b[pos + 1];
        pos += 2;
        break;
      default: {  // a literal run, padded to a 16-bit boundary
        const std::size_t n = value;
        const std::size_t bytes = rle4 ? (n + 1) / 2 : n;
        if (!has(b, pos, bytes)) return false;
        for (std::size_t i = 0; i < n; ++i) {
          const std::uint8_t byte = b[pos + (rle4 ? i / 2 : i)];
          set(rle4 ? (i % 2 == 0 ? byte >> 4 : byte & 0x0F) : byte);
        }
        pos += bytes + (bytes % 2);
        break;
      }
    }
  }
}

enum class DibKind { File, Icon };

std::optional<DecodedImage> decode_dib(Bytes b, std::size_t at,
                                       std::optional<std::size_t> pixels_at, DibKind kind,
                                       const DecodeLimits& limits) {
  const std::optional<DibHeader> header = read_dib_header(b, at);
  if (!header) return std::nullopt;
  const DibHeader& h = *header;
  const bool icon = kind == DibKind::Icon;
  if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN) return std::nullopt;
  // An icon's bitmap is twice as high: the colour rows, then the transparency mask.
  if (icon && h.height < 0) return std::nullopt;
  const bool top_down = h.height < 0;
  const std::uint64_t width = static_cast<std::uint64_t>(h.width);
  const std::uint64_t height = icon ? static_cast<std::uint64_t>(h.height) / 2
                                    : static_cast<std::uint64_t>(std::abs(h.height));

  const bool rle = h.compression == kRle8 || h.compression == kRle4;
  const bool fields = h.compression == kBitFields || h.compression == kAlphaBitFields;
  switch (h.bpp) {
    case 1:
    case 24:
      if (h.compression != kRgb) return std::nullopt;
      break;
    case 4:
      if (h.compression != kRgb && h.compression != kRle4) return std::nullopt;
      break;
    case 8:
      if (h.compression != kRgb && h.compression != kRle8) return std::nullopt;
      break;
    case 16:
    case 32:
      if (h.compression != kRgb && !(fields && !h.os2)) return std::nullopt;
      break;
    default:
      return std::nullopt;
  }
  if (rle && (top_down || icon)) return std::nullopt;

  const std::optional<Palette> palette = read_palette(b, h);
  if (!palette) return std::nullopt;
  const std::size_t palette_end = h.end + palette->count * (h.core ? 3 : 4);
  const std::size_t start = pixels_at.value_or(palette_end);
  if (start > b.size()) return std::nullopt;

  std::optional<DecodedImage> out = allocate_rgba(width, height, limits);
  if (!out) return std::nullopt;
  if (rle) {
    if (!decode_rle(b, start, h, *palette, *out)) return std::nullopt;
    return out;
  }

  // Channels of 16- and 32-bit pixels: the given masks, else 5-5-5 or 8-8-8.
  std::uint32_t masks[4] = {h.masks[0], h.masks[1], h.masks[2], h.alpha_mask ? h.masks[3] : 0};
  if (!fields) {
    if (h.bpp == 16) {
      masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F, masks[3] = 0;
    } else {
      masks[0] = 0x00FF0000, masks[1] = 0x0000FF00, masks[2] = 0x000000FF;
      // An icon's 32-bit pixels carry alpha; a plain file's fourth byte is padding.
      masks[3] = icon ? 0xFF000000 : 0;
    }
  }
  Channel channels[4];
  for (int i = 0; i < 4; ++i) {
    const std::optional<Channel> c = make_channel(masks[i]);
    if (!c) return std::nullopt;
    channels[i] = *c;
  }

  const std::uint64_t stride = (width * h.bpp + 31) / 32 * 4;
  if (stride * height > b.size() - start) return std::nullopt;
  for (std::uint64_t r = 0; r < height; ++r) {
    const std::uint8_t* row = b.data() + start + r * stride;
    const std::uint64_t y = top_down ? r : height - 1 - r;
    std::uint8_t* px = out->rgba.data() + y * width * 4;
    for (std::uint64_t x = 0; x < width; ++x, px += 4) {
      switch (h.bpp) {
        case 1:
          put_index(px, *palette, (row[x / 8] >> (7 - x % 8)) & 1);
          break;
        case 4:
          put_index(px, *palette, (row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0x0F);
          break;
        case 8:
          put_index(px, *palette, row[x]);
          break;
        case 24:
          put_rgba(px, row[x * 3 + 2], row[x * 3 + 1], row[x * 3], 255);
          break;
        default: {
          std::uint32_t v = 0;
          if (h.bpp == 16) {
            v = std::uint32_t{row[x * 2]} | std::uint32_t{row[x * 2 + 1]} << 8;
          } else {
            v = le32(Bytes(row + x * 4, 4), 0);
          }
          put_rgba(px, channel_value(channels[0], v, 0), channel_value(channels[1], v, 0),
                   channel_value(channels[2], v, 0), channel_value(channels[3], v, 255));
          break;
        }
      }
    }
  }

  if (icon) {
    const std::size_t pixel_count = static_cast<std::size_t>(width * height);
    // Old 32-bit icons leave alpha at zero everywhere and rely on the mask alone.
    bool use_mask = h.bpp < 32;
    if (!use_mask) {
      use_mask = true;
      for (std::size_t i = 0; i < pixel_count; ++i) {
        if (out->rgba[i * 4 + 3] != 0) {
          use_mask = false;
          break;
        }
      }
      if (use_mask) {
        for (std::size_t i = 0; i < pixel_count; ++i) out->rgba[i * 4 + 3] = 255;
      }
    }
    const std::uint64_t mask_stride = (width + 31) / 32 * 4;
    const std::uint64_t mask_at = start + stride * height;
    if (use_mask && mask_at <= b.size() && mask_stride * height <= b.size() - mask_at) {
      for (std::uint64_t r = 0; r < height; ++r) {
        const std::uint8_t* row = b.data() + mask_at + r * mask_stride;
        std::uint8_t* px = out->rgba.data() + (height - 1 - r) * width * 4;
        for (std::uint64_t x = 0; x < width; ++x, px += 4) {
          if (((row[x / 8] >> (7 - x % 8)) & 1) != 0) put_rgba(px, 0, 0, 0, 0);
        }
      }
    }
  }
  return out;
}

struct IconEntry {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bpp = 0;
  std::size_t size = 0;
  std::size_t offset = 0;
};

// The entry with the most pixels, then the most bits per pixel; the first of equals.
std::optional<IconEntry> best_icon_entry(Bytes b) {
  if (!has(b, 0, 6) || le16(b, 0) != 0 || le16(b, 2) != 1) return std::nullopt;
  const std::size_t count = le16(b, 4);
  if (count == 0 || !has(b, 6, count * 16)) return std::nullopt;
  std::optional<IconEntry> best;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 6 + i * 16;
    IconEntry e;
    e.width = b[at] == 0 ? 256 : b[at];
    e.height = b[at + 1] == 0 ? 256 : b[at + 1];
    e.bpp = le16(b, at + 6);
    e.size = le32(b, at + 8);
    e.offset = le32(b, at + 12);
    const std::uint64_t pixels = std::uint64_t{e.width} * e.height;
    if (!best || pixels > std::uint64_t{best->width} * best->height ||
        (pixels == std::uint64_t{best->width} * best->height && e.bpp > best->bpp)) {
      best = e;
    }
  }
  return best;
}

}  // namespace

std::optional<ImageSize> read_bmp_size(Bytes bytes) {
  const std::optional<DibHeader> h = read_dib_header(bytes, kFileHeaderBytes);
  if (!has(bytes, 0, kFileHeaderBytes) || !h || h->width < 0 || h->height == INT32_MIN) {
    return std::nullopt;
  }
  return ImageSize{static_cast<std::uint32_t>(h->width),
                   static_cast<std::uint32_t>(std::abs(h->height))};
}

std::optional<DecodedImage> decode_bmp(Bytes bytes, const DecodeLimits& limits) {
  if (!has(bytes, 0, kFileHeaderBytes)) return std::nullopt;
  return decode_dib(bytes, kFileHeaderBytes, le32(bytes, 10), DibKind::File, limits);
}

std::optional<ImageSize> read_ico_size(Bytes bytes) {
  const std::optional<IconEntry> e = best_icon_entry(bytes);
  if (!e) return std::nullopt;
  return ImageSize{e->width, e->height};
}

std::optional<DecodedImage> decode_ico(Bytes bytes, const DecodeLimits& limits) {
  const std::optional<IconEntry> e = best_icon_entry(bytes);
  if (!e || !has(bytes, e->offset, e->size)) return std::nullopt;
  const Bytes image = bytes.subspan(e->offset, e->size);
  if (has(image, 0, 8) && std::memcmp(image.data(), "\x89PNG\r\n\x1a\n", 8) == 0) {
    return decode_png(image, limits);
  }
  return decode_dib(image, 0, std::nullopt, DibKind::Icon, limits);
}

}  // namespace tamberlyn::image_check::detail
