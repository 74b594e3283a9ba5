#include "image_check/check.h"

#include <malloc.h>

#include <new>

#include "image_check/decoders.h"

namespace tamberlyn::image_check {

namespace detail {

namespace {

bool starts_with(Bytes bytes, std::string_view magic, std::size_t offset = 0) {
  return has(bytes, offset, magic.size()) &&
         std::memcmp(bytes.data() + offset, magic.data(), magic.size()) == 0;
}

}  // namespace

std::optional<ImageFormat> recognise_image_format(Bytes bytes) {
  using namespace std::string_view_literals;
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n"sv)) return ImageFormat::Png;
  if (starts_with(bytes, "\xFF\xD8\xFF"sv)) return ImageFormat::Jpeg;
  if (starts_with(bytes, "GIF87a"sv) || starts_with(bytes, "GIF89a"sv)) return ImageFormat::Gif;
  if (starts_with(bytes, "RIFF"sv) && starts_with(bytes, "WEBP"sv, 8)) return ImageFormat::WebP;
  if (has(bytes, 0, 2) && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7') {
    return ImageFormat::Pnm;
  }
  // Classic and big TIFF in either byte order.
  if (starts_with(bytes, "II*\0"sv) || starts_with(bytes, "MM\0*"sv) ||
      starts_with(bytes, "II+\0"sv) || starts_with(bytes, "MM\0+"sv)) {
    return ImageFormat::Tiff;
  }
  if (starts_with(bytes, "BM"sv)) return ImageFormat::Bmp;
  if (starts_with(bytes, "\0\0\1\0"sv)) return ImageFormat::Ico;
  if (starts_with(bytes, "#?RADIANCE"sv) || starts_with(bytes, "#?RGBE"sv)) return ImageFormat::Hdr;
  if (starts_with(bytes, "qoif"sv)) return ImageFormat::Qoi;
  if (starts_with(bytes, "DDS "sv)) return ImageFormat::Dds;
  if (starts_with(bytes, "\x76\x2F\x31\x01"sv)) return ImageFormat::OpenExr;
  if (starts_with(bytes, "farbfeld"sv)) return ImageFormat::Farbfeld;
  if (starts_with(bytes, "ftyp"sv, 4) &&
      (starts_with(bytes, "avif"sv, 8) || starts_with(bytes, "avis"sv, 8))) {
    return ImageFormat::Avif;
  }
  return std::nullopt;
}

bool is_accepted_format(ImageFormat format) {
  switch (format) {
    case ImageFormat::Dds:
    case ImageFormat::OpenExr:
    case ImageFormat::Farbfeld:
    case ImageFormat::Avif:
      return false;
    default:
      return true;
  }
}

std::string_view format_media_type(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png:
      return "image/png";
    case ImageFormat::Jpeg:
      return "image/jpeg";
    case ImageFormat::Gif:
      return "image/gif";
    case ImageFormat::WebP:
      return "image/webp";
    case ImageFormat::Pnm:
      return "image/x-portable-anymap";
    case ImageFormat::Tiff:
      return "image/tiff";
    case ImageFormat::Bmp:
      return "image/bmp";
    case ImageFormat::Ico:
      return "image/x-icon";
    case ImageFormat::Hdr:
      return "image/vnd.radiance";
    case ImageFormat::Qoi:
      return "image/x-qoi";
    default:
      return {};
  }
}

std::optional<DecodedImage> allocate_rgba(std::uint64_t width, std::uint64_t height,
                                          const DecodeLimits& limits) {
  if (width == 0 || height == 0 || width > limits.max_width || height > limits.max_height) {
    return std::nullopt;
  }
  if (width * height > kMaxRgbaBytes / 4) return std::nullopt;
  DecodedImage image;
  try {
    image.rgba.resize(static_cast<std::size_t>(width * height * 4));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  return image;
}

void* MemoryBudget::allocate(std::size_t bytes) noexcept {
  if (in_use_ >= cap_ || bytes > cap_ - in_use_) return nullptr;
  void* p = std::malloc(bytes == 0 ? 1 : bytes);
  if (p == nullptr) return nullptr;
  // What malloc really handed out, so that release gives back the same count.
  in_use_ += malloc_usable_size(p);
  return p;
}

void MemoryBudget::release(void* p) noexcept {
  if (p == nullptr) return;
  const std::size_t n = malloc_usable_size(p);
  secure_wipe(p, n);
  in_use_ -= n < in_use_ ? n : in_use_;
  std::free(p);
}

}  // namespace detail

using namespace detail;

namespace {

std::optional<ImageSize> read_size(ImageFormat format, Bytes bytes) {
  switch (format) {
    case ImageFormat::Png:
      return read_png_size(bytes);
    case ImageFormat::Jpeg:
      return read_jpeg_size(bytes);
    case ImageFormat::Gif:
      return read_gif_size(bytes);
    case ImageFormat::WebP:
      return read_webp_size(bytes);
    case ImageFormat::Pnm:
      return read_pnm_size(bytes);
    case ImageFormat::Tiff:
      return read_tiff_size(bytes);
    case ImageFormat::Bmp:
      return read_bmp_size(bytes);
    case ImageFormat::Ico:
      return read_ico_size(bytes);
    case ImageFormat::Hdr:
      return read_hdr_size(bytes);
    case ImageFormat::Qoi:
      return read_qoi_size(bytes);
    default:
      return std::nullopt;
  }
}

std::optional<DecodedImage> decode(ImageFormat format, Bytes bytes, const DecodeLimits& limits) {
  switch (format) {
    case ImageFormat::Png:
      return decode_png(bytes, limits);
    case ImageFormat::Jpeg:
      return decode_jpeg(bytes, limits);
    case ImageFormat::Gif:
      return decode_gif(bytes, limits);
    case ImageFormat::WebP:
      return decode_webp(bytes, limits);
    case ImageFormat::Pnm:
      return decode_pnm(bytes, limits);
    case ImageFormat::Tiff:
      return decode_tiff(bytes, limits);
    case ImageFormat::Bmp:
      return decode_bmp(bytes, limits);
    case ImageFormat::Ico:
      return decode_ico(bytes, limits);
    case ImageFormat::Hdr:
      return decode_hdr(bytes, limits);
    case ImageFormat::Qoi:
      return decode_qoi(bytes, limits);
    default:
      return std::nullopt;
  }
}

std::unexpected<Refusal> refuse(Message message) { return std::unexpected(Refusal(message)); }

}  // namespace

std::optional<std::string_view> image_media_type_of(Bytes bytes) {
  const std::optional<ImageFormat> format = recognise_image_format(bytes);
  if (!format || !is_accepted_format(*format)) return std::nullopt;
  return format_media_type(*format);
}

std::expected<DecodedImage, Refusal> check_image_decodes(Bytes bytes,
                                                         std::string_view declared_media_type) {
  if (bytes.empty() || bytes.size() > kMaxImageFileBytes) return refuse(kImageFileSizeMessage);
  const std::optional<ImageFormat> format = recognise_image_format(bytes);
  if (!format) return refuse(kImageUnknownFormatMessage);
  if (!is_accepted_format(*format)) return refuse(kImageUnsupportedMessage);
  if (format_media_type(*format) != declared_media_type) return refuse(kImageTypeMismatchMessage);

  const std::optional<ImageSize> header = read_size(*format, bytes);
  if (!header) return refuse(kImageHeaderMessage);
  const std::uint64_t pixels = std::uint64_t{header->width} * header->height;
  if (pixels >= std::uint64_t{1} << 62) return refuse(kImageSizeOverflowMessage);
  if (header->width < 1 || header->width > kMaxImageSide || header->height < 1 ||
      header->height > kMaxImageSide || pixels > kMaxImagePixels) {
    return refuse(kImageDimensionsMessage);
  }

  // Decoded from the same bytes, the format recognised again from them.
  const std::optional<ImageFormat> again = recognise_image_format(bytes);
  if (!again) return refuse(kImageDecodeMessage);
  std::optional<DecodedImage> decoded;
  try {
    decoded = decode(*again, bytes, DecodeLimits{});
  } catch (const std::bad_alloc&) {
    decoded.reset();
  }
  if (!decoded) return refuse(kImageDecodeMessage);
  if (decoded->width != header->width || decoded->height != header->height) {
    return refuse(kImageDecodedSizeMessage);
  }
  if (decoded->rgba.size() > kMaxRgbaBytes ||
      decoded->rgba.size() != std::size_t{decoded->width} * decoded->height * 4) {
    return refuse(kImageRgbaMessage);
  }
  return std::move(*decoded);
}

}  // namespace tamberlyn::image_check
