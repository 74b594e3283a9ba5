// TIFF through libtiff over the bytes in memory: the first directory's size tags as the header,
// the RGBA interface for the pixels, every single allocation of the library capped by its open
// options, and its messages kept off standard error.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "image_check/decoders.h"

namespace tamberlyn::image_check::detail {

namespace {

struct TiffSource {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t offset;
};

tmsize_t read_proc(thandle_t handle, void* out, tmsize_t n) {
  auto* source = static_cast<TiffSource*>(handle);
  if (n <= 0 || source->offset >= source->size) return 0;
  const std::size_t take =
      std::min<std::size_t>(static_cast<std::size_t>(n), source->size - source->offset);
  std::memcpy(out, source->data + source->offset, take);
  source->offset += take;
  return static_cast<tmsize_t>(take);
}

tmsize_t write_proc(thandle_t, void*, tmsize_t) { return 0; }

toff_t seek_proc(thandle_t handle, toff_t offset, int whence) {
  auto* source = static_cast<TiffSource*>(handle);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = source->offset;
  if (whence == SEEK_END) base = source->size;
  // Past the end is allowed, as for a file; a read there gives nothing.
  if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
  const std::uint64_t target = base + offset;
  source->offset = target > source->size ? source->size : static_cast<std::size_t>(target);
  return target;
}

int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t handle) { return static_cast<TiffSource*>(handle)->size; }
int map_proc(thandle_t, void**, toff_t*) { return 0; }
void unmap_proc(thandle_t, void*, toff_t) {}

int quiet_handler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Messages raised before a handle exists go to the process-wide handlers.
void silence_global_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
}

struct TiffHandle {
  TIFF* tif = nullptr;
  TiffSource source{};
  ~TiffHandle() {
    if (tif != nullptr) TIFFClose(tif);
  }
};

bool open_tiff(TiffHandle& handle, Bytes bytes, const DecodeLimits& limits) {
  silence_global_handlers();
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return false;
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(limits.max_memory));
  TIFFOpenOptionsSetErrorHandlerExtR(options, quiet_handler, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, quiet_handler, nullptr);
  handle.source = TiffSource{bytes.data(), bytes.size(), 0};
  // "m": no memory mapping; the procs above are the only access.
  handle.tif = TIFFClientOpenExt("image", "rm", &handle.source, read_proc, write_proc, seek_proc,
                                 close_proc, size_proc, map_proc, unmap_proc, options);
  TIFFOpenOptionsFree(options);
  return handle.tif != nullptr;
}

std::optional<ImageSize> tag_size(TIFF* tif) {
  std::uint32_t width = 0, height = 0;
  if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) != 1 ||
      TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) != 1) {
    return std::nullopt;
  }
  return ImageSize{width, height};
}

// The RGBA interface premultiplies unassociated alpha; undo that so the pixels are what the
// file holds.
void unpremultiply(DecodedImage& image) {
  std::uint8_t* px = image.rgba.data();
  for (std::size_t i = 0; i < std::size_t{image.width} * image.height; ++i, px += 4) {
    const std::uint32_t a = px[3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c) {
      px[c] = a == 0 ? 0
                     : static_cast<std::uint8_t>(
                           std::min<std::uint32_t>(255, (std::uint32_t{px[c]} * 255 + a / 2) / a));
    }
  }
}

}  // namespace

std::optional<ImageSize> read_tiff_size(Bytes bytes) {
  TiffHandle handle;
  if (!open_tiff(handle, bytes, DecodeLimits{})) return std::nullopt;
  return tag_size(handle.tif);
}

std::optional<DecodedImage> decode_tiff(Bytes bytes, const DecodeLimits& limits) {
  TiffHandle handle;
  if (!open_tiff(handle, bytes, limits)) return std::nullopt;
  const std::optional<ImageSize> size = tag_size(handle.tif);
  if (!size) return std::nullopt;
  char message[1024];
  if (TIFFRGBAImageOK(handle.tif, message) != 1) return std::nullopt;
  std::optional<DecodedImage> out = allocate_rgba(size->width, size->height, limits);
  if (!out) return std::nullopt;
  // Each pixel comes as one 32-bit ABGR word (R in the low byte); rows top to bottom.
  auto* raster = reinterpret_cast<std::uint32_t*>(out->rgba.data());
  if (TIFFReadRGBAImageOriented(handle.tif, size->width, size->height, raster, ORIENTATION_TOPLEFT,
                                1) != 1) {
    return std::nullopt;
  }
  std::uint8_t* px = out->rgba.data();
  for (std::size_t i = 0; i < std::size_t{size->width} * size->height; ++i, px += 4) {
    std::uint32_t abgr;
    std::memcpy(&abgr, px, 4);
    put_rgba(px, static_cast<std::uint8_t>(TIFFGetR(abgr)),
             static_cast<std::uint8_t>(TIFFGetG(abgr)), static_cast<std::uint8_t>(TIFFGetB(abgr)),
             static_cast<std::uint8_t>(TIFFGetA(abgr)));
  }
  std::uint16_t extra_count = 0;
  std::uint16_t* extra = nullptr;
  if (TIFFGetField(handle.tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra) == 1 &&
      extra_count > 0 && extra != nullptr && extra[0] == EXTRASAMPLE_UNASSALPHA) {
    unpremultiply(*out);
  }
  return out;
}

}  // namespace tamberlyn::image_check::detail
