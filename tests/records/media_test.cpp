// The media uploads before they reach the vault: the Base64 payload's bound and strictness, and
// the image and file checks with the exact text the page receives for each refusal, over real
// files (the image fixtures, a WAV written by Python's wave module) and the signatures of the
// other audio and video types.
#include "records/media.h"

#include <algorithm>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/base64.h"
#include "common/test_helpers.h"
#include "common/time.h"
#include "image_check/check.h"
#include "records/inputs.h"
#include "records/media_fixtures.h"
#include "vault/model/error.h"
#include "vault/model/validate.h"

namespace tamberlyn::records {
namespace {

using vault::FieldKind;
using vault::VaultError;
using test::media_fixture;
using test::media_text_bytes;
using test::MediaBytes;
using test::png_of_size;

std::string media_refusal_json(std::string_view detail) {
  return vault::format_vault_error_json(VaultError::invalid_input(detail));
}

std::expected<vault::SecretField, Refusal> validate_upload(std::string_view kind, std::string label,
                                                           std::string_view type,
                                                           const MediaBytes& bytes) {
  static ManualWallClock clock(1'700'000'000'123);
  return validate_media_input(kind, std::move(label), type, SecretBytes(bytes), clock);
}

TEST(MediaPayload, DecodesOnlyCanonicalStandardBase64WithinItsBound) {
  auto empty = decode_media_payload("");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  auto text = decode_media_payload("aGk/Pz8+");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->view(), "hi?\x3f?>");
  for (std::string_view bad : {"aGk", "aGk=\n", "aG k=", "aGl=", "aGk_Pz4-", "aGk==", "=aGk"}) {
    auto refused = decode_media_payload(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error(), kMediaBase64Message) << bad;
  }
  // The bound is checked before any character is looked at.
  const std::string longest(kMaxMediaBase64Bytes, 'A');
  auto at_bound = decode_media_payload(longest);
  ASSERT_TRUE(at_bound);
  EXPECT_EQ(at_bound->size(), kMaxMediaBase64Bytes / 4 * 3);
  auto over = decode_media_payload(std::string(kMaxMediaBase64Bytes + 1, '!'));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), kMediaBase64SizeMessage);
}

TEST(MediaInput, BuildsAFreshInlineFieldOfTheKindAsked) {
  const MediaBytes png = media_fixture("images/formats/rgba.png");
  auto image = validate_upload("image", "scan.png", "image/png", png);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->kind, FieldKind::Image);
  EXPECT_EQ(image->media_type, "image/png");
  EXPECT_EQ(MediaBytes(image->value.begin(), image->value.end()), png);
  EXPECT_EQ(image->handle.version(), 4u);
  EXPECT_EQ(image->revision.version(), 4u);
  EXPECT_NE(image->handle, image->revision);
  EXPECT_EQ(image->management_slot, 0u);
  EXPECT_EQ(image->label, "scan.png");
  EXPECT_TRUE(image->description.empty());
  EXPECT_EQ(image->input_kind, vault::InputKind::Text);
  EXPECT_FALSE(image->ai_enabled);
  EXPECT_FALSE(image->ai_value_shared);
  EXPECT_EQ(image->updated_at_ms, 1'700'000'000'123u);
  EXPECT_EQ(image->access_count, 0u);
  EXPECT_FALSE(image->attachment);
  EXPECT_TRUE(image->extra_fields.empty());

  // A label of 200 bytes with its spaces is kept as it is.
  const std::string spaced = "  " + std::string(196, 'w') + "  ";
  const MediaBytes wav = media_fixture("media/tone.wav");
  auto file = validate_upload("file", spaced, "audio/wav", wav);
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->kind, FieldKind::File);
  EXPECT_EQ(file->label, spaced);
  EXPECT_EQ(file->media_type, "audio/wav");
  EXPECT_EQ(file->value.size(), wav.size());
}

TEST(MediaInput, FilesPassOnTheSignatureOfTheirDeclaredType) {
  const struct {
    std::string_view type;
    MediaBytes bytes;
  } accepted[] = {
      {"audio/mpeg", media_text_bytes("ID3")},
      {"audio/mpeg", {0xff, 0xe0}},
      {"audio/mpeg", {0xff, 0xfb, 0x90, 0x64}},
      {"audio/flac", media_text_bytes("fLaC\0\0\0\x22")},
      {"audio/ogg", media_text_bytes("OggS\0\x02")},
      {"audio/wav", media_fixture("media/tone.wav")},
      {"video/webm", {0x1a, 0x45, 0xdf, 0xa3, 0x9f}},
      {"audio/mp4", media_text_bytes("\0\0\0\x18" "ftypM4A ")},
      {"video/mp4", media_text_bytes("\0\0\0\x18" "ftypisom")},
      // QuickTime declared as MP4: both only need "ftyp" at offset 4.
      {"video/mp4", media_text_bytes("\0\0\0\x14" "ftypqt  ")},
      {"video/quicktime", media_text_bytes("\0\0\0\x14" "ftypqt  ")},
  };
  for (const auto& c : accepted) {
    auto field = validate_upload("file", "clip", c.type, c.bytes);
    EXPECT_TRUE(field) << c.type << ": " << field.error();
  }
}

