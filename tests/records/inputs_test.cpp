// The page's field and image inputs: what the readers accept and how they refuse, the images
// turned into fields (or refused with the text the page shows), and the wiping of everything
// secret they held once released.
#include "records/inputs.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/base64.h"
#include "common/json.h"
#include "common/test_helpers.h"
#include "image_check/check.h"
#include "records/media_fixtures.h"

namespace tamberlyn::records {
namespace {

using vault::FieldKind;

json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? std::move(*v) : json::Value();
}

using test::fixture_base64;

ImageInput image(std::string label, std::string media_type, std::string base64) {
  ImageInput in;
  in.label = std::move(label);
  in.media_type = std::move(media_type);
  in.bytes_base64 = std::move(base64);
  return in;
}

ImageInput png_image(std::string label = "logo") {
  return image(std::move(label), "image/png", fixture_base64("formats/rgba.png"));
}

struct ReaderCase {
  const char* json;
  const char* error;  // empty: accepted
};

TEST(FieldInputReader, AcceptsObjectsAndArraysAndNamesEveryFault) {
  const ReaderCase cases[] = {
      {R"({"label":"a","value":"v"})", ""},
      {R"(["a","d","v",true,"password"])", ""},
      {R"(["a","d","v"])", ""},
      // As many as the first missing required member's place.
      {R"(["a"])", "invalid length 2, expected struct FieldInput with 5 elements"},
      {R"(["a","d","v",true,"text","extra"])",
       "invalid length 6, expected fewer elements in array"},
      {R"({"label":"a","value":"v","handle":null})",
       "unknown field `handle`, expected one of `label`, `description`, `value`, `aiEnabled`, "
       "`inputKind`"},
      {R"({"value":"v"})", "missing field `label`"},
      {R"({"label":"a"})", "missing field `value`"},
      {R"({"label":"a","value":5})", "invalid type: integer `5`, expected a string"},
      {R"({"label":"a","value":"v","aiEnabled":null})",
       "invalid type: unit value, expected a boolean"},
      {R"({"label":"a","value":"v","inputKind":"pin"})",
       "unknown variant `pin`, expected one of `text`, `password`, `api_key`, `number`, `date`"},
      {R"({"label":"a","value":"v","inputKind":"Password"})",
       "unknown variant `Password`, expected one of `text`, `password`, `api_key`, `number`, "
       "`date`"},
      {R"("a")", "invalid type: string \"a\", expected struct FieldInput"},
  };
  for (const ReaderCase& c : cases) {
    auto input = deserialize_field_input(parse(c.json));
    if (*c.error == '\0') {
      EXPECT_TRUE(input) << c.json << ": " << input.error().message;
    } else {
      ASSERT_FALSE(input) << c.json;
      EXPECT_EQ(input.error().message, c.error) << c.json;
    }
  }
  // A repeated key never reaches the reader: the parser refuses the arguments.
  EXPECT_FALSE(json::parse(R"({"label":"a","label":"b","value":"v"})"));
}

TEST(FieldInputReader, DefaultsAndMembers) {
  auto plain = deserialize_field_input(parse(R"({"label":"Token","value":"s3cret"})"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->label, "Token");
  EXPECT_EQ(plain->description, "");
  EXPECT_EQ(plain->value.view(), "s3cret");
  EXPECT_FALSE(plain->ai_enabled);
  EXPECT_EQ(plain->input_kind, InputKind::Text);

  auto full = deserialize_field_input(parse(R"(["Pin","bank","0042",true,"number"])"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->description, "bank");
  EXPECT_EQ(full->value.view(), "0042");
  EXPECT_TRUE(full->ai_enabled);
  EXPECT_EQ(full->input_kind, InputKind::Number);

  auto list = read_field_inputs(parse(R"([{"label":"a","value":"1"},["b","","2"]])"));
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[1].label, "b");
  EXPECT_FALSE(read_field_inputs(parse("null")));
}

TEST(ImageInputReader, RequiresTypeAndContent) {
  auto ok = deserialize_image_input(
      parse(R"({"label":"x","mediaType":"image/png","bytesBase64":"AA==","aiEnabled":true})"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->media_type, "image/png");
  EXPECT_EQ(ok->bytes_base64, "AA==");
  EXPECT_TRUE(ok->ai_enabled);
  EXPECT_EQ(deserialize_image_input(parse(R"({"label":"x","bytesBase64":"AA=="})")).error().message,
            "missing field `mediaType`");
  EXPECT_EQ(deserialize_image_input(parse(R"(["x","","image/png"])")).error().message,
            "invalid length 3, expected struct ImageInput with 5 elements");
  EXPECT_TRUE(deserialize_image_input(parse(R"(["x","","image/png","AA=="])")));
  // No images: absent (the command's reader) or null.
  auto none = read_image_inputs(parse("null"));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(FieldUpdateInputReader, HandleValueAndArrayForm) {
  auto kept = deserialize_field_update_input(
      parse(R"({"handle":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","label":"a","value":null})"));
  ASSERT_TRUE(kept);
  ASSERT_TRUE(kept->handle);
  EXPECT_EQ(kept->handle->to_string(), "6f9619ff-8b86-d011-b42d-00cf4fc964ff");
  EXPECT_FALSE(kept->value);  // keeps the stored value

  auto cleared = deserialize_field_update_input(parse(R"({"handle":null,"label":"a","value":""})"));
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(cleared->handle);
  ASSERT_TRUE(cleared->value);
  EXPECT_TRUE(cleared->value->empty());

  auto pair = deserialize_field_update_input(parse(R"([null,"a"])"));
  ASSERT_TRUE(pair);
  EXPECT_FALSE(pair->value);
  EXPECT_EQ(pair->input_kind, InputKind::Text);
  EXPECT_TRUE(deserialize_field_update_input(parse(R"([null,"a","d","v",true,"date"])")));
  EXPECT_EQ(deserialize_field_update_input(parse(R"([null])")).error().message,
            "invalid length 1, expected struct FieldUpdateInput with 6 elements");
  EXPECT_EQ(
      deserialize_field_update_input(parse(R"([null,"a","d","v",true,"date",1])")).error().message,
      "invalid length 7, expected fewer elements in array");
  EXPECT_EQ(
      deserialize_field_update_input(parse(R"({"handle":"nope","label":"a"})")).error().message,
      "invalid value: string \"nope\", expected a formatted UUID string");
  EXPECT_EQ(deserialize_field_update_input(parse(R"({"label":"a","kind":"text"})")).error().message,
            "unknown field `kind`, expected one of `handle`, `label`, `description`, `value`, "
            "`aiEnabled`, `inputKind`");
}

TEST(BuildRecordImages, TwentyPassAndTwentyOneAreRefusedBeforeDecoding) {
  std::vector<ImageInput> twenty;
  for (int i = 0; i < 20; ++i) twenty.push_back(png_image("logo " + std::to_string(i)));
  twenty[3].ai_enabled = true;
  auto fields = build_record_images(std::move(twenty));
  ASSERT_TRUE(fields) << fields.error();
  ASSERT_EQ(fields->size(), 20u);
  const SecretField& f = (*fields)[3];
  EXPECT_EQ(f.kind, FieldKind::Image);
  EXPECT_EQ(f.label, "logo 3");
  EXPECT_EQ(f.media_type, "image/png");
  EXPECT_TRUE(f.ai_enabled);
  EXPECT_FALSE(f.ai_value_shared);
  EXPECT_EQ(f.management_slot, 0u);
  EXPECT_NE(f.handle, (*fields)[4].handle);
  EXPECT_EQ(base64_encode(f.value, Base64Variant::Standard), fixture_base64("formats/rgba.png"));

  // Twenty-one inputs that would not even decode: the count answers first.
  std::vector<ImageInput> twenty_one;
  for (int i = 0; i < 21; ++i) twenty_one.push_back(image("x", "image/png", "not base64"));
  auto refused = build_record_images(std::move(twenty_one));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "레코드별 이미지 상한을 초과했습니다");
}

TEST(BuildRecordImages, TheFirstRefusalWins) {
  std::vector<ImageInput> three;
  three.push_back(png_image());
  three.push_back(image("b", "image/jpeg", fixture_base64("formats/rgba.png")));
  three.push_back(image("c", "image/png", "???"));
  auto result = build_record_images(std::move(three));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), image_check::kImageTypeMismatchMessage);
}

TEST(ValidateImageInput, RefusalsInOrder) {
  std::string padded = fixture_base64("formats/palette.png");
  ASSERT_EQ(padded.back(), '=');
  std::string unpadded = padded;
  while (unpadded.back() == '=') unpadded.pop_back();
  const struct {
    ImageInput input;
    std::string error;
  } cases[] = {
      {image("a", "image/png", std::string(kMaxImageBase64Bytes + 4, 'A')),
       "이미지 크기는 10MiB 이하여야 합니다."},
      {image("a", "image/png", unpadded), "파일 내용을 읽지 못했습니다"},
      {image("a", "image/png", "iVBORw0KGgo=\n"), "파일 내용을 읽지 못했습니다"},
      {image("a", "image/png", ""), std::string(image_check::kImageFileSizeMessage)},
      // The label is looked at only once the content passed.
      {image(std::string(201, 'n'), "image/jpeg", padded),
       std::string(image_check::kImageTypeMismatchMessage)},
      {image(std::string(201, 'n'), "image/png", padded),
       R"({"code":"invalid-request","message":"입력값이 유효하지 않습니다: 이미지 이름이 유효하지 않습니다"})"},
      {image(" \u3000 ", "image/png", padded),
       R"({"code":"invalid-request","message":"입력값이 유효하지 않습니다: 이미지 이름이 유효하지 않습니다"})"},
  };
  for (const auto& c : cases) {
    auto result =
        validate_image_input(image(c.input.label, c.input.media_type, c.input.bytes_base64));
    ASSERT_FALSE(result) << c.error;
    EXPECT_EQ(result.error(), c.error);
  }
  // A label of exactly 200 bytes, blanks kept.
  const std::string label = "  " + std::string(198, 'n');
  auto ok = validate_image_input(image(label, "image/png", padded));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->label, label);
}

