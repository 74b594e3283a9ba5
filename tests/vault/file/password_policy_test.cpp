// The strength rule of new master passwords, one row per rule at and beyond its boundary:
// length in characters and bytes, valid text, short patterns, well-known passwords and runs,
// with Korean text, combining marks, non-Latin capitals and Unicode white space.
#include "vault/file/password_policy.h"

#include <string>

#include <gtest/gtest.h>

#include "common/bytes.h"
#include "vault/file/password.h"

namespace tamberlyn::vault {
namespace {

struct StrengthCase {
  const char* name;
  std::string password;
  std::string_view refusal;  // empty: accepted
};

std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

const std::string kMixed = "Xq7!mZp2#w";  // ten characters that no rule refuses

const StrengthCase kCases[] = {
    // Length: characters are Unicode scalar values, the limit is in bytes.
    {"TenAsciiCharacters", kMixed, ""},
    {"NineAsciiCharacters", kMixed.substr(0, 9), vault::kMasterPasswordTooShort},
    {"TenHangulSyllables", "가나다라마바사아자차", ""},
    {"NineHangulSyllables", "가나다라마바사아자", vault::kMasterPasswordTooShort},
    {"CombiningMarksCountAsCharacters", "cafe\xcc\x81 noir", ""},
    {"FiveLettersWithTheirMarksAreTen", "e\xcc\x81" "a\xcc\x80" "o\xcc\x82" "u\xcc\x88" "i\xcc\x81",
     ""},
    {"FourLettersWithTheirMarksAreTooShort", "e\xcc\x81" "a\xcc\x80" "o\xcc\x82" "u\xcc\x88",
     vault::kMasterPasswordTooShort},
    {"ExactlyTheByteLimit", repeat(kMixed, 102) + "ab4d", ""},
    {"OneByteOverTheLimit", repeat(kMixed, 102) + "ab4de", vault::kMasterPasswordTooLong},
    {"InvalidUtf8", "\xff" + kMixed, kPasswordNotTextDetail},
    // Repetition, after white space is dropped and letters are lowered.
    {"TenSpacesLeaveNothing", std::string(10, ' '), kPasswordRepeatedDetail},
    {"IdeographicSpacesAreDropped", "가\xe3\x80\x80가\xe3\x80\x80가\xe3\x80\x80가\xe3\x80\x80가\xe3\x80\x80",
     kPasswordRepeatedDetail},
    {"OneLetterTenTimes", std::string(10, 'k'), kPasswordRepeatedDetail},
    {"CapitalsAreLoweredFirst", "KkKkKkKkKk", kPasswordRepeatedDetail},
    {"GreekCapitalsAreLoweredToo",
     "\xce\xa3\xcf\x83\xcf\x83\xce\xa3\xcf\x83\xce\xa3\xcf\x83\xcf\x83\xce\xa3\xcf\x83",
     kPasswordRepeatedDetail},
    {"SixPairs", repeat("k9", 6), kPasswordRepeatedDetail},
    {"FourTriples", repeat("k9#", 4), kPasswordRepeatedDetail},
    {"ThreeQuadruples", repeat("k9#m", 3), kPasswordRepeatedDetail},
    {"ThreeQuadruplesAndAShortLastOne", repeat("k9#m", 3) + "k", kPasswordRepeatedDetail},
    {"ElevenCharactersAreTooFewForFourQuadruples", repeat("k9#m", 2) + "k9#", ""},
    {"ThreeQuintuplesAreNoShortPattern", repeat("k9#mz", 3), ""},
    {"APairBrokenAtTheEnd", repeat("k9", 5) + "X", ""},
    {"HangulPairs", repeat("가나", 5), kPasswordRepeatedDetail},
    {"CombiningMarkPairs", repeat("e\xcc\x81", 5), kPasswordRepeatedDetail},
    // Well-known passwords, with nothing after them but digits and ASCII punctuation.
    {"AnEntryAsItIs", "password123!", kPasswordCommonDetail},
    {"AnEntryInCapitalsWithASpace", "PASSWORD 123!", kPasswordCommonDetail},
    {"AnEntryWithDigitsAndPunctuation", "letmein2024!@#", kPasswordCommonDetail},
    {"AnEntryWithBracketsAndTilde", "welcome[]{}~`", kPasswordCommonDetail},
    {"AnEntryWithALetterAfterIt", "letmeinX1234", ""},
    {"AHangulEntryWithDigits", "비밀번호123456", kPasswordCommonDetail},
    {"TheProductNameInHangul", "탬벌린!!!!!!!", kPasswordCommonDetail},
    {"AHangulEntryWithHangulAfterIt", "비밀번호가나다라마바", ""},
    {"AnEntryThatIsAlsoARun", "qwerty12345", kPasswordCommonDetail},
    // Runs of ASCII text, forward or backward, wrapping round.
    {"DigitsFromSevenWrapping", "7890123456", kPasswordRunDetail},
    {"DigitsBackward", "9876543210", kPasswordRunDetail},
    {"TopRowTwice", "qwertyuiopqwertyuiop", kPasswordRunDetail},
    {"MiddleRowBackwardInCapitalsWithASpace", "LKJHGF DSALKJ", kPasswordRunDetail},
    {"BottomRowWrapping", "nmzxcvbnmz", kPasswordRunDetail},
    {"TheAlphabetBackwardFromC", "cbazyxwvut", kPasswordRunDetail},
    {"DigitsThenALetter", "0123456789a", ""},
    {"DigitsThenANonAsciiLetterSkipTheRunRule", "0123456789\xc3\xa9", ""},
};

class PasswordStrengthTest : public ::testing::TestWithParam<StrengthCase> {};

TEST_P(PasswordStrengthTest, RefusesWithTheFirstRuleBroken) {
  const StrengthCase& c = GetParam();
  auto checked = check_master_password_strength(as_bytes(c.password));
  if (c.refusal.empty()) {
    EXPECT_TRUE(checked) << vault::debug_vault_error(checked.error());
    return;
  }
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().kind(), vault::VaultErrorKind::InvalidInput);
  EXPECT_EQ(checked.error().detail(), c.refusal);
  // The page reads the code and the prefixed message.
  EXPECT_EQ(vault::format_vault_error_json(checked.error()),
            R"({"code":"invalid-request","message":")" + std::string(vault::kInvalidInputPrefix) +
                std::string(c.refusal) + R"("})");
}

INSTANTIATE_TEST_SUITE_P(Rules, PasswordStrengthTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tamberlyn::vault
