// What the run proxy accepts from a proxied program before anything goes upstream: the head
// parser, the credentials, the CONNECT target, body lengths and chunk-size lines.
#include "relay/proxy/request_head.h"

#include <gtest/gtest.h>

#include <string>

namespace tamberlyn::relay::proxy {
namespace {

std::optional<RequestHead> parse_head(std::string_view text) {
  return parse_proxy_request_head(as_bytes(text));
}

TEST(ProxyRequestHead, ParsesMethodTargetAndHeadersInOrder) {
  const auto head = parse_head(
      "CONNECT api.example.com:443 HTTP/1.1\r\nHost: api.example.com:443\r\n"
      "Proxy-Authorization:  Basic abc= \r\nX-Empty:\r\nhost: second\r\n\r\n");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->method, "CONNECT");
  EXPECT_EQ(head->target, "api.example.com:443");
  ASSERT_EQ(head->headers.size(), 4u);
  EXPECT_EQ(head->headers[0].name, "host");
  EXPECT_EQ(head->headers[1].name, "proxy-authorization");
  EXPECT_EQ(std::string_view(head->headers[1].value), "Basic abc=");
  EXPECT_EQ(std::string_view(head->headers[2].value), "");
  ASSERT_NE(head->find("host"), nullptr);
  EXPECT_EQ(std::string_view(head->find("host")->value), "api.example.com:443");
  EXPECT_EQ(head->find("cookie"), nullptr);
}

TEST(ProxyRequestHead, RefusesMalformedHeads) {
  std::string many = "GET / HTTP/1.1\r\n";
  for (int i = 0; i < 129; ++i) many += "X-" + std::to_string(i) + ": v\r\n";
  many += "\r\n";
  std::string enough = "GET / HTTP/1.1\r\n";
  for (int i = 0; i < 128; ++i) enough += "X-" + std::to_string(i) + ": v\r\n";
  enough += "\r\n";
  EXPECT_TRUE(parse_head(enough));
  const std::vector<std::string> bad = {
      many,
      "GET / HTTP/2.0\r\n\r\n",
      "GET /\r\n\r\n",
      "GET  / HTTP/1.1\r\n\r\n",
      "G(T / HTTP/1.1\r\n\r\n",
      "GET /a b HTTP/1.1\r\n\r\n",
      std::string("GET /\xff HTTP/1.1\r\n\r\n"),
      "GET / HTTP/1.1\r\nNo-Colon\r\n\r\n",
      "GET / HTTP/1.1\r\n: empty name\r\n\r\n",
      "GET / HTTP/1.1\r\nBad Name: v\r\n\r\n",
      std::string("GET / HTTP/1.1\r\nX: a\x01z\r\n\r\n"),
      "GET / HTTP/1.1\r\nX: v\r\n",
      "GET / HTTP/1.1\r\n\r\ntrailing",
      "",
  };
  for (const std::string& text : bad) EXPECT_FALSE(parse_head(text)) << text;
  EXPECT_TRUE(parse_head("GET /caf\xc3\xa9 HTTP/1.0\r\n\r\n"));
}

TEST(ProxyRequestHead, FindsTheHeadEnd) {
  EXPECT_EQ(find_head_end(as_bytes("GET / HTTP/1.1\r\n\r\nrest")), 18u);
  EXPECT_FALSE(find_head_end(as_bytes("GET / HTTP/1.1\r\n\n")));
}

TEST(ProxyRequestHead, CredentialsAreTheExactBasicText) {
  // base64("tmbl:pw") = dG1ibDpwdw==
  const auto with = [](std::string value) {
    return *parse_head("CONNECT h:443 HTTP/1.1\r\nProxy-Authorization: " + value + "\r\n\r\n");
  };
  EXPECT_TRUE(proxy_credentials_match(with("Basic dG1ibDpwdw=="), "pw"));
  EXPECT_FALSE(proxy_credentials_match(with("basic dG1ibDpwdw=="), "pw"));
  EXPECT_FALSE(proxy_credentials_match(with("Basic dG1ibDpwdw"), "pw"));
  EXPECT_FALSE(proxy_credentials_match(with("Basic dG1ibDpwdw=="), "other"));
  EXPECT_FALSE(proxy_credentials_match(*parse_head("CONNECT h:443 HTTP/1.1\r\n\r\n"), "pw"));
  // Only the first header counts.
  EXPECT_FALSE(proxy_credentials_match(
      *parse_head("CONNECT h:443 HTTP/1.1\r\nProxy-Authorization: x\r\n"
                  "Proxy-Authorization: Basic dG1ibDpwdw==\r\n\r\n"),
      "pw"));
}

TEST(ProxyRequestHead, ConnectTargets) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"API.Example.com:443", "api.example.com"},
      {"api.example.com", "api.example.com"},
      {"api.example.com:+443", "api.example.com"},
      {"api.example.com:0443", "api.example.com"},
      {"api.example.com:8443", std::nullopt},
      {"api.example.com:", std::nullopt},
      {"api.example.com:++443", std::nullopt},
      {"api.example.com:65979", std::nullopt},
      {":443", std::nullopt},
      {"[::1]:443", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [target, host] : cases) EXPECT_EQ(connect_target_host(target), host) << target;
}

TEST(ProxyRequestHead, ContentLengthAndChunkSizes) {
  EXPECT_EQ(parse_content_length(" 12 "), 12u);
  EXPECT_EQ(parse_content_length("67108864"), 67108864u);
  for (std::string_view bad : {"", " ", "+5", "-1", "1 2", "0x10", "67108865",
                               "99999999999999999999999"}) {
    EXPECT_FALSE(parse_content_length(bad)) << bad;
  }
  EXPECT_EQ(parse_chunk_size_line("1a"), 0x1au);
  EXPECT_EQ(parse_chunk_size_line(" 1A;name=value "), 0x1au);
  EXPECT_EQ(parse_chunk_size_line("0"), 0u);
  EXPECT_EQ(parse_chunk_size_line("00000000000000000010"), 16u);
  for (std::string_view bad : {"", ";ext", "1a ;ext", "g", "1 a", "10000000000000000"}) {
    EXPECT_FALSE(parse_chunk_size_line(bad)) << bad;
  }
}

}  // namespace
}  // namespace tamberlyn::relay::proxy