constexpr std::string_view kNeedle = "probe-needle-5d1c";

// A 5 x 1 PAM whose samples are the needle: the file, its decoded bytes and its RGBA pixels all
// hold it.
std::string needle_image_base64() {
  std::string pam = "P7\nWIDTH 5\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  pam += kNeedle;
  pam.append(20 - kNeedle.size(), '!');
  return base64_encode(as_bytes(pam), Base64Variant::Standard);
}

TEST(InputWiping, ReleasedInputsAndImagesLeaveNoSecretBehind) {
  const std::string field_json =
      std::string(R"({"label":"k","value":")") + std::string(kNeedle) + "-and-more\"}";
  const std::string image_b64 = needle_image_base64();
  {
    test::FreeProbe probe(kNeedle);
    {
      json::Value args = parse(field_json);
      auto input = deserialize_field_input(args);
      ASSERT_TRUE(input);
      FieldInput moved = std::move(*input);
      drop_field_input(moved);
    }
    {
      ImageInput in = image("k", "image/x-portable-anymap", image_b64);
      auto fields = build_record_images([&] {
        std::vector<ImageInput> v;
        v.push_back(std::move(in));
        return v;
      }());
      ASSERT_TRUE(fields) << fields.error();
      ASSERT_NE(as_text((*fields)[0].value).find(kNeedle), std::string_view::npos);
    }
    {
      // Refused after decoding (blank label): the decoded bytes and pixels are wiped too.
      auto refused = validate_image_input(image("  ", "image/x-portable-anymap", image_b64));
      ASSERT_FALSE(refused);
    }
    EXPECT_EQ(probe.hits(), 0);
  }
}

}  // namespace
}  // namespace tamberlyn::records
