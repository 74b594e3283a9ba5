// The pairing code: the typed forms the receiving side accepts, the canonical form both sides
// feed the handshake, and what the generator and the slot draw can give.
#include "pair/code.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace tamberlyn::pair {
namespace {

struct TypedCase {
  const char* name;
  const char* typed;
  bool accepted;
  std::uint32_t slot;
  const char* code;
};

class TypedCodeTest : public ::testing::TestWithParam<TypedCase> {};

TEST_P(TypedCodeTest, SplitsSlotAndCode) {
  const TypedCase& c = GetParam();
  TypedPairingCode typed;
  ASSERT_EQ(parse_typed_pairing_code(c.typed, typed), c.accepted) << c.typed;
  if (!c.accepted) return;
  EXPECT_EQ(typed.slot, c.slot);
  EXPECT_EQ(typed.code, c.code);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, TypedCodeTest,
    ::testing::Values(
        TypedCase{"LowerWithHyphens", "7-abcd-efgh", true, 7, "ABCDEFGH"},
        TypedCase{"LeadingZeros", "0007-ABCDEFGH", true, 7, "ABCDEFGH"},
        TypedCase{"Spaces", "7 ABCD EFGH", true, 7, "ABCDEFGH"},
        TypedCase{"NoSeparator", "7ABCDEFGH", true, 7, "ABCDEFGH"},
        TypedCase{"TwoDigits", "12-ABCDEFGH", true, 12, "ABCDEFGH"},
        TypedCase{"LargestSlot", "9999-ABCDEFGH", true, 9999, "ABCDEFGH"},
        TypedCase{"LookAlikes", "3-ilou0000", true, 3, "110V0000"},
        TypedCase{"SlotZero", "0-ABCDEFGH", false, 0, ""},
        TypedCase{"ThirteenCharacters", "10000-ABCDEFGH", false, 0, ""},
        TypedCase{"CodeAlone", "ABCDEFGH", false, 0, ""},
        TypedCase{"CodeIsTheLastEight", "7-ABCDEFGHJ", false, 0, ""},
        TypedCase{"FullWidthLetter", "7-ABCDEFG\xEF\xBC\xA8", false, 0, ""},
        TypedCase{"AccentedLetter", "7-ABCDEFG\xC3\x89", false, 0, ""},
        TypedCase{"VerticalTabIsKept", "7-ABCD\vEFGH", false, 0, ""},
        TypedCase{"OtherCharacter", "7-ABCD*FGH", false, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PairingCodeTest, CanonicalFormIgnoresCaseSeparatorsAndLookAlikes) {
  std::string code;
  ASSERT_TRUE(parse_pairing_code(" ab-cd\tef\r\ngh\f", code));
  EXPECT_EQ(code, "ABCDEFGH");
  ASSERT_TRUE(parse_pairing_code("IlOu1234", code));
  EXPECT_EQ(code, "110V1234");
  EXPECT_FALSE(parse_pairing_code("ABCDEFG", code));
  EXPECT_FALSE(parse_pairing_code("ABCDEFGHJ", code));
  EXPECT_FALSE(parse_pairing_code("ABCD\vEFGH", code));
}

TEST(PairingCodeTest, GeneratedCodesAreCanonicalAndVaried) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto code = generate_pairing_code();
    ASSERT_TRUE(code);
    ASSERT_EQ(code->size(), 8u);
    EXPECT_EQ(code->find_first_of("ILOU"), std::string::npos) << *code;
    std::string canonical;
    ASSERT_TRUE(parse_pairing_code(*code, canonical));
    EXPECT_EQ(canonical, *code);
    seen.insert(*code);
  }
  EXPECT_GT(seen.size(), 190u);
}

TEST(PairingCodeTest, SlotArithmeticCoversOneTo9999) {
  const std::uint8_t zero[4] = {0, 0, 0, 0};
  const std::uint8_t max[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  const std::uint8_t last[4] = {0x0E, 0x27, 0, 0};  // 9998 little-endian
  const std::uint8_t wraps[4] = {0x0F, 0x27, 0, 0};  // 9999
  EXPECT_EQ(pairing_slot_from_bytes(zero), 1u);
  EXPECT_EQ(pairing_slot_from_bytes(last), 9999u);
  EXPECT_EQ(pairing_slot_from_bytes(wraps), 1u);
  EXPECT_EQ(pairing_slot_from_bytes(max), 4294967295u % 9999 + 1);
  for (int i = 0; i < 100; ++i) {
    auto slot = draw_pairing_slot();
    ASSERT_TRUE(slot);
    EXPECT_GE(*slot, 1u);
    EXPECT_LE(*slot, 9999u);
  }
}

TEST(PairingCodeTest, ShownCodeRoundTripsThroughTheTypedForm) {
  EXPECT_EQ(format_shown_code(7, "ABCDEFGH"), "7-ABCDEFGH");
  EXPECT_EQ(format_shown_code(42, "0123ABCD"), "42-0123ABCD");
  TypedPairingCode typed;
  ASSERT_TRUE(parse_typed_pairing_code(format_shown_code(9999, "ZZZZ0000"), typed));
  EXPECT_EQ(typed.slot, 9999u);
  EXPECT_EQ(typed.code, "ZZZZ0000");
}

}  // namespace
}  // namespace tamberlyn::pair
