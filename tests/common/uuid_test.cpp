#include "common/uuid.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace tamberlyn {
namespace {

constexpr std::string_view kCanonical = "0f8fad5b-d9cb-469f-a165-70867728950e";

TEST(Uuid, ParsesEveryTextForm) {
  const std::vector<std::string> forms = {
      "0f8fad5b-d9cb-469f-a165-70867728950e",
      "0F8FAD5B-D9CB-469F-A165-70867728950E",
      "0f8fad5bd9cb469fa16570867728950e",
      "0F8fad5bD9CB469fa16570867728950E",
      "{0f8fad5b-d9cb-469f-a165-70867728950e}",
      "{0F8FAD5B-D9CB-469F-A165-70867728950E}",
      "urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e",
      "urn:uuid:0F8FAD5B-D9CB-469F-A165-70867728950E",
  };
  for (const auto& text : forms) {
    auto u = Uuid::parse(text);
    ASSERT_TRUE(u) << text;
    EXPECT_EQ(u->to_string(), kCanonical) << text;
  }
  EXPECT_EQ(Uuid::parse(kCanonical)->bytes[0], 0x0f);
  EXPECT_EQ(Uuid::parse(kCanonical)->bytes[15], 0x0e);
}

TEST(Uuid, RefusesOtherText) {
  const std::vector<std::string> bad = {
      "",
      "0f8fad5b-d9cb-469f-a165-70867728950",     // short
      "0f8fad5b-d9cb-469f-a165-70867728950e0",   // long
      "0f8fad5b-d9cb-469f-a165-70867728950g",    // not hex
      "0f8fad5bd-9cb-469f-a165-70867728950e",    // hyphen misplaced
      "0f8fad5b_d9cb_469f_a165_70867728950e",    // other separator
      "0f8fad5bd9cb469fa16570867728950",         // 31 digits
      "0f8fad5bd9cb469fa16570867728950e0",       // 33 digits
      "{0f8fad5bd9cb469fa16570867728950e}",      // braces need hyphens
      "{0f8fad5b-d9cb-469f-a165-70867728950e",   // unbalanced
      "(0f8fad5b-d9cb-469f-a165-70867728950e)",  // other brackets
      "URN:UUID:0f8fad5b-d9cb-469f-a165-70867728950e",
      "urn:uuid:0f8fad5bd9cb469fa16570867728950e",
      "urn:uuid:{0f8fad5b-d9cb-469f-a165-70867728950e}",
      " 0f8fad5b-d9cb-469f-a165-70867728950e",
      "0f8fad5b-d9cb-469f-a165-70867728950e ",
      "+f8fad5b-d9cb-469f-a165-70867728950e",
      std::string("0f8fad5b-d9cb-469f-a165-70867728950\0", 36),
  };
  for (const auto& text : bad) EXPECT_FALSE(Uuid::parse(text)) << text;
}

TEST(Uuid, NilOrderAndHash) {
  Uuid nil;
  EXPECT_TRUE(nil.is_nil());
  EXPECT_EQ(nil.to_string(), "00000000-0000-0000-0000-000000000000");
  const Uuid a = *Uuid::parse("00000000-0000-0000-0000-0000000000ff");
  const Uuid b = *Uuid::parse("01000000-0000-0000-0000-000000000000");
  EXPECT_FALSE(a.is_nil());
  // Byte order, the same as the order of the lower-case text.
  EXPECT_LT(a, b);
  EXPECT_LT(a.to_string(), b.to_string());
  EXPECT_NE(std::hash<Uuid>{}(a), std::hash<Uuid>{}(b));
}

void expect_rfc_variant(const Uuid& u) { EXPECT_EQ(u.bytes[8] & 0xC0, 0x80) << u.to_string(); }

TEST(Uuid, Version4IsRandomWithVersionAndVariant) {
  std::unordered_set<Uuid> seen;
  for (int i = 0; i < 64; ++i) {
    const Uuid u = Uuid::v4();
    EXPECT_EQ(u.version(), 4u);
    EXPECT_EQ(u.to_string()[14], '4');
    expect_rfc_variant(u);
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(Uuid, Version7EmbedsTheMilliseconds) {
  const std::uint64_t ms = 0x0123456789ABull;
  const Uuid u = Uuid::v7(ms);
  EXPECT_EQ(u.version(), 7u);
  expect_rfc_variant(u);
  std::uint64_t embedded = 0;
  for (int i = 0; i < 6; ++i) embedded = embedded << 8 | u.bytes[static_cast<std::size_t>(i)];
  EXPECT_EQ(embedded, ms);
  EXPECT_TRUE(u.to_string().starts_with("01234567-89ab-7"));
  // Later milliseconds sort later.
  EXPECT_LT(Uuid::v7(ms), Uuid::v7(ms + 1));
  EXPECT_NE(Uuid::v7(ms), Uuid::v7(ms));
}

}  // namespace
}  // namespace tamberlyn
