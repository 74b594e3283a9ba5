#include "common/unicode.h"

#include <gtest/gtest.h>

#include <sstream>
#include <utility>

#include "common/test_helpers.h"

namespace tamberlyn::unicode {
namespace {

TEST(WhiteSpace, ExactlyTheListedScalars) {
  const std::vector<char32_t> listed = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                        0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                        0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                        0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t c = 0; c < 0x3100; ++c) {
    const bool expected = std::find(listed.begin(), listed.end(), c) != listed.end();
    EXPECT_EQ(is_white_space(c), expected) << std::hex << static_cast<std::uint32_t>(c);
  }
  // Look-alikes that are not White_Space.
  for (char32_t c : {0x180Eu, 0x200Bu, 0xFEFFu, 0x1Fu, 0x7Fu}) EXPECT_FALSE(is_white_space(c));
}

TEST(Utf8, ValidityTable) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"plain", true},
      {"\xED\x95\x9C\xEA\xB5\xAD", true},  // Korean
      {"\xF0\x9F\x98\x80", true},          // U+1F600
      {"\xF4\x8F\xBF\xBF", true},          // U+10FFFF
      {"\xF4\x90\x80\x80", false},         // above U+10FFFF
      {"\xC0\xAF", false},                 // overlong
      {"\xE0\x80\xAF", false},             // overlong
      {"\xED\xA0\x80", false},             // surrogate
      {"\xE2\x82", false},                 // cut
      {"\x80", false},                     // lone continuation
      {"\xFF", false},
      {std::string("a\0b", 3), true},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(is_valid_utf8(text), valid) << text;
}

TEST(Utf8, CountAndTruncateNeverSplitASequence) {
  const std::string text =
      "a\xED\x95\x9C\xF0\x9F\x98\x80"
      "b\xC3\xA9";  // a 한 😀 b é
  EXPECT_EQ(count_scalars(text), 5u);
  const std::vector<std::string> prefixes = {"",
                                             "a",
                                             "a\xED\x95\x9C",
                                             "a\xED\x95\x9C\xF0\x9F\x98\x80",
                                             "a\xED\x95\x9C\xF0\x9F\x98\x80"
                                             "b",
                                             text,
                                             text};
  for (std::size_t n = 0; n < prefixes.size(); ++n) {
    const auto cut = truncate_scalars(text, n);
    EXPECT_EQ(cut, prefixes[n]) << n;
    EXPECT_TRUE(is_valid_utf8(cut)) << n;
    EXPECT_EQ(count_scalars(cut), std::min<std::size_t>(n, 5)) << n;
  }
  EXPECT_EQ(count_scalars(""), 0u);
  // Invalid bytes count one each and are never merged with the next scalar.
  EXPECT_EQ(count_scalars("\xFF\xE2\x82"
                          "a"),
            4u);
  EXPECT_EQ(truncate_scalars("\xFF"
                             "ab",
                             2),
            "\xFF"
            "a");
}

TEST(Utf8, ScalarsRoundTrip) {
  const std::u32string scalars = U"a\uD55C\U0001F600\u00E9";
  EXPECT_EQ(from_scalars(scalars), "a\xED\x95\x9C\xF0\x9F\x98\x80\xC3\xA9");
  EXPECT_EQ(to_scalars(from_scalars(scalars)), scalars);
  EXPECT_EQ(from_scalars(std::u32string{0xD800, 0x110000}), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(to_scalars("\xFF"
                       "a"),
            (std::u32string{0xFFFD, U'a'}));
}

TEST(Utf8, TrimRemovesWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim_white_space(" \t\xE3\x80\x80x y\xC2\xA0\n\xE2\x80\xA8"), "x y");
  EXPECT_EQ(trim_white_space("\xC2\xA0\xC2\xA0"), "");
  EXPECT_EQ(trim_white_space(""), "");
  EXPECT_EQ(trim_white_space("\xE2\x80\x8Bx\xE2\x80\x8B"), "\xE2\x80\x8Bx\xE2\x80\x8B");  // ZWSP
  EXPECT_EQ(trim_white_space("x \x80"), "x \x80");  // an invalid tail stays
}

std::string hex(std::string_view s) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// Python's "replace" error handler follows the same maximal-subpart rule; both must agree.
TEST(Utf8, LossyDecodingMatchesPython) {
  const std::vector<std::string> inputs = {
      "plain",
      "\xFF",
      "a\xE2\x82z",
      "\xF0\x80\x80",
      "\xED\xA0\x80\xED\xBF\xBF",
      "\xC0\xAF",
      "\xF4\x90\x80\x80",
      "\xE2\x82\xAC",
      "\xF0\x9F\x98",
      "\x80\x80\x80",
      "\xC3",
      "ok\xED\x95\x9C\xEF\xBF\xBD",
      "\xE0\xA0",
      "\xF1\x80\x80\xC3\xA9",
  };
  std::ostringstream lines;
  for (const auto& s : inputs) lines << hex(s) << "\n";
  const auto py = test::run_python(
      "import sys\n"
      "for line in sys.stdin.read().split():\n"
      "    print(bytes.fromhex(line).decode('utf-8', 'replace').encode('utf-8').hex())\n",
      lines.str());
  ASSERT_EQ(py.exit_code, 0);
  std::istringstream expected(py.out);
  for (const auto& s : inputs) {
    std::string want;
    expected >> want;
    const std::string got =
        decode_utf8_lossy({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
    EXPECT_EQ(hex(got), want) << hex(s);
    EXPECT_TRUE(is_valid_utf8(got));
  }
}

TEST(ReplaceControlCharacters, LeavesOnlyTextThatCannotDriveATerminal) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain 한글 label", "plain 한글 label"},
      {"\x1B[2Jgone", "\xEF\xBF\xBD[2Jgone"},
      {"a\tb\nc\rd\x7F",
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"
       "c\xEF\xBF\xBD"
       "d\xEF\xBF\xBD"},
      {"\xC2\x9B"
       "31m",
       "\xEF\xBF\xBD"
       "31m"},                                       // C1 CSI
      {"\xC2\xA0\xC2\x80", "\xC2\xA0\xEF\xBF\xBD"},  // NBSP stays, U+0080 goes
      {"end\xC2", "end\xC2"},                        // a cut sequence is left to the reader
      {std::string_view("a\0b", 3),
       "a\xEF\xBF\xBD"
       "b"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(replace_control_characters(in), want) << in;
  }
}

}  // namespace
}  // namespace tamberlyn::unicode
