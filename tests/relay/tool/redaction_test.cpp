// Redaction of run output: the encodings of a value, the replacement rules for long and short
// values, token masking, the head-and-tail cut, the end of a cut output, and a property check
// against a plain reference implementation on random texts with planted values.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/unicode.h"
#include "relay/tool/redaction.h"

namespace tamberlyn::relay::tool {
namespace {

std::vector<std::string> texts(const std::vector<SecretBytes>& variants) {
  std::vector<std::string> out;
  for (const SecretBytes& v : variants) out.emplace_back(v.view());
  return out;
}

SecretBytes secret(std::string_view text) { return SecretBytes(as_bytes(text)); }

std::string redacted(std::string_view text, std::string_view value, std::size_t* count = nullptr) {
  SecretString s(text);
  const std::size_t n = redact_value_variants(s, as_bytes(value));
  if (count != nullptr) *count = n;
  return std::string(s.data(), s.size());
}

ToolRunResult build(std::string_view output, std::vector<std::string> values,
                    bool truncated = false, OutputEnd end = OutputEnd::Complete) {
  std::vector<SecretBytes> secrets;
  for (const std::string& v : values) secrets.push_back(secret(v));
  const MonoTime start{};
  return build_tool_result(RunRedaction{secrets, start, truncated}, as_bytes(output), 0, false, end,
                           start + std::chrono::milliseconds(1500));
}

// --- A plain reference: std::string::find, new strings, no cleverness. ---

std::string ref_base64(std::string_view in, bool url, bool pad) {
  const char* alphabet = url ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
                             : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                       (static_cast<unsigned char>(in[i + 1]) << 8) |
                       static_cast<unsigned char>(in[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += alphabet[(v >> s) & 63];
  }
  const std::size_t rest = in.size() - i;
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    if (rest == 2) out += alphabet[(v >> 6) & 63];
    if (pad) out.append(3 - rest, '=');
  }
  return out;
}

std::string ref_percent(std::string_view in) {
  std::string out;
  for (char ch : in) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += ch;
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

std::vector<std::string> ref_variants(const std::string& v) {
  std::vector<std::string> all = {v,
                                  ref_base64(v, false, true),
                                  ref_base64(v, false, false),
                                  ref_base64(v, true, true),
                                  ref_base64(v, true, false),
                                  ref_percent(v)};
  // Longest first, keeping the order of equal lengths.
  std::vector<std::string> sorted;
  for (std::size_t len = 0; len <= 6 * v.size() + 4; ++len) {
    for (const std::string& a : all) {
      if (a.size() == 6 * v.size() + 4 - len) sorted.push_back(a);
    }
  }
  all = sorted;
  all.erase(std::unique(all.begin(), all.end()), all.end());
  return all;
}

std::size_t ref_redact(std::string& text, const std::string& value) {
  if (value.empty()) return 0;
  const auto variants = ref_variants(value);
  if (value.size() >= 4) {
    std::size_t count = 0;
    for (const std::string& v : variants) {
      if (v.size() < 4) continue;
      std::string out;
      std::size_t from = 0;
      for (std::size_t at; (at = text.find(v, from)) != std::string::npos; from = at + v.size()) {
        out += text.substr(from, at - from);
        out += "***";
        ++count;
      }
      out += text.substr(from);
      text = out;
    }
    return count;
  }
  for (const std::string& v : variants) {
    if (text.find(v) != std::string::npos) {
      text = "***";
      return 1;
    }
  }
  return 0;
}

TEST(ValueEncodingVariants, LongestFirstStableAndWithoutRepeats) {
  // 61 62 3F 2F: base64 has both padding and the two alphabet-specific characters.
  EXPECT_EQ(
      texts(value_encoding_variants(as_bytes("ab?/"))),
      (std::vector<std::string>{"YWI/Lw==", "YWI_Lw==", "ab%3F%2F", "YWI/Lw", "YWI_Lw", "ab?/"}));
  // Six letters and digits: all four base64 forms agree, and percent-encoding is the raw value.
  EXPECT_EQ(texts(value_encoding_variants(as_bytes("token1"))),
            (std::vector<std::string>{"dG9rZW4x", "token1"}));
  EXPECT_TRUE(value_encoding_variants({}).empty());
  for (const std::string v : {"p@ss word", "\xc3\xa9t\xc3\xa9", "a", "~~~~~~~", "0123456789+/"}) {
    EXPECT_EQ(texts(value_encoding_variants(as_bytes(v))), ref_variants(v)) << v;
  }
}

struct RedactRow {
  const char* name;
  std::string text;
  std::string value;
  std::string expected;
  std::size_t count;
};

void PrintTo(const RedactRow& row, std::ostream* os) { *os << row.name; }

class RedactValueVariants : public testing::TestWithParam<RedactRow> {};

TEST_P(RedactValueVariants, ReplacesAsTheRulesSay) {
  const RedactRow& row = GetParam();
  std::size_t count = 0;
  EXPECT_EQ(redacted(row.text, row.value, &count), row.expected);
  EXPECT_EQ(count, row.count);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RedactValueVariants,
    testing::Values(
        RedactRow{"eight_bytes_raw_and_base64", "a s3cr3t!X b czNjcjN0IVg= c", "s3cr3t!X",
                  "a *** b *** c", 2},
        RedactRow{"two_bytes_inside_a_word", "hello xyzqw and more", "zq", "***", 1},
        RedactRow{"two_bytes_by_an_encoding", "look: enE= here", "zq", "***", 1},
        RedactRow{"three_bytes_absent", "nothing to see here", "q7z", "nothing to see here", 0},
        RedactRow{"empty_value", "text stays", "", "text stays", 0},
        RedactRow{"padded_before_unpadded", "x YWJjZA== y YWJjZA z", "abcd", "x *** y *** z", 2},
        RedactRow{"percent_form", "GET /?u=p%40ss%20word&x", "p@ss word", "GET /?u=***&x", 1},
        RedactRow{"url_safe_forms", "std +/8= url -_8= bare -_8", "\xfb\xff", "***", 1},
        RedactRow{"url_safe_unpadded", "a ab_-_w b ab-_-w", "i\xbf\xfe\xff", "a *** b ab-_-w", 1},
        RedactRow{"non_overlapping_from_the_left", "aaaaaaaaa", "aaaa", "******a", 2},
        RedactRow{"later_forms_see_replaced_text", "c2VjcmV0 secret", "secret", "*** ***", 2},
        RedactRow{"multibyte_value", "caf\xc3\xa9 au lait \xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9",
                  "caf\xc3\xa9 au lait ***", 1}),
    [](const testing::TestParamInfo<RedactRow>& info) { return std::string(info.param.name); });

TEST(RedactValueVariants, RawValueThatIsNotUtf8IsFoundOnlyByItsEncodings) {
  // The raw bytes sit inside well-formed characters ("\xa9\xc3" within "éé"): replacing them
  // would split the characters.
  const std::string value = "\xa9\xc3\xa9\xc3";
  std::size_t count = 0;
  const std::string text = "\xc3\xa9\xc3\xa9\xc3\xa9 qcOpww== end";
  const std::string out = redacted(text, value, &count);
  EXPECT_EQ(out, "\xc3\xa9\xc3\xa9\xc3\xa9 *** end");
  EXPECT_EQ(count, 1u);
  EXPECT_TRUE(unicode::is_valid_utf8(out));
}

// Short values, and values whose encodings are long enough that only their beginnings are
// searched for until one occurs (the near-matches keep those beginnings).
struct PlantedRow {
  const char* name;
  int rounds;
  std::size_t min_value, max_value, max_filler;
};

void PrintTo(const PlantedRow& row, std::ostream* os) { *os << row.name; }

class RedactValuesOnRandomTexts : public testing::TestWithParam<PlantedRow> {};

TEST_P(RedactValuesOnRandomTexts, MatchTheReferenceWithPlantedValues) {
  const PlantedRow& row = GetParam();
  std::mt19937 rng(20261215);
  // A small alphabet makes near-matches and overlaps common; the values use characters that
  // base64 and percent-encoding change.
  const std::string alphabet = "aab=+/%_-. YW";
  auto pick = [&](std::size_t n, const std::string& from) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += from[rng() % from.size()];
    return s;
  };
  for (int round = 0; round < row.rounds; ++round) {
    std::vector<std::string> values;
    const int nvalues = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < nvalues; ++i) {
      std::string v = pick(row.min_value + rng() % (row.max_value - row.min_value + 1), "ab/+ %");
      if (rng() % 5 == 0) v += "\xc3\xa9";
      values.push_back(v);
    }
    std::string text = pick(rng() % (row.max_filler + 1), alphabet);
    for (int i = 0; i < 4; ++i) {
      const std::string& v = values[rng() % values.size()];
      const auto forms = ref_variants(v);
      std::string planted = forms[rng() % forms.size()];
      if (rng() % 3 == 0 && planted.size() > 1) planted.pop_back();  // a near-match
      text.insert(rng() % (text.size() + 1), planted);
    }
    if (!unicode::is_valid_utf8(text)) continue;

    std::string expected = text;
    std::size_t expected_count = 0;
    for (const std::string& v : values) expected_count += ref_redact(expected, v);

    SecretString actual(text);
    std::vector<SecretBytes> secrets;
    for (const std::string& v : values) secrets.push_back(secret(v));
    const std::size_t count = redact_values(actual, secrets);
    ASSERT_EQ(std::string(actual.data(), actual.size()), expected) << "round " << round;
    ASSERT_EQ(count, expected_count) << "round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RedactValuesOnRandomTexts,
    testing::Values(PlantedRow{"short_values", 3000, 1, 9, 120},
                    PlantedRow{"encodings_past_16_KiB", 40, 12'000, 16'000, 40'000}),
    [](const testing::TestParamInfo<PlantedRow>& info) { return std::string(info.param.name); });

TEST(DecodeOutputText, MatchesTheLossyDecoderAndDropsACharacterSplitByACut) {
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::uint8_t> bytes(rng() % 40);
    for (auto& b : bytes) {
      const unsigned r = rng() % 4;
      b = static_cast<std::uint8_t>(r == 0 ? rng() % 0x80 : 0x80 + rng() % 0x80);
    }
    const SecretString decoded = decode_output_text(bytes, OutputEnd::Complete);
    ASSERT_EQ(std::string(decoded.data(), decoded.size()), unicode::decode_utf8_lossy(bytes));
  }
  const std::string cut = "ok \xe2\x82";  // the first two bytes of "€"
  EXPECT_EQ(std::string(decode_output_text(as_bytes(cut), OutputEnd::Complete)), "ok \xef\xbf\xbd");
  EXPECT_EQ(std::string(decode_output_text(as_bytes(cut), OutputEnd::Cut)), "ok ");
  // Only an incomplete character at the very end goes; a broken one inside stays U+FFFD.
  EXPECT_EQ(std::string(decode_output_text(as_bytes("\xe2\x82 x\xff"), OutputEnd::Cut)),
            "\xef\xbf\xbd x\xef\xbf\xbd");
}

struct MaskRow {
  const char* name;
  std::string word;
  bool masked;
};

void PrintTo(const MaskRow& row, std::ostream* os) { *os << row.name; }

class MaskTokenLikeWord : public testing::TestWithParam<MaskRow> {};

TEST_P(MaskTokenLikeWord, MasksOnlyTokenLikeWords) {
  std::string out = "<";
  mask_token_like_word(GetParam().word, out);
  EXPECT_EQ(out, GetParam().masked ? "<[\u2026]" : "<" + GetParam().word);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MaskTokenLikeWord,
    testing::Values(MaskRow{"mixed_22_bytes_16_distinct", "Ab3dE5gH7jK9mN1pAb3dE5", true},
                    MaskRow{"only_two_distinct", "a1a1a1a1a1a1a1a1a1a1a", false},
                    MaskRow{"nineteen_bytes", "Ab3dE5gH7jK9mN1pQ2r", false},
                    MaskRow{"path_of_slashes", "/a1/b2/c3/d4/e5/f6/g7/h8/i9", false},
                    MaskRow{"no_digit", "AbcdEfghIjklMnopQrstUv", false},
                    MaskRow{"no_letter", "1234567890123456789012", false},
                    MaskRow{"a_quarter_dashes", "ab-12-cd-34-ef-56-gh7890", true},
                    MaskRow{"more_than_a_quarter", "ab-12-cd-34-ef-56-gh-78", false},
                    MaskRow{"empty", "", false}),
    [](const testing::TestParamInfo<MaskRow>& info) { return std::string(info.param.name); });

TEST(BuildToolResult, RedactsMasksAndFillsTheResult) {
  const ToolRunResult r =
      build("token=s3cr3t!X b64 czNjcjN0IVg= key AKIA1234567890ABCDEFGH \xff end\n", {"s3cr3t!X"});
  EXPECT_EQ(r.result.log, "token=*** b64 *** key [\u2026] \xef\xbf\xbd end\n");
  EXPECT_EQ(r.full_log, "token=*** b64 *** key AKIA1234567890ABCDEFGH \xef\xbf\xbd end\n");
  EXPECT_EQ(r.result.log_bytes, r.full_log.size());
  EXPECT_TRUE(r.result.value_in_output);
  EXPECT_FALSE(r.result.truncated);
  EXPECT_EQ(r.result.exit_code, 0);
  EXPECT_EQ(r.result.duration_ms, 1500u);
  EXPECT_FALSE(r.result.log_withheld);
  EXPECT_FALSE(r.result.running);

  const ToolRunResult clean = build("nothing secret\n", {"q7z", ""});
  EXPECT_EQ(clean.result.log, "nothing secret\n");
  EXPECT_FALSE(clean.result.value_in_output);
}

TEST(BuildToolResult, CutsLongLogsAtCharacterBoundaries) {
  // Words without digits are never masked.
  auto filler = [](std::size_t n) {
    std::string s;
    while (s.size() < n) s += "word ";
    s.resize(n);
    return s;
  };
  const std::string exact = filler(kMaxLogBytes);
  const ToolRunResult whole = build(exact, {});
  EXPECT_EQ(whole.result.log, exact);
  EXPECT_FALSE(whole.result.truncated);

  const std::string over = filler(kMaxLogBytes + 1);
  const ToolRunResult cut = build(over, {});
  EXPECT_EQ(cut.result.log, over.substr(0, kLogHeadBytes) + "\n\u2026(middle omitted)\n" +
                                over.substr(over.size() - kLogTailBytes));
  EXPECT_TRUE(cut.result.truncated);
  EXPECT_EQ(cut.result.log_bytes, over.size());
  EXPECT_EQ(cut.full_log, over);

  // "é" over byte 16,384 stays out of the head; "€" over the first byte of the tail stays out
  // of the tail: neither is split.
  const std::string split = filler(kLogHeadBytes - 1) + "\xc3\xa9" + filler(1000) + "\xe2\x82\xac" +
                            filler(kLogTailBytes - 2);
  ASSERT_EQ(split.size() - kLogTailBytes, kLogHeadBytes + 1 + 1000 + 1);  // inside the euro sign
  const ToolRunResult straddle = build(split, {});
  EXPECT_EQ(straddle.result.log,
            filler(kLogHeadBytes - 1) + "\n\u2026(middle omitted)\n" + filler(kLogTailBytes - 2));
  EXPECT_TRUE(straddle.result.truncated);
}

// What a cut drops: the longest encoding of any value, less one byte.
std::size_t cut_drop(const std::vector<std::string>& values) {
  std::size_t longest = 0;
  for (const std::string& v : values) {
    for (const std::string& form : ref_variants(v)) longest = std::max(longest, form.size());
  }
  return longest - 1;
}

// A program that never saw the value ends its output on a guess at it, where the capture limit,
// a live read or a kill cuts it: a right beginning of any encoding and a wrong one give the
// same result, so the guess cannot be checked byte by byte.
TEST(BuildToolResult, ACutEndGivesTheSameResultForARightAndAWrongGuess) {
  struct Values {
    const char* name;
    std::vector<std::string> values;
  } sets[] = {
      {"token", {"ghp_Zq81LmP0vRt7WcY2kN5s"}},
      {"percent_is_longest", {"p@ss w/rd!?"}},
      {"two_values", {"ab12", "sk_live_Secret+Value/42"}},
      {"three_bytes", {"q7z"}},
  };
  struct Cut {
    const char* name;
    bool truncated;
    OutputEnd end;
  } cuts[] = {{"capture_limit", true, OutputEnd::Complete},
              {"live_or_killed", false, OutputEnd::Cut}};
  const std::string filler = std::string(200, 'x') + "\n";
  for (const Values& set : sets) {
    const std::size_t drop = cut_drop(set.values);
    for (const std::string& value : set.values) {
      for (const std::string& form : ref_variants(value)) {
        for (std::size_t k = 1; k < form.size(); ++k) {
          const std::string right = form.substr(0, k);
          std::string wrong = right;
          wrong.back() = wrong.back() == 'Q' ? 'R' : 'Q';
          for (const Cut& cut : cuts) {
            const std::string what = std::string(set.name) + " " + cut.name + " " + right;
            const ToolRunResult r = build(filler + right, set.values, cut.truncated, cut.end);
            const ToolRunResult other = build(filler + wrong, set.values, cut.truncated, cut.end);
            EXPECT_EQ(r.full_log, other.full_log) << what;
            EXPECT_TRUE(r.result == other.result) << what << ": " << r.result.log;
            EXPECT_EQ(r.full_log, (filler + right).substr(0, filler.size() + k - drop) + "***")
                << what;
            EXPECT_FALSE(r.result.value_in_output) << what;
          }
        }
      }
    }
  }
}

// A value the program did hold, written whole just before a cut, is never shown in part:
// wherever the cut falls after it, what is kept of it is one "***" or nothing.
TEST(BuildToolResult, AWholeValueBeforeACutIsReplacedWhereverTheCutFalls) {
  const std::string value = "Zq81LmP0vRt7WcY2kN5s";
  const std::size_t drop = cut_drop({value});
  for (const std::string& form : ref_variants(value)) {
    for (std::size_t after = 0; after <= drop + 2; ++after) {
      const std::string output = "line\n" + form + std::string(after, '.');
      const ToolRunResult r = build(output, {value}, false, OutputEnd::Cut);
      const std::string what = form + " then " + std::to_string(after);
      for (const std::string& shown : {r.full_log, r.result.log}) {
        for (std::size_t at = 0; at + 4 <= form.size(); ++at) {
          ASSERT_EQ(shown.find(form.substr(at, 4)), std::string::npos) << what << ": " << shown;
        }
      }
      // Counted only where the value starts in what is kept.
      EXPECT_EQ(r.result.value_in_output, form.size() + after > drop) << what;
      EXPECT_TRUE(r.full_log.ends_with("***")) << what;
    }
  }
}

TEST(BuildToolResult, WhatACutDrops) {
  struct Row {
    const char* name;
    std::vector<std::string> values;
    std::string output;
    std::string log;
  } rows[] = {
      // The longest encoding of any value decides: 28 bytes of base64, 27 dropped.
      {"longest_of_all_values",
       {"ab12", "Zq81LmP0vRt7WcY2kN5s"},
       "0123456789" + std::string(30, '-'),
       "0123456789---***"},
      // Percent-encoding of "a b!c" is "a%20b%21c", 9 bytes; its base64 is 8.
      {"percent_form_is_longest", {"a b!c"}, "0123456789abcdef", "01234567***"},
      // Four bytes of padded base64 for a three-byte value: three dropped.
      {"short_value", {"q7z"}, "0123456789", "0123456***"},
      // "é" (2 bytes) across the cut goes whole.
      {"character_across_the_cut",
       {"q7z"},
       "0123456\xc3\xa9"
       "89",
       "0123456***"},
      {"everything_when_short", {"Zq81LmP0vRt7WcY2kN5s"}, "short", "***"},
      {"nothing_of_nothing", {"Zq81LmP0vRt7WcY2kN5s"}, "", ""},
      {"no_value_no_drop", {}, "0123456789", "0123456789"},
      {"empty_values_no_drop", {""}, "0123456789", "0123456789"},
  };
  for (const Row& row : rows) {
    const ToolRunResult r = build(row.output, row.values, false, OutputEnd::Cut);
    EXPECT_EQ(r.full_log, row.log) << row.name;
    EXPECT_EQ(r.result.log_bytes, row.log.size()) << row.name;
    EXPECT_FALSE(r.result.value_in_output) << row.name;
    EXPECT_FALSE(r.result.truncated) << row.name;
    // A complete output keeps everything.
    EXPECT_EQ(build(row.output, row.values).full_log, row.output) << row.name;
  }
  // A short value anywhere in what is kept still withholds the whole text, marked once.
  const ToolRunResult withheld = build("q7z and more text", {"q7z"}, false, OutputEnd::Cut);
  EXPECT_EQ(withheld.full_log, "***");
  EXPECT_TRUE(withheld.result.value_in_output);
}

}  // namespace
}  // namespace tamberlyn::relay::tool
