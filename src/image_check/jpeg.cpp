// JPEG through libjpeg-turbo: max_memory_to_use caps its memory manager (a progressive image
// whose coefficients do not fit fails, since there is no backing store), output straight to
// RGBA, CMYK converted here. Warnings count as failures: libjpeg reports corrupt or truncated
// data as warnings and fills in the missing part.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "image_check/decoders.h"

namespace tamberlyn::image_check::detail {

namespace {

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

[[noreturn]] void on_error_exit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

void on_message(j_common_ptr cinfo, int level) {
  if (level < 0) std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

void on_output_message(j_common_ptr) {}

// CMYK as libjpeg gives it: Adobe files store the inks inverted.
void cmyk_row_to_rgba(std::uint8_t* row, std::uint32_t width, bool inverted) {
  for (std::uint32_t x = 0; x < width; ++x, row += 4) {
    std::uint32_t c = row[0], m = row[1], y = row[2], k = row[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    put_rgba(row, static_cast<std::uint8_t>((c * k + 127) / 255),
             static_cast<std::uint8_t>((m * k + 127) / 255),
             static_cast<std::uint8_t>((y * k + 127) / 255), 255);
  }
}

enum class JpegRead { Header, Image };

// The read under libjpeg's error jump; only trivially destructible locals in this frame.
bool read_jpeg(jpeg_decompress_struct* cinfo, ErrorManager* err, Bytes bytes,
               const DecodeLimits* limits, JpegRead what, ImageSize* size,
               std::optional<DecodedImage>* out) {
  if (setjmp(err->jump) != 0) return false;
  jpeg_create_decompress(cinfo);
  cinfo->mem->max_memory_to_use = static_cast<long>(limits->max_memory);
  jpeg_mem_src(cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) return false;
  *size = ImageSize{cinfo->image_width, cinfo->image_height};
  if (what == JpegRead::Header) return true;
  if (cinfo->image_width > limits->max_width || cinfo->image_height > limits->max_height) {
    return false;
  }

  const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(cinfo);
  if (cinfo->output_components != 4) return false;
  *out = allocate_rgba(cinfo->output_width, cinfo->output_height, *limits);
  if (!*out) return false;
  const std::size_t stride = std::size_t{cinfo->output_width} * 4;
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW row = (*out)->rgba.data() + std::size_t{cinfo->output_scanline} * stride;
    if (jpeg_read_scanlines(cinfo, &row, 1) != 1) return false;
    if (cmyk) cmyk_row_to_rgba(row, cinfo->output_width, cinfo->saw_Adobe_marker != 0);
  }
  jpeg_finish_decompress(cinfo);
  return true;
}

bool run(Bytes bytes, const DecodeLimits& limits, JpegRead what, ImageSize& size,
         std::optional<DecodedImage>& out) {
  jpeg_decompress_struct cinfo{};
  ErrorManager err{};
  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = on_error_exit;
  err.base.emit_message = on_message;
  err.base.output_message = on_output_message;
  const bool ok = read_jpeg(&cinfo, &err, bytes, &limits, what, &size, &out);
  jpeg_destroy_decompress(&cinfo);
  return ok;
}

}  // namespace

std::optional<ImageSize> read_jpeg_size(Bytes bytes) {
  ImageSize size;
  std::optional<DecodedImage> unused;
  if (!run(bytes, DecodeLimits{}, JpegRead::Header, size, unused)) return std::nullopt;
  return size;
}

std::optional<DecodedImage> decode_jpeg(Bytes bytes, const DecodeLimits& limits) {
  ImageSize size;
  std::optional<DecodedImage> out;
  if (!run(bytes, limits, JpegRead::Image, size, out)) return std::nullopt;
  return out;
}

}  // namespace tamberlyn::image_check::detail
