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

// A body fed to the mask in pieces of the given sizes (the last repeated), as the upstream
// client hands it over.
std::string masked_in_pieces(std::string_view body, std::span<const ProxyBinding* const> applicable,
                             std::vector<std::size_t> pieces, std::size_t reserve = 0) {
  ReflectedValueMask mask(applicable);
  if (reserve != 0) mask.reserve(reserve);
  std::size_t at = 0;
  for (std::size_t i = 0; at < body.size(); ++i) {
    const std::size_t n = std::min(pieces[std::min(i, pieces.size() - 1)], body.size() - at);
    mask.append(as_bytes(body.substr(at, n)));
    at += n;
  }
  const BodyBuffer out = mask.finish();
  return std::string(out.view());
}

TEST(ReflectedValueMask, MasksAsTheWholeBodyWouldBeWhereverThePiecesEnd) {
  // Tokens longer and shorter than the values' forms (the masked body grows, or shrinks in
  // place), a token that a later binding's value spans once the first is masked, and a value
  // whose only form in the text is a later one (base64).
  const std::string long_value(60, 'L');
  std::vector<ProxyBinding> bindings;
  bindings.push_back(binding("tmbl_0123456789abcdef0123456789abcdef", "abc-secret", {"a.test"}));
  bindings.push_back(binding("tmbl_short", long_value, {"a.test"}));
  bindings.push_back(binding("tmbl_other", "cdefXY", {"a.test"}));
  bindings.push_back(binding("tmbl_b64", "base64 only!", {"a.test"}));
  const auto applicable = applicable_bindings("a.test", bindings);
  ASSERT_EQ(applicable.size(), 4u);

  const std::string unit = "<abc-secret>" + long_value + "abc-secretXY|YmFzZTY0IG9ubHkh|";
  const struct {
    std::string name;
    std::string body;
  } bodies[] = {
      {"nothing to mask", std::string(300'000, 'q')},
      {"one unit", unit},
      {"units across every stretch",
       [&] {
         std::string b;
         while (b.size() < 700'000) b += unit + std::string(b.size() % 97, '.');
         return b;
       }()},
      {"a value cut at the end", unit + "abc-sec"},
  };
  for (const auto& c : bodies) {
    const std::string whole(mask_reflected_values(as_bytes(c.body), applicable).view());
    EXPECT_EQ(c.body.find("abc-secret") != std::string::npos, whole != c.body) << c.name;
    for (const std::vector<std::size_t>& pieces : {std::vector<std::size_t>{c.body.size() + 1},
                                                   {1},
                                                   {7, 3},
                                                   {16'384},
                                                   {262'143, 5},
                                                   {100, 262'144 - 100, 1}}) {
      EXPECT_EQ(masked_in_pieces(c.body, applicable, pieces), whole)
          << c.name << ", first piece " << pieces[0];
    }
    EXPECT_EQ(masked_in_pieces(c.body, applicable, {4096}, c.body.size()), whole) << c.name;
  }
  // A body's only value may straddle the end of what was searched so far: one value at each
  // offset around 256 and 512 KiB, the pieces ending there or not.
  for (const std::size_t around : {std::size_t{256} << 10, std::size_t{512} << 10}) {
    for (std::size_t back = 0; back <= 11; ++back) {
      const std::string body =
          std::string(around - back, 'q') + "abc-secret" + std::string(100, 'q');
      const std::string whole(mask_reflected_values(as_bytes(body), applicable).view());
      ASSERT_NE(whole, body);
      for (std::size_t piece : {4096, 1000}) {
        EXPECT_EQ(masked_in_pieces(body, applicable, {piece}), whole)
            << "value at " << around - back << ", pieces of " << piece;
      }
    }
  }
  // A later binding's value that appears only once the first is masked is masked as well.
  EXPECT_EQ(masked_in_pieces("abc-secretXY", applicable, {5}),
            "tmbl_0123456789abcdef0123456789ab"
            "tmbl_other");
  EXPECT_EQ(masked_in_pieces("abcdefXY", applicable, {5}), "abtmbl_other");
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
