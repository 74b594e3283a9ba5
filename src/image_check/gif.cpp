// GIF through giflib's line interface: the first frame drawn onto a transparent canvas of the
// logical screen's size. giflib has no memory limit of its own, so the frame must lie inside
// the screen (whose size the caller has bounded) and is read one line at a time into our own
// buffer; the library itself keeps only its LZW state and the colour maps.
#include <gif_lib.h>

#include <algorithm>

#include "image_check/decoders.h"

namespace tamberlyn::image_check::detail {

namespace {

struct GifSource {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t offset;
};

int read_from_memory(GifFileType* gif, GifByteType* out, int n) {
  auto* source = static_cast<GifSource*>(gif->UserData);
  if (n <= 0) return 0;
  const std::size_t take =
      std::min<std::size_t>(static_cast<std::size_t>(n), source->size - source->offset);
  std::memcpy(out, source->data + source->offset, take);
  source->offset += take;
  return static_cast<int>(take);
}

struct GifCloser {
  GifFileType* gif;
  ~GifCloser() {
    int error = 0;
    if (gif != nullptr) DGifCloseFile(gif, &error);
  }
};

// Skips the rest of an extension; a graphic control block gives the transparent index.
bool read_extension(GifFileType* gif, int& transparent) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
  if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
    transparent = (block[1] & 0x01) != 0 ? block[4] : -1;
  }
  while (block != nullptr) {
    if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
  }
  return true;
}

bool draw_frame(GifFileType* gif, int transparent, DecodedImage& canvas) {
  if (DGifGetImageDesc(gif) != GIF_OK) return false;
  const GifImageDesc& desc = gif->Image;
  const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
  if (map == nullptr || map->Colors == nullptr) return false;
  if (desc.Left < 0 || desc.Top < 0 || desc.Width <= 0 || desc.Height <= 0 ||
      std::uint64_t(desc.Left) + std::uint64_t(desc.Width) > canvas.width ||
      std::uint64_t(desc.Top) + std::uint64_t(desc.Height) > canvas.height) {
    return false;
  }
  const auto width = static_cast<std::size_t>(desc.Width);
  ZeroizingVector line(width);
  // Interlaced frames store every 8th row from 0, every 8th from 4, every 4th from 2, then
  // every 2nd from 1.
  static constexpr int kStart[] = {0, 4, 2, 1};
  static constexpr int kStep[] = {8, 8, 4, 2};
  const int sweeps = desc.Interlace ? 4 : 1;
  for (int sweep = 0; sweep < sweeps; ++sweep) {
    const int start = desc.Interlace ? kStart[sweep] : 0;
    const int step = desc.Interlace ? kStep[sweep] : 1;
    for (int y = start; y < desc.Height; y += step) {
      if (DGifGetLine(gif, line.data(), desc.Width) != GIF_OK) return false;
      std::uint8_t* px = canvas.rgba.data() +
                         (std::size_t(desc.Top + y) * canvas.width + std::size_t(desc.Left)) * 4;
      for (std::size_t x = 0; x < width; ++x, px += 4) {
        const int index = line[x];
        if (index == transparent || index >= map->ColorCount) continue;
        const GifColorType& c = map->Colors[index];
        put_rgba(px, c.Red, c.Green, c.Blue, 255);
      }
    }
  }
  return true;
}

}  // namespace

std::optional<ImageSize> read_gif_size(Bytes bytes) {
  // The logical screen descriptor follows the six signature bytes.
  if (!has(bytes, 0, 10)) return std::nullopt;
  return ImageSize{le16(bytes, 6), le16(bytes, 8)};
}

std::optional<DecodedImage> decode_gif(Bytes bytes, const DecodeLimits& limits) {
  GifSource source{bytes.data(), bytes.size(), 0};
  int error = 0;
  GifCloser closer{DGifOpen(&source, read_from_memory, &error)};
  GifFileType* gif = closer.gif;
  if (gif == nullptr) return std::nullopt;
  std::optional<DecodedImage> canvas = allocate_rgba(
      static_cast<std::uint32_t>(gif->SWidth), static_cast<std::uint32_t>(gif->SHeight), limits);
  if (!canvas) return std::nullopt;

  int transparent = -1;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) != GIF_OK) return std::nullopt;
    switch (type) {
      case EXTENSION_RECORD_TYPE:
        if (!read_extension(gif, transparent)) return std::nullopt;
        break;
      case IMAGE_DESC_RECORD_TYPE:
        if (!draw_frame(gif, transparent, *canvas)) return std::nullopt;
        return canvas;  // the first frame is the image
      case TERMINATE_RECORD_TYPE:
        return std::nullopt;  // no frame at all
      default:
        return std::nullopt;
    }
  }
}

}  // namespace tamberlyn::image_check::detail
