#include "common/base64.h"

#include <gtest/gtest.h>

namespace tamberlyn {
namespace {

using V = Base64Variant;

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64, EncodesRfc4648VectorsInEveryVariant) {
  struct Case {
    std::string plain, standard, unpadded;
  };
  const std::vector<Case> cases = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(bytes(c.plain), V::Standard), c.standard);
    EXPECT_EQ(base64_encode(bytes(c.plain), V::StandardNoPadding), c.unpadded);
    EXPECT_EQ(base64_encode(bytes(c.plain), V::UrlSafe), c.standard);
    EXPECT_EQ(base64_encode(bytes(c.plain), V::UrlSafeNoPadding), c.unpadded);
    for (auto v : {V::Standard, V::UrlSafe})
      EXPECT_EQ(base64_decode(c.standard, v), bytes(c.plain));
    for (auto v : {V::StandardNoPadding, V::UrlSafeNoPadding}) {
      EXPECT_EQ(base64_decode(c.unpadded, v), bytes(c.plain));
    }
  }
  const std::vector<std::uint8_t> high = {0xFB, 0xFF, 0xBF};
  EXPECT_EQ(base64_encode(high, V::Standard), "+/+/");
  EXPECT_EQ(base64_encode(high, V::UrlSafe), "-_-_");
}

TEST(Base64, DecodingAcceptsOnlyCanonicalText) {
  struct Case {
    std::string text;
    V variant;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"Zm8=", V::Standard, true},
      {"Zm8", V::Standard, false},            // padding missing
      {"Zm8=", V::StandardNoPadding, false},  // padding present
      {"Zm8", V::StandardNoPadding, true},
      {"Zg==", V::UrlSafe, true},
      {"Zg", V::UrlSafe, false},
      {"Zg==", V::UrlSafeNoPadding, false},
      {"Zg=", V::Standard, false},    // short padding
      {"Zg===", V::Standard, false},  // extra padding
      {"Z===", V::Standard, false},
      {"Zm9=", V::Standard, false},  // non-zero trailing bits
      {"Zh==", V::Standard, false},
      {"Zh", V::StandardNoPadding, false},
      {"Zm9", V::StandardNoPadding, false},
      {"Zm8", V::UrlSafeNoPadding, true},
      {"Zm9vY", V::StandardNoPadding, false},  // one character left over
      {"Zg==Zg==", V::Standard, false},        // '=' in the middle
      {"Zm=v", V::Standard, false},
      {"Zm 9v", V::Standard, false},  // white space
      {"Zm9v\n", V::Standard, false},
      {" Zm9v", V::Standard, false},
      {"+/+/", V::Standard, true},
      {"-_-_", V::Standard, false},  // URL alphabet in standard
      {"-_-_", V::UrlSafe, true},
      {"+/+/", V::UrlSafe, false},  // standard alphabet in URL-safe
      {"+/+/", V::UrlSafeNoPadding, false},
      {"Zm9v!", V::StandardNoPadding, false},
      {std::string("Zm9v\0", 5), V::StandardNoPadding, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_decode(c.text, c.variant).has_value(), c.accepted)
        << "'" << c.text << "' variant " << static_cast<int>(c.variant);
  }
}

TEST(Base64, RoundTripsEveryLengthAndByte) {
  std::vector<std::uint8_t> data;
  for (int i = 0; i < 300; ++i) {
    for (auto v : {V::Standard, V::StandardNoPadding, V::UrlSafe, V::UrlSafeNoPadding}) {
      const std::string text = base64_encode(data, v);
      ASSERT_EQ(base64_decode(text, v), data) << text;
    }
    data.push_back(static_cast<std::uint8_t>(i * 37 + 11));
  }
}

}  // namespace
}  // namespace tamberlyn
