// The readers of what comes from outside: the release archive's entries, the client's
// health-url file and its metrics page.
#include <gtest/gtest.h>

#include "chatgpt_tunnel/health.h"
#include "chatgpt_tunnel/zip_entry.h"
#include "chatgpt_tunnel/tunnel_fixture.h"

namespace tamberlyn::tunnel_test {
namespace {

std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The offset of the central directory entry of `name`.
std::size_t central_entry(const std::vector<std::uint8_t>& zip, std::string_view name) {
  const std::string text = as_text(zip);
  std::size_t at = 0;
  while ((at = text.find("PK\x01\x02", at)) != std::string::npos) {
    const std::size_t name_bytes = zip[at + 28] | (zip[at + 29] << 8);
    if (text.compare(at + 46, name_bytes, name) == 0) return at;
    at += 4;
  }
  return std::string::npos;
}

TEST(ReleaseZipTest, TakesStoredAndDeflatedEntriesByExactName) {
  const std::string big(200'000, 'x');
  const auto zip = make_zip({{"LICENSE", "stored text", false},
                             {"NOTICE", big, true},
                             {"dir/LICENSE", "elsewhere", true}});
  ASSERT_FALSE(zip.empty());
  auto stored = read_zip_entry(zip, "LICENSE", 1024);
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(as_text(*stored), "stored text");
  auto deflated = read_zip_entry(zip, "NOTICE", big.size());
  ASSERT_TRUE(deflated) << deflated.error();
  EXPECT_EQ(deflated->size(), big.size());
  EXPECT_EQ(as_text(*deflated), big);
  // A limit of one byte less refuses it.
  EXPECT_FALSE(read_zip_entry(zip, "NOTICE", big.size() - 1));
}

TEST(ReleaseZipTest, RefusesWhatIsNotOneWholeFileEntry) {
  struct Case {
    const char* name;
    std::vector<ZipItem> items;
    std::string wanted;
    std::function<void(std::vector<std::uint8_t>&)> damage;
  };
  const std::vector<Case> cases = {
      {"missing entry", {{"LICENSE", "text"}}, "NOTICE", nullptr},
      {"directory entry", {{"LICENSE/", ""}, {"NOTICE", "n"}}, "LICENSE/", nullptr},
      {"backslash directory entry", {{"LICENSE\\", "x"}}, "LICENSE\\", nullptr},
      {"name differs in case", {{"license", "text"}}, "LICENSE", nullptr},
      {"empty entry", {{"LICENSE", ""}}, "LICENSE", nullptr},
      {"encrypted flag",
       {{"LICENSE", "text", false}},
       "LICENSE",
       [](std::vector<std::uint8_t>& z) { z[central_entry(z, "LICENSE") + 8] |= 0x01; }},
      {"data that fails its CRC",
       {{"LICENSE", "text", false}},
       "LICENSE",
       [](std::vector<std::uint8_t>& z) { z[30 + 7] ^= 0x20; }},
      {"recorded size above the limit",
       {{"LICENSE", "text", false}},
       "LICENSE",
       [](std::vector<std::uint8_t>& z) { z[central_entry(z, "LICENSE") + 26] = 0x01; }},
      {"unknown method",
       {{"LICENSE", "text", false}},
       "LICENSE",
       [](std::vector<std::uint8_t>& z) { z[central_entry(z, "LICENSE") + 10] = 12; }},
      {"truncated archive",
       {{"LICENSE", "text"}},
       "LICENSE",
       [](std::vector<std::uint8_t>& z) { z.resize(z.size() - 3); }},
      {"broken deflate data",
       {{"LICENSE", std::string(5000, 'q'), true}},
       "LICENSE",
       [](std::vector<std::uint8_t>& z) {
         for (std::size_t i = 40; i < 60; ++i) z[i] = 0xFF;
       }},
      {"local header moved away",
       {{"LICENSE", "text"}},
       "LICENSE",
       [](std::vector<std::uint8_t>& z) { z[central_entry(z, "LICENSE") + 42] = 9; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto zip = make_zip(c.items);
    ASSERT_FALSE(zip.empty());
    if (c.damage) c.damage(zip);
    auto read = read_zip_entry(zip, c.wanted, 1024);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), kTunnelFilesText);
  }
  EXPECT_FALSE(read_zip_entry(bytes_of("not a zip archive at all, no end record"), "LICENSE", 10));
  EXPECT_FALSE(read_zip_entry({}, "LICENSE", 10));
}

TEST(HealthUrlTest, OnlyThePlainLoopbackRootWithAPortIsTaken) {
  struct Case {
    std::string text;
    std::optional<std::string> base;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:8123/", "http://127.0.0.1:8123/"},
      {"  http://127.0.0.1:8123/\n", "http://127.0.0.1:8123/"},
      {"http://127.0.0.1:8123", "http://127.0.0.1:8123/"},
      {"http://127.0.0.1/", std::nullopt},
      {"https://127.0.0.1:8123/", std::nullopt},
      {"http://localhost:8123/", std::nullopt},
      {"http://10.0.0.1:8123/", std::nullopt},
      {"http://127.0.0.1:8123/health", std::nullopt},
      {"http://127.0.0.1:8123/?a=1", std::nullopt},
      {"http://127.0.0.1:8123/#top", std::nullopt},
      {"http://user:pw@127.0.0.1:8123/", std::nullopt},
      {"http://user@127.0.0.1:8123/", std::nullopt},
      {"127.0.0.1:8123", std::nullopt},
      {"", std::nullopt},
      {"http://127.0.0.1:8123/\xff", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_health_url(c.text), c.base);
  }
}

TEST(MetricsTest, SamplesAreReadByNameAndTheLargestValueWins) {
  const std::string page =
      "# HELP commands_polled_total polled\n"
      "commands_polled_total{channel=\"main\"} 3\r\n"
      "commands_polled_total{channel=\"other\"} 7\n"
      "commands_polled_total_extra 99\n"
      "commands_polled_totalx 98\n"
      "commands_polled_total bogus\n"
      "commands_polled_total -5\n"
      "commands_polled_total NaN\n";
  EXPECT_EQ(read_metric_value(page, "commands_polled_total"), 7u);
  EXPECT_EQ(read_metric_value(page, "commands_poll_errors_total"), 0u);
  // The text after the last space is the value, a timestamp after it included.
  EXPECT_EQ(read_metric_value("m 5 1700000000000\n", "m"), 1'700'000'000'000u);
  EXPECT_EQ(read_metric_value("m 12.9\n", "m"), 12u);
  EXPECT_EQ(read_metric_value("m 1e30\n", "m"), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(read_metric_value("m\n", "m"), 0u);
  EXPECT_EQ(read_metric_value("", "m"), 0u);
}

TEST(MetricsTest, TheServiceCountsAsReachedWithinNinetySecondsOfTheLastPoll) {
  const std::uint64_t now = 1'800'000'000;
  auto page = [](std::uint64_t last, std::uint64_t errors) {
    return "commands_poll_last_successful_timestamp_seconds " + std::to_string(last) +
           "\ncommands_polled_total 4\ncommands_poll_errors_total " + std::to_string(errors) + "\n";
  };
  struct Case {
    const char* name;
    std::string metrics;
    bool connected;
    bool failed;
  };
  const std::vector<Case> cases = {
      {"90 s old", page(now - 90, 2), true, false},
      {"91 s old with errors", page(now - 91, 2), false, true},
      {"91 s old without errors", page(now - 91, 0), false, false},
      {"90 s ahead", page(now + 90, 1), true, false},
      {"never polled", page(0, 1), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TunnelHealth health = parse_tunnel_metrics(true, c.metrics, now);
    EXPECT_EQ(health.cloud_connected, c.connected);
    EXPECT_EQ(health.cloud_failed, c.failed);
    EXPECT_EQ(health.requests_received, 4u);
    EXPECT_TRUE(health.runtime_ready);
  }
}

}  // namespace
}  // namespace tamberlyn::tunnel_test
