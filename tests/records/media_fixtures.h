// Media and image bytes for the media tests: the checked-in fixtures, literals with their NULs,
// and PNGs of an exact size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/base64.h"

namespace tamberlyn::test {

using MediaBytes = std::vector<std::uint8_t>;

// A file under tests/fixtures ("images/formats/rgba.png", "media/tone.wav").
inline MediaBytes media_fixture(const std::string& relative) {
  std::ifstream in(std::filesystem::path(TAMBERLYN_FIXTURES_DIR) / relative, std::ios::binary);
  EXPECT_TRUE(in.good()) << relative;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An image under tests/fixtures/images in the standard base64 alphabet.
inline std::string fixture_base64(const std::string& file) {
  std::ifstream in(std::filesystem::path(TAMBERLYN_FIXTURES_DIR) / "images" / file,
                   std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
  return base64_encode(bytes, Base64Variant::Standard);
}

// The bytes of a literal, embedded NULs included.
template <std::size_t N>
MediaBytes media_text_bytes(const char (&text)[N]) {
  return MediaBytes(text, text + N - 1);
}

inline std::uint32_t media_crc32(const MediaBytes& bytes, std::size_t from, std::size_t to) {
  std::uint32_t crc = 0xffffffffu;
  for (std::size_t i = from; i < to; ++i) {
    crc ^= bytes[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The small PNG grown to exactly `size` bytes by a private ancillary chunk before IEND, which
// decoders skip: a real image of any size from 111 bytes up. `fill` varies the content.
inline MediaBytes png_of_size(std::size_t size, std::uint8_t fill = 0) {
  MediaBytes png = media_fixture("images/formats/rgba.png");
  const std::size_t iend = png.size() - 12;
  const std::size_t data = size - png.size() - 12;
  MediaBytes chunk(12 + data, fill);
  for (int i = 0; i < 4; ++i) chunk[i] = static_cast<std::uint8_t>(data >> (24 - 8 * i));
  chunk[4] = 'p', chunk[5] = 'r', chunk[6] = 'V', chunk[7] = 't';
  const std::uint32_t crc = media_crc32(chunk, 4, 8 + data);
  for (int i = 0; i < 4; ++i) chunk[8 + data + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  png.insert(png.begin() + static_cast<std::ptrdiff_t>(iend), chunk.begin(), chunk.end());
  return png;
}

}  // namespace tamberlyn::test
