// The pure parts of preparing runs, sends and queries: the variable names of a group's items,
// interpreter recognition, the service groups a send is scoped to and its approval card, and
// the paging and chunking of the agent queries at their boundaries.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/request_validation.h"
#include "relay/execution/prepare_run.h"
#include "relay/execution/prepare_send.h"
#include "relay/execution/queries.h"

namespace tamberlyn::relay::execution {
namespace {

TEST(GroupNames, DeriveDistinctVariableNamesFromLabels) {
  std::set<std::string> used;
  EXPECT_EQ(env_name_for_item(used, "api key"), "API_KEY");
  EXPECT_EQ(env_name_for_item(used, "API-KEY"), "API_KEY_2");
  EXPECT_EQ(env_name_for_item(used, "  Api Key "), "API_KEY_3");

  struct Case {
    std::string label;
    std::string name;
  };
  const Case cases[] = {
      {"PATH", "DATA_PATH"},
      {"ssh auth sock", "DATA_SSH_AUTH_SOCK"},
      {"1password", "_1PASSWORD"},
      {"\xed\x95\x9c", "_"},  // one Hangul syllable counts as one character
      {"\xed\x95\x9c\xea\xb8\x80 x", "___X"},
      {"", "_"},
      {"tmbl_run", "DATA_TMBL_RUN"},
      {std::string(70, 'a'), std::string(60, 'A')},
  };
  for (const auto& c : cases) {
    std::set<std::string> fresh;
    const auto name = env_name_for_item(fresh, c.label);
    EXPECT_EQ(name, c.name) << c.label;
    EXPECT_TRUE(ai::is_allowed_env_name(name)) << name;
  }

  // The cut comes before the numeric suffix.
  std::set<std::string> long_names;
  (void)env_name_for_item(long_names, std::string(70, 'b'));
  EXPECT_EQ(env_name_for_item(long_names, std::string(70, 'b')), std::string(60, 'B') + "_2");
}

TEST(GroupNames, InjectionMakesTheFirstItemPrimaryAndTheRestEnvBindings) {
  broker::RunCommand run;
  run.tool.program = "/usr/bin/env";
  run.tool.group = Uuid::v4();
  run.tool.env_name = "TMBL_GROUP";
  const GroupItem items[] = {{Uuid::v4(), "token"}, {Uuid::v4(), "Token"}, {Uuid::v4(), "PATH"}};
  inject_group_items(run, items);
  EXPECT_EQ(run.field_id, items[0].field_id);
  EXPECT_EQ(run.tool.env_name, "TOKEN");
  EXPECT_FALSE(run.tool.group);
  ASSERT_EQ(run.tool.bindings.size(), 2u);
  EXPECT_EQ(run.tool.bindings[0],
            (vault::ToolBinding{items[1].field_id, "TOKEN_2", vault::Carrier::Env, {}}));
  EXPECT_EQ(run.tool.bindings[1].env_name, "DATA_PATH");
}

TEST(Interpreters, RecogniseTheProgramByItsFileName) {
  for (const char* yes : {"/usr/bin/Python3.11", "C:\\Tools\\node.exe", "/bin/sh", "bash",
                          "/usr/bin/env", "/opt/java", "pwsh.exe"}) {
    EXPECT_TRUE(detect_script_interpreter(yes)) << yes;
  }
  for (const char* no : {"/usr/local/bin/mytool", "/usr/bin/nodejs-helper", "/bin/ls", ""}) {
    EXPECT_FALSE(detect_script_interpreter(no)) << no;
  }
}

TEST(ServiceGroups, TheTableHoldsTwentyThreeGroupsOfValidDistinctHosts) {
  const std::size_t sizes[] = {2, 1, 10, 1, 1, 2, 1, 1, 1, 1, 3, 1,
                               2, 1, 1,  1, 1, 1, 1, 1, 1, 4, 1};
  const auto groups = service_groups();
  ASSERT_EQ(groups.size(), 23u);
  std::set<std::string> seen;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    EXPECT_EQ(groups[i].hosts.size(), sizes[i]) << groups[i].service;
    for (auto host : groups[i].hosts) {
      EXPECT_TRUE(ai::https_url_host("https://" + std::string(host) + "/").has_value()) << host;
      EXPECT_TRUE(seen.insert(std::string(host)).second) << host;
    }
  }
}

TEST(ServiceGroups, ASendIsScopedToItsServiceOrToItsHostAlone) {
  const auto github = send_origin_hosts("uploads.github.com");
  ASSERT_EQ(github.size(), 2u);
  EXPECT_EQ(github.front(), "api.github.com");
  EXPECT_EQ(send_origin_hosts("api.example.org"), std::vector<std::string>{"api.example.org"});
}

TEST(ServiceGroups, HostsThatCarryDataToOthersAreScopedToThemselves) {
  // Webhooks, buckets and content hosts: an approval of the service's API must not cover them.
  for (const char* host :
       {"hooks.slack.com", "files.slack.com", "storage.googleapis.com",
        "firebasestorage.googleapis.com", "www.googleapis.com", "raw.githubusercontent.com",
        "codeload.github.com", "github.com", "vercel.com", "www.npmjs.com"}) {
    EXPECT_EQ(send_origin_hosts(host), std::vector<std::string>{host}) << host;
  }
}

TEST(SendCard, ShowsWhereTheValueGoes) {
  struct Case {
    ai::SendRequest request;
    std::string host;
    std::string url;
    std::vector<std::string> headers;
    bool in_body;
    bool in_url;
  };
  const Case cases[] = {
      {{"GET", "https://API.GitHub.com/Repos/X?q={{tmbl}}#f", {{"Accept", "json"}}, std::nullopt},
       "api.github.com",
       "https://api.github.com/Repos/X?q={{tmbl}}#f",
       {},
       false,
       true},
      {{"POST",
        "https://example.org",
        {{"A", "x"}, {"Authorization", "Bearer {{tmbl}}"}, {"X-Key", "{{tmbl}}"}},
        "{}"},
       "example.org",
       "https://example.org/",
       {"Authorization", "X-Key"},
       false,
       false},
      {{"PUT", "https://example.org/a", {{"A", "{{TMBL}}"}}, "k={{tmbl}}"},
       "example.org",
       "https://example.org/a",
       {},
       true,
       false},
  };
  for (const auto& c : cases) {
    const auto card = describe_send(c.request, c.host, {c.host});
    EXPECT_EQ(card.url, c.url);
    EXPECT_EQ(card.method, c.request.method);
    EXPECT_EQ(card.value_headers, c.headers) << c.url;
    EXPECT_EQ(card.value_in_body, c.in_body) << c.url;
    EXPECT_EQ(card.value_in_url, c.in_url) << c.url;
    EXPECT_EQ(card.request, c.request);
  }
}

Uuid id_with_last_byte(std::uint8_t last, std::uint8_t first = 0) {
  Uuid id;
  id.bytes[0] = first;
  id.bytes[15] = last;
  return id;
}

TEST(QueryPaging, PagesOfEightInIdOrderWithACursor) {
  const auto id_of = [](const Uuid& id) { return id; };
  std::vector<Uuid> twelve;
  // Inserted out of order; the first byte weighs most (big-endian order).
  for (int i = 11; i >= 0; --i)
    twelve.push_back(id_with_last_byte(static_cast<std::uint8_t>(i * 2)));
  twelve.push_back(id_with_last_byte(0, 1));
  twelve.erase(twelve.begin());  // twelve ids: 0..20 step 2, then the one with a high first byte

  auto first = page_by_id(twelve, std::nullopt, id_of);
  ASSERT_EQ(first.items.size(), 8u);
  EXPECT_EQ(first.items.front(), id_with_last_byte(0));
  ASSERT_TRUE(first.next_after);
  EXPECT_EQ(*first.next_after, first.items.back());
  auto second = page_by_id(twelve, first.next_after, id_of);
  ASSERT_EQ(second.items.size(), 4u);
  EXPECT_EQ(second.items.back(), id_with_last_byte(0, 1));
  EXPECT_FALSE(second.next_after);

  // A cursor that names no item still pages after it.
  auto odd = page_by_id(twelve, id_with_last_byte(5), id_of);
  ASSERT_FALSE(odd.items.empty());
  EXPECT_EQ(odd.items.front(), id_with_last_byte(6));

  std::vector<Uuid> eight(twelve.begin(), twelve.begin() + 8);
  auto exact = page_by_id(eight, std::nullopt, id_of);
  EXPECT_EQ(exact.items.size(), 8u);
  EXPECT_FALSE(exact.next_after);
}

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

TEST(SharedValueChunks, TextChunksEndOnCharacterBoundaries) {
  // 10,000 bytes with a three-byte character across byte 8,192.
  std::string text(8'191, 'a');
  text += "\xe2\x82\xac";  // bytes 8,191 to 8,193
  text += std::string(10'000 - text.size(), 'b');
  const auto value = bytes_of(text);
  auto first = shared_value_chunk(value, 0, true);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->end, 8'191u);
  EXPECT_FALSE(first->base64);
  auto second = shared_value_chunk(value, first->end, true);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->end, 10'000u);

  EXPECT_FALSE(shared_value_chunk(value, 8'192, true)) << "inside a character";
  auto at_end = shared_value_chunk(value, 10'000, true);
  ASSERT_TRUE(at_end);
  EXPECT_EQ(at_end->end, 10'000u);
  EXPECT_FALSE(shared_value_chunk(value, 10'001, true));
  EXPECT_FALSE(shared_value_chunk(bytes_of("ok\xff"), 0, true)) << "not UTF-8";
}

TEST(SharedValueChunks, BinaryChunksAreWholeBlocks) {
  const std::vector<std::uint8_t> image(8'193, 0xff);
  auto first = shared_value_chunk(image, 0, false);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->end, 8'192u);
  EXPECT_TRUE(first->base64);
  auto last = shared_value_chunk(image, 8'192, false);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->end, 8'193u);
}

}  // namespace
}  // namespace tamberlyn::relay::execution
