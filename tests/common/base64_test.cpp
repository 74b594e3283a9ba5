#include "common/base64.h"

#include <gtest/gtest.h>

#include <random>

#include "common/test_helpers.h"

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
    // The wiping decoder follows the same rules and gives the same bytes.
    const auto secret = base64_decode_secret(c.text, c.variant);
    ASSERT_EQ(secret.has_value(), c.accepted) << "'" << c.text << "'";
    if (secret) {
      EXPECT_EQ(secret->view(), as_text(*base64_decode(c.text, c.variant)));
    }
  }
}

// A text refused at its last group has already been decoded up to there: those bytes must not
// reach the allocator unwiped.
TEST(Base64, SecretDecoderWipesWhatItDecodedBeforeRefusing) {
  const std::string needle = "probe-needle-5d1c";
  std::string plain;
  while (plain.size() < 300) plain += needle;
  const std::string text = base64_encode(bytes(plain), V::Standard) + "A!==";
  test::FreeProbe probe(needle);
  EXPECT_FALSE(base64_decode_secret(text, V::Standard).has_value());
  EXPECT_EQ(probe.hits(), 0);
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

constexpr V kVariants[] = {V::Standard, V::StandardNoPadding, V::UrlSafe, V::UrlSafeNoPadding};

// Python's base64 module is the reference: random data of every length 0..100 (and a few long
// ones, for the whole-group loop), in all four variants, both ways.
TEST(Base64, MatchesPythonOnRandomData) {
  std::mt19937 rng(20261215);
  std::vector<std::vector<std::uint8_t>> inputs;
  for (std::size_t n = 0; n <= 100; ++n) inputs.emplace_back(n);
  for (std::size_t n : {999u, 1000u, 1001u, 65537u}) inputs.emplace_back(n);
  std::string hex_lines;
  for (auto& in : inputs) {
    for (auto& b : in) b = static_cast<std::uint8_t>(rng());
    static constexpr char kDigits[] = "0123456789abcdef";
    for (auto b : in) {
      hex_lines.push_back(kDigits[b >> 4]);
      hex_lines.push_back(kDigits[b & 15]);
    }
    hex_lines.push_back('\n');
  }
  const auto py = test::run_python(
      "import sys, base64\n"
      "for line in sys.stdin.read().split('\\n')[:-1]:\n"
      "    b = bytes.fromhex(line)\n"
      "    s, u = base64.standard_b64encode(b), base64.urlsafe_b64encode(b)\n"
      "    print(s.decode(), s.rstrip(b'=').decode(), u.decode(), u.rstrip(b'=').decode())\n",
      hex_lines);
  ASSERT_EQ(py.exit_code, 0);
  std::size_t at = 0;
  for (const auto& in : inputs) {
    const std::size_t end = py.out.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = py.out.substr(at, end - at);
    at = end + 1;
    std::vector<std::string> expected(4);
    std::size_t from = 0;
    for (int v = 0; v < 4; ++v) {
      const std::size_t space = v < 3 ? line.find(' ', from) : line.size();
      expected[v] = line.substr(from, space - from);
      from = space + 1;
    }
    for (int v = 0; v < 4; ++v) {
      EXPECT_EQ(base64_encode(in, kVariants[v]), expected[v]) << in.size() << " variant " << v;
      EXPECT_EQ(base64_decode(expected[v], kVariants[v]), in) << in.size() << " variant " << v;
    }
  }
  EXPECT_EQ(at, py.out.size());
}

// Decoding accepts exactly the texts the encoder writes. Sound: every short text over both
// alphabets, '=' and some foreign characters, alone and after a whole group, decodes only if it
// is the encoding of what it decodes to (padding, trailing bits, foreign characters in the last
// group). Complete: the encoding of every input of up to two bytes decodes back.
TEST(Base64, DecodingAcceptsExactlyWhatEncodingWrites) {
  const std::string symbols =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/-_= \n" +
      std::string("\0\x80\xff", 3);
  std::vector<std::string> tails = {""};
  for (std::size_t len = 1; len <= 3; ++len) {
    const std::size_t shorter = tails.size();
    for (std::size_t i = 0; i < shorter; ++i) {
      if (tails[i].size() != len - 1) continue;
      for (char c : symbols) tails.push_back(tails[i] + c);
    }
  }
  for (const std::string head : {"Zg", "Zm", "Z=", "=="}) {
    for (char c : symbols) {
      for (char d : symbols) tails.push_back(head + c + d);
    }
  }
  for (const std::string prefix : {"", "Zm9v"}) {
    for (const auto& tail : tails) {
      const std::string text = prefix + tail;
      for (auto v : kVariants) {
        if (const auto decoded = base64_decode(text, v)) {
          ASSERT_EQ(base64_encode(*decoded, v), text) << "'" << text << "' variant " << int(v);
        }
      }
    }
  }
  for (std::uint32_t n = 0; n < 65536 + 256 + 1; ++n) {
    std::vector<std::uint8_t> in;
    if (n < 65536) in = {static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
    if (n >= 65536 && n < 65536 + 256) in = {static_cast<std::uint8_t>(n)};
    for (auto v : kVariants) {
      const std::string text = base64_encode(in, v);
      ASSERT_EQ(base64_decode(text, v), in) << text;
      ASSERT_EQ(base64_decode("Zm9v" + text, v).value_or(std::vector<std::uint8_t>{}).size(),
                3 + in.size())
          << text;
    }
  }
}

// A foreign character anywhere in a long text, in the whole groups as well as the last one.
TEST(Base64, RefusesAForeignCharacterAtAnyPosition) {
  std::vector<std::uint8_t> data(200);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  for (auto v : kVariants) {
    const std::string text = base64_encode(data, v);
    const char foreign = v == V::Standard || v == V::StandardNoPadding ? '-' : '+';
    for (std::size_t at = 0; at < text.size(); ++at) {
      for (char c : {foreign, '=', '.', '\0'}) {
        std::string bad = text;
        // '=' in the last group may make other canonical text.
        if (bad[at] == c || (c == '=' && at + 4 >= text.size())) continue;
        bad[at] = c;
        EXPECT_FALSE(base64_decode(bad, v).has_value()) << at << " " << int(c) << " " << int(v);
      }
    }
  }
}

}  // namespace
}  // namespace tamberlyn