TEST(MediaInput, RefusalsComeInTheirOrderWithTheirText) {
  const MediaBytes png = media_fixture("images/formats/rgba.png");
  const MediaBytes wav = media_fixture("media/tone.wav");
  const std::string label201(201, 'n');
  const struct {
    std::string_view kind;
    std::string label;
    std::string_view type;
    MediaBytes bytes;
    std::string error;
  } cases[] = {
      // An image is checked for content first, whatever its label.
      {"image", "", "image/png", media_text_bytes("not an image"),
       std::string(image_check::kImageUnknownFormatMessage)},
      {"image", "scan", "image/PNG", png, std::string(image_check::kImageTypeMismatchMessage)},
      {"image", "scan", "image/jpeg", png, std::string(image_check::kImageTypeMismatchMessage)},
      {"image", "scan", "image/png", {}, std::string(image_check::kImageFileSizeMessage)},
      {"image", " \t", "image/png", png, media_refusal_json(kImageLabelMessage)},
      {"image", label201, "image/png", png, media_refusal_json(kImageLabelMessage)},
      // An empty type is the format sentence, before the empty content.
      {"file", "clip", "", {}, media_refusal_json(kMediaFileTypeMessage)},
      {"file", "", "", {}, media_refusal_json(kMediaFileLabelMessage)},
      {"file", label201, "audio/wav", wav, media_refusal_json(kMediaFileLabelMessage)},
      {"file", "clip", "audio/WAV", wav, media_refusal_json(kMediaFileTypeMessage)},
      {"file", "clip", "image/png", png, media_refusal_json(kMediaFileTypeMessage)},
      {"file", "clip", "application/pdf", media_text_bytes("%PDF"),
       media_refusal_json(kMediaFileTypeMessage)},
      {"file", "clip", "audio/mpeg", {}, media_refusal_json(kMediaFileSizeMessage)},
      {"file", "clip", "audio/mpeg", {0x49}, media_refusal_json(kMediaFileContentMessage)},
      {"file", "clip", "audio/mpeg", {0xff, 0xdf}, media_refusal_json(kMediaFileContentMessage)},
      {"file", "clip", "audio/ogg", wav, media_refusal_json(kMediaFileContentMessage)},
      {"file", "clip", "audio/wav", media_text_bytes("RIFF\0\0\0\0WAV"),
       media_refusal_json(kMediaFileContentMessage)},
      {"file", "clip", "video/mp4", media_text_bytes("\0\0\0\x14" "fty"),
       media_refusal_json(kMediaFileContentMessage)},
      // Kinds are exact.
      {"Image", "scan", "image/png", png, std::string(kMediaKindMessage)},
      {"audio", "clip", "audio/wav", wav, std::string(kMediaKindMessage)},
      {"", "clip", "audio/wav", wav, std::string(kMediaKindMessage)},
  };
  for (const auto& c : cases) {
    auto refused = validate_upload(c.kind, c.label, c.type, c.bytes);
    ASSERT_FALSE(refused) << c.kind << " " << c.type << ": " << c.error;
    EXPECT_EQ(refused.error(), c.error) << c.kind << " " << c.type;
  }
}

TEST(MediaInput, SizeBoundsOfImagesAndFiles) {
  const MediaBytes largest_image = png_of_size(vault::kMaxImageBytes);
  ASSERT_EQ(largest_image.size(), vault::kMaxImageBytes);
  auto image = validate_upload("image", "big", "image/png", largest_image);
  EXPECT_TRUE(image) << image.error();
  auto too_big = validate_upload("image", "big", "image/png", png_of_size(vault::kMaxImageBytes + 1));
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error(), image_check::kImageFileSizeMessage);

  MediaBytes flac(vault::kMaxFileBytes, 0);
  std::copy_n("fLaC", 4, flac.begin());
  EXPECT_TRUE(validate_upload("file", "long", "audio/flac", flac));
  flac.push_back(0);
  auto over = validate_upload("file", "long", "audio/flac", flac);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), media_refusal_json(kMediaFileSizeMessage));
}

TEST(MediaInput, AnEmptyPayloadMakesAnEmptyFile) {
  auto bytes = decode_media_payload("");
  ASSERT_TRUE(bytes);
  auto refused = validate_media_input("file", "clip", "audio/mpeg", std::move(*bytes));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), media_refusal_json(kMediaFileSizeMessage));
}

TEST(MediaInput, DecodedContentIsWipedOnEveryPath) {
  constexpr std::string_view kNeedle = "media-needle-6b0e";
  const std::string base64 =
      base64_encode(as_bytes("ID3" + std::string(kNeedle)), Base64Variant::Standard);
  test::FreeProbe probe(kNeedle);
  for (std::string_view type : {"audio/mpeg", "audio/flac"}) {  // stored, then refused
    auto bytes = decode_media_payload(base64);
    ASSERT_TRUE(bytes);
    auto field = validate_media_input("file", "clip", type, std::move(*bytes));
    EXPECT_EQ(field.has_value(), type == "audio/mpeg");
  }
  EXPECT_EQ(probe.hits(), 0);
}

}  // namespace
}  // namespace tamberlyn::records
