// The image content check over real files: one or more fixtures per accepted format decode to
// the expected pixels, every refusal comes with its text, and hostile headers are refused
// before the decoders allocate for them (checked in a child under an address-space limit, and
// by its peak resident size).
#include "image_check/check.h"
#include "common/bytes.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "image_check/decoders.h"

namespace tamberlyn::image_check {
namespace {

using Bytes = std::vector<std::uint8_t>;

const std::filesystem::path kImages = std::filesystem::path(TAMBERLYN_FIXTURES_DIR) / "images";

Bytes read_fixture(const std::string& relative) {
  std::ifstream in(kImages / relative, std::ios::binary);
  EXPECT_TRUE(in.good()) << relative;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put_be32(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 24);
  b[at + 1] = static_cast<std::uint8_t>(v >> 16);
  b[at + 2] = static_cast<std::uint8_t>(v >> 8);
  b[at + 3] = static_cast<std::uint8_t>(v);
}

// The small PNG with other dimensions in its header (its CRC no longer matches, so nothing
// past the dimension checks can succeed).
Bytes png_claiming(std::uint32_t width, std::uint32_t height) {
  Bytes png = read_fixture("formats/rgba.png");
  put_be32(png, 16, width);
  put_be32(png, 20, height);
  return png;
}

struct Pixel {
  std::uint32_t x, y;
  std::uint8_t r, g, b, a;
};

struct FixtureCase {
  const char* file;
  const char* media_type;
  std::uint32_t width, height;
  int tolerance;  // per channel; lossy formats are checked where their pixels are stable
  std::vector<Pixel> pixels;
  bool alpha_only = false;  // lossy colour under a transparent pixel is anything
};

// The shared 4 x 3 pattern: red, green, blue, white / black, (128,64,32), ... / transparent,
// half-transparent red, cyan, yellow.
const std::vector<Pixel> kRgba = {{0, 0, 255, 0, 0, 255},   {3, 0, 255, 255, 255, 255},
                                  {1, 1, 128, 64, 32, 255}, {0, 2, 0, 0, 0, 0},
                                  {1, 2, 255, 0, 0, 128},   {3, 2, 255, 255, 0, 255}};
const std::vector<Pixel> kRgb = {{0, 0, 255, 0, 0, 255},
                                 {1, 1, 128, 64, 32, 255},
                                 {0, 2, 0, 0, 0, 255},
                                 {2, 2, 0, 255, 255, 255}};
const std::vector<Pixel> kGray = {
    {0, 0, 0, 0, 0, 255}, {1, 0, 85, 85, 85, 255}, {0, 2, 10, 10, 10, 255}};
// 1 0 1 0 in the first row; in the PBM forms a set bit is black.
const std::vector<Pixel> kBitsBlackIsOne = {{0, 0, 0, 0, 0, 255}, {1, 0, 255, 255, 255, 255}};
const std::vector<Pixel> kBitsWhiteIsOne = {{0, 0, 255, 255, 255, 255}, {1, 0, 0, 0, 0, 255}};

void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.file; }

class FixtureDecodes : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(FixtureDecodes, ToItsPixels) {
  const FixtureCase& c = GetParam();
  const Bytes bytes = read_fixture(std::string("formats/") + c.file);
  auto decoded = check_image_decodes(bytes, c.media_type);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->width, c.width);
  EXPECT_EQ(decoded->height, c.height);
  ASSERT_EQ(decoded->rgba.size(), std::size_t{c.width} * c.height * 4);
  EXPECT_EQ(image_media_type_of(bytes), c.media_type);
  for (const Pixel& p : c.pixels) {
    const std::uint8_t* px = decoded->rgba.data() + (std::size_t{p.y} * c.width + p.x) * 4;
    const std::uint8_t want[4] = {p.r, p.g, p.b, p.a};
    for (int ch = c.alpha_only ? 3 : 0; ch < 4; ++ch) {
      EXPECT_NEAR(px[ch], want[ch], c.tolerance)
          << "pixel (" << p.x << "," << p.y << ") channel " << ch;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryFormat, FixtureDecodes,
    ::testing::Values(
        FixtureCase{"rgba.png", "image/png", 4, 3, 0, kRgba},
        FixtureCase{"interlaced.png", "image/png", 4, 3, 0, kRgba},
        FixtureCase{"palette.png",
                    "image/png",
                    4,
                    3,
                    0,
                    {{0, 0, 0, 0, 0, 0}, {1, 0, 255, 0, 0, 255}, {2, 0, 0, 255, 0, 255}}},
        FixtureCase{"gray16.png", "image/png", 4, 3, 0, kGray},
        FixtureCase{"baseline.jpg", "image/jpeg", 4, 3, 255, {}},
        FixtureCase{"progressive.jpg", "image/jpeg", 4, 3, 255, {}},
        FixtureCase{"gray.jpg", "image/jpeg", 4, 3, 8, {{3, 0, 255, 255, 255, 255}}},
        FixtureCase{"cmyk.jpg",
                    "image/jpeg",
                    4,
                    3,
                    8,
                    {{0, 0, 255, 0, 0, 255}, {3, 0, 255, 255, 255, 255}}},
        FixtureCase{
            "transparent.gif", "image/gif", 4, 3, 0, {{0, 0, 255, 0, 0, 255}, {0, 2, 0, 0, 0, 0}}},
        FixtureCase{"interlaced.gif", "image/gif", 4, 3, 0, kRgb},
        FixtureCase{"offset-frame.gif",
                    "image/gif",
                    4,
                    3,
                    0,
                    {{0, 0, 0, 0, 0, 0},
                     {1, 1, 255, 0, 0, 255},
                     {2, 1, 0, 255, 0, 255},
                     {1, 2, 0, 0, 255, 255},
                     {3, 2, 0, 0, 0, 0}}},
        FixtureCase{"lossless.webp", "image/webp", 4, 3, 0, kRgba},
        FixtureCase{"lossy.webp", "image/webp", 4, 3, 255, {}},
        FixtureCase{"lossy-alpha.webp",
                    "image/webp",
                    4,
                    3,
                    0,
                    {{0, 2, 0, 0, 0, 0}, {3, 2, 0, 0, 0, 255}},
                    true},
        FixtureCase{"rgba.tif", "image/tiff", 4, 3, 0, kRgba},
        FixtureCase{"lzw.tif", "image/tiff", 4, 3, 0, kRgb},
        FixtureCase{"deflate.tif",
                    "image/tiff",
                    4,
                    3,
                    0,
                    {{3, 0, 255, 255, 255, 255}, {0, 1, 0, 0, 0, 255}}},
        FixtureCase{"rgba.qoi", "image/x-qoi", 4, 3, 0, kRgba},
        FixtureCase{"rgb.qoi", "image/x-qoi", 4, 3, 0, kRgb},
        FixtureCase{"rgb24.bmp", "image/bmp", 4, 3, 0, kRgb},
        FixtureCase{"rgb24-topdown.bmp", "image/bmp", 4, 3, 0, kRgb},
        FixtureCase{"core24.bmp", "image/bmp", 4, 3, 0, kRgb},
        FixtureCase{"rgba32-bitfields.bmp", "image/bmp", 4, 3, 0, kRgba},
        FixtureCase{"rgb565.bmp",
                    "image/bmp",
                    4,
                    3,
                    0,
                    {{0, 0, 255, 0, 0, 255}, {3, 0, 255, 255, 255, 255}}},
        FixtureCase{"mono1.bmp", "image/bmp", 4, 3, 0, kBitsWhiteIsOne},
        FixtureCase{"rle8.bmp",
                    "image/bmp",
                    4,
                    3,
                    0,
                    {{0, 0, 0, 0, 255, 255},
                     {3, 0, 255, 255, 255, 255},
                     {0, 1, 255, 255, 255, 255},
                     {0, 2, 255, 0, 0, 255},
                     {3, 2, 0, 0, 255, 255}}},
        // The delta skips row 1 up to its last pixel: skipped pixels stay transparent.
        FixtureCase{"rle4.bmp",
                    "image/bmp",
                    4,
                    3,
                    0,
                    {{0, 0, 255, 255, 255, 255},
                     {2, 0, 0, 0, 255, 255},
                     {0, 1, 0, 0, 0, 0},
                     {3, 1, 0, 0, 255, 255},
                     {0, 2, 255, 0, 0, 255},
                     {1, 2, 0, 255, 0, 255}}},
        FixtureCase{"png-entry.ico", "image/x-icon", 4, 3, 0, kRgba},
        FixtureCase{"bmp-entry.ico", "image/x-icon", 4, 3, 0, kRgba},
        // The largest of two entries; the mask makes one pixel transparent.
        FixtureCase{"bmp8-mask.ico",
                    "image/x-icon",
                    4,
                    3,
                    0,
                    {{0, 0, 255, 0, 0, 255}, {1, 0, 0, 255, 0, 255}, {0, 2, 0, 0, 0, 0}}},
        FixtureCase{"p1.pbm", "image/x-portable-anymap", 4, 3, 0, kBitsBlackIsOne},
        FixtureCase{"p1-packed.pbm", "image/x-portable-anymap", 4, 3, 0, kBitsBlackIsOne},
        FixtureCase{"p2.pgm", "image/x-portable-anymap", 4, 3, 0, kGray},
        FixtureCase{"p3.ppm", "image/x-portable-anymap", 4, 3, 0, kRgb},
        FixtureCase{"p4.pbm", "image/x-portable-anymap", 4, 3, 0, kBitsBlackIsOne},
        FixtureCase{"p5.pgm", "image/x-portable-anymap", 4, 3, 0, kGray},
        FixtureCase{"p5-16bit.pgm", "image/x-portable-anymap", 4, 3, 0, kGray},
        FixtureCase{"p6.ppm", "image/x-portable-anymap", 4, 3, 0, kRgb},
        FixtureCase{"p6-maxval15.ppm",
                    "image/x-portable-anymap",
                    4,
                    3,
                    0,
                    {{0, 0, 255, 0, 0, 255}, {3, 0, 255, 255, 255, 255}}},
        FixtureCase{"p7-rgba.pam", "image/x-portable-anymap", 4, 3, 0, kRgba},
        FixtureCase{"p7-gray.pam", "image/x-portable-anymap", 4, 3, 0, kGray},
        // Mantissas over 256 at exponent 128: 255 gives 254.
        FixtureCase{"flat.hdr",
                    "image/vnd.radiance",
                    4,
                    3,
                    1,
                    {{0, 0, 254, 0, 0, 255}, {1, 1, 127, 64, 32, 255}, {0, 2, 0, 0, 0, 255}}},
        FixtureCase{
            "rle.hdr",
            "image/vnd.radiance",
            8,
            2,
            1,
            {{7, 0, 209, 254, 254, 255}, {0, 1, 0, 0, 0, 255}, {7, 1, 254, 209, 254, 255}}}),
    [](const ::testing::TestParamInfo<FixtureCase>& info) {
      std::string name = info.param.file;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

struct RefusalCase {
  const char* name;
  std::function<Bytes()> bytes;
  const char* media_type;
  std::string_view message;
};

Bytes tiff_with_huge_ifd_count() {
  Bytes tiff = read_fixture("formats/rgba.tif");
  const std::size_t ifd = tiff[4] | tiff[5] << 8 | tiff[6] << 16 | std::size_t{tiff[7]} << 24;
  tiff[ifd] = 0xFF;
  tiff[ifd + 1] = 0xFF;
  return tiff;
}

Bytes gif_with_screen(std::uint16_t width, std::uint16_t height) {
  Bytes gif = read_fixture("formats/transparent.gif");
  gif[6] = width & 0xFF, gif[7] = width >> 8, gif[8] = height & 0xFF, gif[9] = height >> 8;
  return gif;
}

Bytes truncated_idat() {
  Bytes png = read_fixture("formats/rgba.png");
  // Signature, IHDR (25 bytes), then cut inside the IDAT's data.
  png.resize(8 + 25 + 8 + 10);
  return png;
}

// A directory entry that promises 5 x 5 around the 4 x 3 PNG.
Bytes ico_promising_more() {
  Bytes ico = read_fixture("formats/png-entry.ico");
  ico[6] = 5;
  ico[7] = 5;
  return ico;
}

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class ImageRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ImageRefusals, WithTheirText) {
  const RefusalCase& c = GetParam();
  const Bytes bytes = c.bytes();
  auto result = check_image_decodes(bytes, c.media_type);
  ASSERT_FALSE(result) << c.name;
  EXPECT_EQ(result.error(), c.message) << c.name;
}

const RefusalCase kRefusals[] = {
    {"Empty", [] { return Bytes{}; }, "image/png", kImageFileSizeMessage},
    {"OverTenMiB",
     [] {
       Bytes b = read_fixture("formats/rgba.png");
       b.resize(kMaxImageFileBytes + 1);
       return b;
     },
     "image/png", kImageFileSizeMessage},
    {"NoSignature",
     [] {
       return Bytes{'h', 'e', 'l', 'l', 'o'};
     },
     "image/png", kImageUnknownFormatMessage},
    {"TargaHasNoSignature", [] { return read_fixture("other/pattern.tga"); }, "image/x-targa",
     kImageUnknownFormatMessage},
    {"Avif", [] { return read_fixture("other/pattern.avif"); }, "image/avif",
     kImageUnsupportedMessage},
    {"Dds", [] { return read_fixture("other/pattern.dds"); }, "image/vnd-ms.dds",
     kImageUnsupportedMessage},
    {"OpenExr", [] { return read_fixture("other/start.exr"); }, "image/x-exr",
     kImageUnsupportedMessage},
    {"Farbfeld", [] { return read_fixture("other/pattern.ff"); }, "image/png",
     kImageUnsupportedMessage},
    {"PngDeclaredJpeg", [] { return read_fixture("formats/rgba.png"); }, "image/jpeg",
     kImageTypeMismatchMessage},
    {"PngDeclaredInCapitals", [] { return read_fixture("formats/rgba.png"); }, "image/PNG",
     kImageTypeMismatchMessage},
    {"JpegDeclaredPng", [] { return read_fixture("formats/baseline.jpg"); }, "image/png",
     kImageTypeMismatchMessage},
    {"PngWithoutIhdr",
     [] {
       Bytes b = read_fixture("formats/rgba.png");
       b[12] = 'X';
       return b;
     },
     "image/png", kImageHeaderMessage},
    {"TiffWithHugeIfdCount", tiff_with_huge_ifd_count, "image/tiff", kImageHeaderMessage},
    {"PixelCountOverflows", [] { return png_claiming(0x80000000u, 0x80000000u); }, "image/png",
     kImageSizeOverflowMessage},
    {"JustBelowOverflow", [] { return png_claiming(0x7FFFFFFFu, 0x7FFFFFFFu); }, "image/png",
     kImageDimensionsMessage},
    {"Width8193", [] { return png_claiming(8193, 1); }, "image/png", kImageDimensionsMessage},
    {"Pixels4097Squared", [] { return png_claiming(4097, 4097); }, "image/png",
     kImageDimensionsMessage},
    {"ZeroWidth", [] { return png_claiming(0, 5); }, "image/png", kImageDimensionsMessage},
    {"GiantGifScreen", [] { return gif_with_screen(65535, 65535); }, "image/gif",
     kImageDimensionsMessage},
    // 16,777,216 pixels each: past the dimension check, then the decoder finds no data.
    {"Header4096Squared", [] { return png_claiming(4096, 4096); }, "image/png",
     kImageDecodeMessage},
    {"Header8192By2048", [] { return png_claiming(8192, 2048); }, "image/png", kImageDecodeMessage},
    {"TruncatedIdat", truncated_idat, "image/png", kImageDecodeMessage},
    {"TruncatedJpeg",
     [] {
       Bytes b = read_fixture("formats/baseline.jpg");
       b.resize(b.size() - 40);
       return b;
     },
     "image/jpeg", kImageDecodeMessage},
    {"QoiWithoutEndMarker",
     [] {
       Bytes b = read_fixture("formats/rgba.qoi");
       b.resize(b.size() - 3);
       return b;
     },
     "image/x-qoi", kImageDecodeMessage},
    {"PnmShortOfSamples",
     [] {
       Bytes b = read_fixture("formats/p6.ppm");
       b.pop_back();
       return b;
     },
     "image/x-portable-anymap", kImageDecodeMessage},
    {"BmpShortOfRows",
     [] {
       Bytes b = read_fixture("formats/rgb24.bmp");
       b.resize(b.size() - 4);
       return b;
     },
     "image/bmp", kImageDecodeMessage},
    // Its coefficients would need 96 MiB while decoding: libjpeg's memory cap stops it.
    {"ProgressiveJpegPastTheMemoryCap", [] { return read_fixture("large/progressive-4096.jpg"); },
     "image/jpeg", kImageDecodeMessage},
    {"IconEntryDisagreesWithItsImage", ico_promising_more, "image/x-icon",
     kImageDecodedSizeMessage},
};

INSTANTIATE_TEST_SUITE_P(Table, ImageRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageLimits, LargestImagesDecodeInFull) {
  for (const auto& [file, width, height] :
       {std::tuple{"large/8192x2048.png", 8192u, 2048u}, {"large/4096x4096.png", 4096u, 4096u}}) {
    auto decoded = check_image_decodes(read_fixture(file), "image/png");
    ASSERT_TRUE(decoded) << file << ": " << decoded.error();
    EXPECT_EQ(decoded->width, width);
    EXPECT_EQ(decoded->height, height);
    EXPECT_EQ(decoded->rgba.size(), kMaxRgbaBytes);
    EXPECT_EQ(decoded->rgba[decoded->rgba.size() - 4], 255);
  }
}

// The libraries' own memory limits are set: each decoder fails below its need and passes above.
TEST(ImageLimits, DecoderMemoryCapsAreTheLibrariesOwn) {
  using detail::DecodeLimits;
  DecodeLimits tight;
  tight.max_memory = 1024;
  DecodeLimits roomy;
  roomy.max_memory = std::size_t{256} << 20;
  const Bytes png = read_fixture("formats/rgba.png");
  EXPECT_TRUE(detail::decode_png(png, DecodeLimits{}));
  EXPECT_FALSE(detail::decode_png(png, tight));
  const Bytes tiff = read_fixture("formats/lzw.tif");
  EXPECT_TRUE(detail::decode_tiff(tiff, DecodeLimits{}));
  tight.max_memory = 16;
  EXPECT_FALSE(detail::decode_tiff(tiff, tight));
  // 96 MiB of coefficients: refused at 64 MiB, decoded at 256 MiB.
  const Bytes jpeg = read_fixture("large/progressive-4096.jpg");
  EXPECT_FALSE(detail::decode_jpeg(jpeg, DecodeLimits{}));
  EXPECT_TRUE(detail::decode_jpeg(jpeg, roomy));
}

// ---- the refusal rows under a memory cap ---------------------------------------------------

constexpr bool kSanitized = kAddressSanitizer;

// Room the checked call may take beyond what the child already holds: far below one image of
// 16,777,216 RGBA pixels (64 MiB), far above what a refusal needs.
constexpr long kHeadroomKib = 16 * 1024;

long status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
  }
  return -1;
}

struct CappedRun {
  std::string outcome;  // the refusal text, or "ok"
  long peak_growth_kib = -1;
};

// Runs the check in a child whose address space may grow by kHeadroomKib only (the sanitizer's
// reserved shadow rules that out in its builds) and reports the growth of its peak resident size.
CappedRun run_capped(const Bytes& bytes, const char* media_type) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (!kSanitized) {
      const long vm = status_kib("VmSize:");
      rlimit limit{};
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(vm + kHeadroomKib) * 1024;
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
    }
    // Resets the peak to what is resident now.
    const int clear = ::open("/proc/self/clear_refs", O_WRONLY);
    const bool reset = clear >= 0 && ::write(clear, "5", 1) == 1;
    if (clear >= 0) ::close(clear);
    const long before = status_kib("VmRSS:");
    std::string outcome;
    {
      auto result = check_image_decodes(bytes, media_type);
      outcome = result ? "ok" : result.error().text();
    }
    const long growth = reset ? status_kib("VmHWM:") - before : -1;
    const std::string report = std::to_string(growth) + "\n" + outcome;
    (void)!::write(fds[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string report;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) report.append(buf, std::size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  CappedRun run;
  const std::size_t nl = report.find('\n');
  if (nl == std::string::npos) return run;
  run.peak_growth_kib = std::strtol(report.c_str(), nullptr, 10);
  run.outcome = report.substr(nl + 1);
  return run;
}

TEST(ImageLimits, HostileHeadersAreRefusedWithinTheCap) {
  const std::pair<const char*, Bytes> rows[] = {
      {"image/png", png_claiming(8193, 1)},         {"image/png", png_claiming(4097, 4097)},
      {"image/tiff", tiff_with_huge_ifd_count()},   {"image/png", truncated_idat()},
      {"image/gif", gif_with_screen(65535, 65535)},
  };
  const std::string_view expected[] = {kImageDimensionsMessage, kImageDimensionsMessage,
                                       kImageHeaderMessage, kImageDecodeMessage,
                                       kImageDimensionsMessage};
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const CappedRun run = run_capped(rows[i].second, rows[i].first);
    EXPECT_EQ(run.outcome, expected[i]) << "row " << i;
    if (run.peak_growth_kib >= 0) {
      EXPECT_LT(run.peak_growth_kib, kHeadroomKib) << "row " << i;
    }
  }
}

// The harness itself: a full decode of 16,777,216 pixels needs more than the headroom, and the
// child shows it (the allocation fails under the limit, or the peak grows past it).
TEST(ImageLimits, CapHarnessSeesAFullDecode) {
  const CappedRun run = run_capped(read_fixture("large/4096x4096.png"), "image/png");
  if (kSanitized) {
    if (run.peak_growth_kib < 0) GTEST_SKIP() << "the kernel does not reset the peak";
    EXPECT_GT(run.peak_growth_kib, kHeadroomKib);
  } else {
    EXPECT_EQ(run.outcome, kImageDecodeMessage);
  }
}

}  // namespace
}  // namespace tamberlyn::image_check
