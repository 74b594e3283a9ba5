// PNG through libpng: its own width and height limits, every allocation through a budget, and
// the transformations that turn each colour type and depth into 8-bit RGBA.
#include <png.h>

#include <csetjmp>

#include "image_check/decoders.h"

namespace tamberlyn::image_check::detail {

namespace {

struct PngSource {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t offset;
};

void read_from_memory(png_structp png, png_bytep out, std::size_t n) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (n > source->size - source->offset) png_error(png, "truncated");
  std::memcpy(out, source->data + source->offset, n);
  source->offset += n;
}

[[noreturn]] void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_warning(png_structp, png_const_charp) {}

png_voidp budget_malloc(png_structp png, png_alloc_size_t n) {
  return static_cast<MemoryBudget*>(png_get_mem_ptr(png))->allocate(n);
}
void budget_free(png_structp png, png_voidp p) {
  static_cast<MemoryBudget*>(png_get_mem_ptr(png))->release(p);
}

// The read under libpng's error jump. Only trivially destructible locals live in this frame,
// so the jump skips no destructor; the output lives in the caller's frame.
bool read_png(png_structp png, png_infop info, PngSource* source, const DecodeLimits* limits,
              std::optional<DecodedImage>* out) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_read_fn(png, source, read_from_memory);
  png_set_user_limits(png, limits->max_width, limits->max_height);
  png_set_chunk_malloc_max(png, limits->max_memory);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_read_info(png, info);

  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  // Palette to RGB, gray below 8 bits to 8, tRNS to alpha; then 16 bits to 8, gray to RGB and
  // an opaque alpha where the image has none.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_channels(png, info) != 4 || png_get_bit_depth(png, info) != 8 ||
      png_get_rowbytes(png, info) != std::size_t{width} * 4) {
    return false;
  }
  *out = allocate_rgba(width, height, *limits);
  if (!*out) return false;
  std::uint8_t* rows = (*out)->rgba.data();
  // Interlaced images take one sweep per pass; libpng merges each pass into the rows.
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(png, rows + std::size_t{y} * width * 4, nullptr);
    }
  }
  return true;
}

}  // namespace

std::optional<ImageSize> read_png_size(Bytes bytes) {
  // The signature, then IHDR first: length 13, the type, width and height big-endian.
  if (!has(bytes, 0, 24) || be32(bytes, 8) != 13 ||
      std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) {
    return std::nullopt;
  }
  return ImageSize{be32(bytes, 16), be32(bytes, 20)};
}

std::optional<DecodedImage> decode_png(Bytes bytes, const DecodeLimits& limits) {
  MemoryBudget budget(limits.max_memory);
  png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning,
                                             &budget, budget_malloc, budget_free);
  if (png == nullptr) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return std::nullopt;
  }
  PngSource source{bytes.data(), bytes.size(), 0};
  std::optional<DecodedImage> out;
  const bool ok = read_png(png, info, &source, &limits, &out);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace tamberlyn::image_check::detail
