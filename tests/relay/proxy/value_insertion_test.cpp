#include "relay/proxy/value_insertion.h"

#include <gtest/gtest.h>

#include "relay/proxy/upstream_url.h"

namespace tamberlyn::relay::proxy {
namespace {

std::string replaced(std::string_view text, std::string_view pattern, std::string_view with) {
  const SecretBytes out = replace_all_bytes(as_bytes(text), as_bytes(pattern), as_bytes(with));
  return std::string(out.view());
}

ProxyBinding binding(std::string_view token, std::string_view value,
                     std::vector<std::string> hosts) {
  return ProxyBinding{SecretBytes(as_bytes(token)), SecretBytes(as_bytes(value)), std::move(hosts)};
}

TEST(ValueInsertion, ReplaceAllBytes) {
  const struct {
    std::string_view text, pattern, with, out;
  } cases[] = {
      {"a{{tmbl}}b{{tmbl}}", "{{tmbl}}", "X", "aXbX"},
      {"{{tmbl}}{{tmbl}}", "{{tmbl}}", "", ""},
      {"aaaa", "aa", "b", "bb"},  // no overlapping matches
      {"aaa", "aa", "b", "ba"},   // scanned from the left
      {"abc", "", "zz", "abc"},   // an empty pattern changes nothing
      {"ab", "abc", "z", "ab"},   // longer than the text
      {"x{{tmb}}", "{{tmbl}}", "v", "x{{tmb}}"},
      {"{{TMBL}}", "{{tmbl}}", "v", "{{TMBL}}"},  // case-sensitive
      {std::string_view("\0\xff\0", 3), std::string_view("\xff", 1), "ok",
       std::string_view("\0ok\0", 4)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(replaced(c.text, c.pattern, c.with), c.out) << c.text;
  }
}

TEST(ValueInsertion, HostPatterns) {
  const struct {
    std::string_view host, pattern;
    bool match;
  } cases[] = {
      {"api.example.com", "api.example.com", true},   {"api.example.com", "example.com", false},
      {"api.example.com", "*.example.com", true},     {"a.b.example.com", "*.example.com", true},
      {"example.com", "*.example.com", false},        {"badexample.com", "*.example.com", false},
      {".example.com", "*.example.com", false},       {"x.example.com", "*.", false},
      {"api.example.com.", "api.example.com", false}, {"", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host_matches_pattern(c.host, c.pattern), c.match) << c.host << " " << c.pattern;
  }
  const std::vector<std::string> none;
  EXPECT_FALSE(host_matches_patterns("a.test", none));
}

TEST(ValueInsertion, InsertsAndMasksEveryFormInBindingOrder) {
  std::vector<ProxyBinding> bindings;
  bindings.push_back(binding("tmbl_aaaa", "s3cr3t value/+", {"*.example.com"}));
  bindings.push_back(binding("tmbl_bbbb", "second-secret", {"api.example.com"}));
  bindings.push_back(binding("tmbl_cccc", "elsewhere", {"other.test"}));
  const auto applicable = applicable_bindings("api.example.com", bindings);
  ASSERT_EQ(applicable.size(), 2u);

  const SecretBytes sent =
      insert_binding_values(as_bytes("a=tmbl_aaaa&b=tmbl_bbbb&c=tmbl_cccc"), applicable);
  EXPECT_EQ(sent.view(), "a=s3cr3t value/+&b=second-secret&c=tmbl_cccc");

  // Raw, base64 (both alphabets, padded or not) and percent forms all come back as the token.
  const std::string reflected =
      "raw s3cr3t value/+ b64 czNjcjN0IHZhbHVlLys= url czNjcjN0IHZhbHVlLys "
      "pct s3cr3t%20value%2F%2B two second-secret";
  const SecretBytes masked = mask_reflected_values(as_bytes(reflected), applicable);
  EXPECT_EQ(masked.view(), "raw tmbl_aaaa b64 tmbl_aaaa url tmbl_aaaa pct tmbl_aaaa two tmbl_bbbb");

  EXPECT_TRUE(applicable_bindings("example.com", bindings).empty());
}

TEST(UpstreamUrl, Accepted) {
  const struct {
    std::string_view host, target, url;
  } cases[] = {
      {"api.example.com", "/v1/items?q=1", "https://api.example.com/v1/items?q=1"},
      {"api.example.com", "https://api.example.com", "https://api.example.com/"},
      {"api.example.com", "https://API.Example.com:443/x", "https://api.example.com/x"},
      {"api.example.com", "https://api.example.com:0443/x", "https://api.example.com/x"},
      {"api.example.com", "https://api.example.com:/x", "https://api.example.com/x"},
      {"api.example.com", "https://api.example.com./x", "https://api.example.com./x"},
      {"api.example.com.", "https://api.example.com/x", "https://api.example.com/x"},
      // characters a URL may not carry are percent-encoded, per part
      {"a.test", "/p a\"<>`{}^?q a'\"<>#f a`",
       "https://a.test/p%20a%22%3C%3E%60%7B%7D%5E?q%20a%27%22%3C%3E#f%20a%60"},
      {"a.test", "/\xc3\xa9?\x01x \x01", "https://a.test/%C3%A9?%01x"},
      // tabs and line breaks vanish, so no value can split the request line
      {"a.test", "/a\r\nHost: evil\t", "https://a.test/aHost:%20evil"},
      // dot segments and backslashes
      {"a.test", "/a/b/../c/./d", "https://a.test/a/c/d"},
      {"a.test", "/a/%2e%2E/b", "https://a.test/b"},
      {"a.test", "/../../x", "https://a.test/x"},
      {"a.test", "/a/..", "https://a.test/"},
      {"a.test", "/a\\b", "https://a.test/a/b"},
      {"a.test", "https://a.test?@evil.test", "https://a.test/?@evil.test"},
  };
  for (const auto& c : cases) {
    const auto url = build_upstream_url(c.host, c.target);
    ASSERT_TRUE(url) << c.target;
    EXPECT_EQ(std::string_view(*url), c.url) << c.target;
  }
}

TEST(UpstreamUrl, Refused) {
  const std::string_view cases[] = {
      "",
      "api.example.com/x",
      "http://api.example.com/x",
      "HTTPS://api.example.com/x",
      "https://other.example.com/x",
      "https://api.example.com.evil.test/x",
      "https://api.example.com:8443/x",
      "https://api.example.com:99999/x",
      "https://api.example.com:4x3/x",
      "https://user@api.example.com/x",
      "https://user:pw@api.example.com/x",
      "https://@api.example.com/x",
      "https://api.example.com@evil.test/x",
      "https:///api.example.com/x",
      "https://[::1]/x",
      "https://api%2eexample.com/x",
      "https://api.ex\xc3\xa4mple.com/x",
  };
  for (std::string_view target : cases) {
    EXPECT_FALSE(build_upstream_url("api.example.com", target)) << target;
  }
  EXPECT_FALSE(build_upstream_url("", "/x"));
}

}  // namespace
}  // namespace tamberlyn::relay::proxy
