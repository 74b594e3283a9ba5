// The portable anymap family, read here: P1 to P6 (bitmap, gray and colour, each in ASCII and
// binary form) and P7 (PAM with its tuple types). Samples of any maximum value up to 65,535
// are scaled to 8 bits. The only allocation is the RGBA result.
#include <string_view>

#include "image_check/decoders.h"

namespace tamberlyn::image_check::detail {

namespace {

enum class Tuple { BlackAndWhite, Gray, Rgb, BlackAndWhiteAlpha, GrayAlpha, RgbAlpha };

struct PnmHeader {
  char kind = 0;  // '1' .. '7'
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t maxval = 1;
  Tuple tuple = Tuple::Gray;
  std::size_t data = 0;  // offset of the first sample
};

bool is_space(std::uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Reads the header tokens of P1 to P6 and the ASCII samples: blanks and comments (from '#' to
// the end of the line) are skipped before each token.
class TokenReader {
 public:
  TokenReader(Bytes bytes, std::size_t pos) : b_(bytes), pos_(pos) {}
  std::size_t pos() const { return pos_; }

  void skip_blanks() {
    while (pos_ < b_.size()) {
      if (is_space(b_[pos_])) {
        ++pos_;
      } else if (b_[pos_] == '#') {
        while (pos_ < b_.size() && b_[pos_] != '\n' && b_[pos_] != '\r') ++pos_;
      } else {
        break;
      }
    }
  }

  // A decimal number of at most 32 bits.
  std::optional<std::uint32_t> number() {
    skip_blanks();
    std::uint64_t v = 0;
    const std::size_t start = pos_;
    while (pos_ < b_.size() && b_[pos_] >= '0' && b_[pos_] <= '9') {
      v = v * 10 + (b_[pos_] - '0');
      if (v > UINT32_MAX) return std::nullopt;
      ++pos_;
    }
    if (pos_ == start) return std::nullopt;
    return static_cast<std::uint32_t>(v);
  }

  // One '0' or '1' of an ASCII bitmap, which needs no blank between samples.
  std::optional<std::uint8_t> bit() {
    skip_blanks();
    if (pos_ >= b_.size() || (b_[pos_] != '0' && b_[pos_] != '1')) return std::nullopt;
    return static_cast<std::uint8_t>(b_[pos_++] - '0');
  }

 private:
  Bytes b_;
  std::size_t pos_;
};

// The PAM header: lines of a keyword and its value up to ENDHDR.
std::optional<PnmHeader> read_pam_header(Bytes b) {
  PnmHeader h;
  h.kind = '7';
  std::size_t pos = 3;  // "P7\n"
  if (!has(b, 0, 3) || b[2] != '\n') return std::nullopt;
  bool width = false, height = false, depth_seen = false, maxval = false;
  std::uint32_t depth = 0;
  std::string tuple;
  for (;;) {
    if (pos >= b.size()) return std::nullopt;
    std::size_t end = pos;
    while (end < b.size() && b[end] != '\n') ++end;
    if (end >= b.size()) return std::nullopt;
    std::string_view line(reinterpret_cast<const char*>(b.data() + pos), end - pos);
    pos = end + 1;
    while (!line.empty() && is_space(static_cast<std::uint8_t>(line.front())))
      line.remove_prefix(1);
    while (!line.empty() && is_space(static_cast<std::uint8_t>(line.back()))) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (line == "ENDHDR") break;
    const std::size_t gap = line.find_first_of(" \t");
    const std::string_view key = line.substr(0, gap);
    std::string_view value = gap == std::string_view::npos ? std::string_view{} : line.substr(gap);
    while (!value.empty() && is_space(static_cast<std::uint8_t>(value.front())))
      value.remove_prefix(1);
    if (key == "TUPLTYPE") {
      // Repeated TUPLTYPE lines join with a blank.
      if (!tuple.empty()) tuple += ' ';
      tuple += value;
      continue;
    }
    TokenReader reader(as_bytes(value), 0);
    const std::optional<std::uint32_t> n = reader.number();
    if (!n || reader.pos() != value.size()) return std::nullopt;
    if (key == "WIDTH") {
      h.width = *n, width = true;
    } else if (key == "HEIGHT") {
      h.height = *n, height = true;
    } else if (key == "DEPTH") {
      depth = *n, depth_seen = true;
    } else if (key == "MAXVAL") {
      h.maxval = *n, maxval = true;
    } else {
      return std::nullopt;
    }
  }
  if (!width || !height || !depth_seen || !maxval || h.maxval == 0 || h.maxval > 65535) {
    return std::nullopt;
  }
  struct Known {
    std::string_view name;
    std::uint32_t depth;
    Tuple tuple;
  };
  static constexpr Known kKnown[] = {
      {"BLACKANDWHITE", 1, Tuple::BlackAndWhite},
      {"GRAYSCALE", 1, Tuple::Gray},
      {"RGB", 3, Tuple::Rgb},
      {"BLACKANDWHITE_ALPHA", 2, Tuple::BlackAndWhiteAlpha},
      {"GRAYSCALE_ALPHA", 2, Tuple::GrayAlpha},
      {"RGB_ALPHA", 4, Tuple::RgbAlpha},
  };
  bool found = false;
  for (const Known& k : kKnown) {
    // Without a tuple type the depth decides.
    if ((tuple.empty() && k.depth == depth && k.tuple != Tuple::BlackAndWhite &&
         k.tuple != Tuple::BlackAndWhiteAlpha) ||
        (tuple == k.name && k.depth == depth)) {
      h.tuple = k.tuple;
      found = true;
      break;
    }
  }
  if (!found) return std::nullopt;
  if ((h.tuple == Tuple::BlackAndWhite || h.tuple == Tuple::BlackAndWhiteAlpha) && h.maxval != 1) {
    return std::nullopt;
  }
  h.data = pos;
  return h;
}

std::optional<PnmHeader> read_header(Bytes b) {
  if (!has(b, 0, 2) || b[0] != 'P' || b[1] < '1' || b[1] > '7') return std::nullopt;
  if (b[1] == '7') return read_pam_header(b);
  PnmHeader h;
  h.kind = static_cast<char>(b[1]);
  TokenReader reader(b, 2);
  // The magic number must be followed by a blank or a comment.
  if (!has(b, 2, 1) || (!is_space(b[2]) && b[2] != '#')) return std::nullopt;
  const auto width = reader.number();
  const auto height = reader.number();
  if (!width || !height) return std::nullopt;
  h.width = *width;
  h.height = *height;
  const bool bitmap = h.kind == '1' || h.kind == '4';
  if (!bitmap) {
    const auto maxval = reader.number();
    if (!maxval || *maxval == 0 || *maxval > 65535) return std::nullopt;
    h.maxval = *maxval;
  }
  h.tuple = bitmap                             ? Tuple::BlackAndWhite
            : (h.kind == '2' || h.kind == '5') ? Tuple::Gray
                                               : Tuple::Rgb;
  // Binary samples start after exactly one blank.
  if (h.kind >= '4') {
    if (reader.pos() >= b.size() || !is_space(b[reader.pos()])) return std::nullopt;
    h.data = reader.pos() + 1;
  } else {
    h.data = reader.pos();
  }
  return h;
}

std::uint32_t channels_of(Tuple t) {
  switch (t) {
    case Tuple::BlackAndWhite:
    case Tuple::Gray:
      return 1;
    case Tuple::BlackAndWhiteAlpha:
    case Tuple::GrayAlpha:
      return 2;
    case Tuple::Rgb:
      return 3;
    case Tuple::RgbAlpha:
      return 4;
  }
  return 1;
}

// One pixel from its samples (already checked against maxval).
void put_samples(std::uint8_t* px, const PnmHeader& h, const std::uint32_t* s) {
  auto scale = [&](std::uint32_t v) { return scale_to_8bit(v, h.maxval); };
  switch (h.tuple) {
    case Tuple::BlackAndWhite: {
      // In P1 and P4 a set bit is black; in PAM 1 is white.
      const bool white = h.kind == '7' ? s[0] != 0 : s[0] == 0;
      const std::uint8_t v = white ? 255 : 0;
      put_rgba(px, v, v, v, 255);
      break;
    }
    case Tuple::BlackAndWhiteAlpha: {
      const std::uint8_t v = s[0] != 0 ? 255 : 0;
      put_rgba(px, v, v, v, scale(s[1]));
      break;
    }
    case Tuple::Gray:
      put_rgba(px, scale(s[0]), scale(s[0]), scale(s[0]), 255);
      break;
    case Tuple::GrayAlpha:
      put_rgba(px, scale(s[0]), scale(s[0]), scale(s[0]), scale(s[1]));
      break;
    case Tuple::Rgb:
      put_rgba(px, scale(s[0]), scale(s[1]), scale(s[2]), 255);
      break;
    case Tuple::RgbAlpha:
      put_rgba(px, scale(s[0]), scale(s[1]), scale(s[2]), scale(s[3]));
      break;
  }
}

}  // namespace

std::optional<ImageSize> read_pnm_size(Bytes bytes) {
  const std::optional<PnmHeader> h = read_header(bytes);
  if (!h) return std::nullopt;
  return ImageSize{h->width, h->height};
}

std::optional<DecodedImage> decode_pnm(Bytes b, const DecodeLimits& limits) {
  const std::optional<PnmHeader> header = read_header(b);
  if (!header) return std::nullopt;
  const PnmHeader& h = *header;
  std::optional<DecodedImage> out = allocate_rgba(h.width, h.height, limits);
  if (!out) return std::nullopt;
  const std::uint64_t width = h.width, height = h.height;
  const std::uint32_t channels = channels_of(h.tuple);
  std::uint8_t* px = out->rgba.data();
  std::uint32_t s[4] = {0, 0, 0, 0};

  if (h.kind == '4') {
    const std::uint64_t row_bytes = (width + 7) / 8;
    if (row_bytes * height > b.size() - h.data) return std::nullopt;
    for (std::uint64_t y = 0; y < height; ++y) {
      const std::uint8_t* row = b.data() + h.data + y * row_bytes;
      for (std::uint64_t x = 0; x < width; ++x, px += 4) {
        s[0] = (row[x / 8] >> (7 - x % 8)) & 1;
        put_samples(px, h, s);
      }
    }
    return out;
  }
  if (h.kind >= '5') {
    const std::uint64_t sample_bytes = h.maxval > 255 ? 2 : 1;
    if (width * height * channels * sample_bytes > b.size() - h.data) return std::nullopt;
    const std::uint8_t* p = b.data() + h.data;
    for (std::uint64_t i = 0; i < width * height; ++i, px += 4) {
      for (std::uint32_t c = 0; c < channels; ++c) {
        s[c] = sample_bytes == 2 ? (std::uint32_t{p[0]} << 8 | p[1]) : p[0];
        p += sample_bytes;
        if (s[c] > h.maxval) return std::nullopt;
      }
      put_samples(px, h, s);
    }
    return out;
  }
  // ASCII forms.
  TokenReader reader(b, h.data);
  for (std::uint64_t i = 0; i < width * height; ++i, px += 4) {
    for (std::uint32_t c = 0; c < channels; ++c) {
      const std::optional<std::uint32_t> v =
          h.kind == '1' ? std::optional<std::uint32_t>(reader.bit()) : reader.number();
      if (!v || *v > h.maxval) return std::nullopt;
      s[c] = *v;
    }
    put_samples(px, h, s);
  }
  return out;
}

}  // namespace tamberlyn::image_check::detail
