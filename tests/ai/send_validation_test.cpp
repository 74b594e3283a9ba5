// The rules of a send request, each at its limit and one past it, the URL host, and the wipe
// of a refused send input.
#include "ai/approval_request.h"
#include "ai/request_validation.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tamberlyn::ai {
namespace {

SendRequest valid() {
  SendRequest r;
  r.method = "POST";
  r.url = "https://api.example.com/v1";
  r.headers = {{"Authorization", "Bearer {{tmbl}}"}};
  r.body = "{}";
  return r;
}

template <class Change>
SendRequest changed(Change change) {
  SendRequest r = valid();
  change(r);
  return r;
}

std::string url_of_length(std::size_t n) {
  std::string url = "https://api.example.com/";
  url.resize(n, 'a');
  return url;
}

TEST(SendValidation, EachRuleAtAndPastItsLimit) {
  using Message = std::optional<std::string_view>;
  const struct {
    const char* name;
    SendRequest request;
    Message message;
  } rows[] = {
      {"valid", valid(), std::nullopt},
      {"PATCH", changed([](auto& r) { r.method = "PATCH"; }), std::nullopt},
      {"lower-case method", changed([](auto& r) { r.method = "get"; }), kMethodMessage},
      {"OPTIONS", changed([](auto& r) { r.method = "OPTIONS"; }), kMethodMessage},
      {"http", changed([](auto& r) { r.url = "http://api.example.com/"; }), kUrlMessage},
      {"upper-case scheme", changed([](auto& r) { r.url = "HTTPS://api.example.com/"; }),
       kUrlMessage},
      {"space in url", changed([](auto& r) { r.url = "https://api.example.com/a b"; }),
       kUrlMessage},
      {"no-break space in url",
       changed([](auto& r) { r.url = "https://api.example.com/a\xC2\xA0"; }), kUrlMessage},
      {"C1 control in url", changed([](auto& r) { r.url = "https://api.example.com/\xC2\x85"; }),
       kUrlMessage},
      {"url 4096", changed([](auto& r) {
         r.url = url_of_length(4096);
         r.body.reset();
       }),
       std::nullopt},
      {"url 4097", changed([](auto& r) { r.url = url_of_length(4097); }), kUrlMessage},
      {"port 8443", changed([](auto& r) { r.url = "https://api.example.com:8443/"; }),
       kUrlHostMessage},
      {"ip host", changed([](auto& r) { r.url = "https://10.0.0.1/"; }), kUrlHostMessage},
      {"32 headers", changed([](auto& r) {
         r.headers.assign(32, {"X-A", "b"});
       }),
       std::nullopt},
      {"33 headers", changed([](auto& r) {
         r.headers.assign(33, {"X-A", "b"});
       }),
       kHeaderCountMessage},
      {"header name 128", changed([](auto& r) {
         r.headers = {{std::string(128, 'x'), "v"}};
       }),
       std::nullopt},
      {"header name 129", changed([](auto& r) {
         r.headers = {{std::string(129, 'x'), "v"}};
       }),
       kHeaderMessage},
      {"header name with colon", changed([](auto& r) {
         r.headers = {{"X:Y", "v"}};
       }),
       kHeaderMessage},
      {"Content-Length", changed([](auto& r) {
         r.headers = {{"Content-Length", "1"}};
       }),
       kHeaderMessage},
      {"HOST", changed([](auto& r) {
         r.headers = {{"HOST", "a"}};
       }),
       kHeaderMessage},
      {"tab in value", changed([](auto& r) {
         r.headers = {{"X-A", "a\tb"}};
       }),
       std::nullopt},
      {"CR in value", changed([](auto& r) {
         r.headers = {{"X-A", "a\rb"}};
       }),
       kHeaderMessage},
      {"value 8192", changed([](auto& r) {
         r.headers = {{"X-A", std::string(8192, 'v')}};
       }),
       std::nullopt},
      {"value 8193", changed([](auto& r) {
         r.headers = {{"X-A", std::string(8193, 'v')}};
       }),
       kHeaderMessage},
      {"empty body", changed([](auto& r) { r.body = ""; }), std::nullopt},
      {"body 24576", changed([](auto& r) { r.body = std::string(24576, 'b'); }), std::nullopt},
      {"body 24577", changed([](auto& r) { r.body = std::string(24577, 'b'); }), kBodyMessage},
      {"body with NUL", changed([](auto& r) { r.body = std::string("a\0b", 3); }), kBodyMessage},
      {"body with newline and tab", changed([](auto& r) { r.body = "a\n\tb\r\n"; }), std::nullopt},
      {"total 28672", changed([](auto& r) {
         r.headers = {{"X-A", std::string(8192 - 3, 'v')}};
         r.body = std::string(28672 - 8192 - r.url.size(), 'b');
       }),
       std::nullopt},
      {"total 28673", changed([](auto& r) {
         r.headers = {{"X-A", std::string(8192 - 3, 'v')}};
         r.body = std::string(28673 - 8192 - r.url.size(), 'b');
       }),
       kSendTotalMessage},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(validate_send_request(row.request), row.message) << row.name;
  }
}

TEST(SendValidation, UrlHost) {
  const struct {
    const char* url;
    std::optional<std::string> host;
  } rows[] = {
      {"https://api.example.com", "api.example.com"},
      {"https://api.example.com:443/x", "api.example.com"},
      {"https://API.Example.COM./?q", "api.example.com"},
      {"https://a.example#frag", "a.example"},
      {"https://api.example.com:444/", std::nullopt},
      {"https://api.example.com:/", std::nullopt},
      {"https://user@api.example.com/", std::nullopt},
      {"https://127.0.0.1/", std::nullopt},
      {"https://[::1]/", std::nullopt},
      {"https://localhost/", std::nullopt},
      {"https://a_b.example/", std::nullopt},
      {"https://.../", std::nullopt},
      {"http://api.example.com/", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(https_url_host(row.url), row.host) << row.url;
}

TEST(SendValidation, RefusedInputIsWipedAndRunPasses) {
  auto run = OperationWireInput::run({"a"}, true);
  EXPECT_EQ(validate_send_input(run), std::nullopt);
  EXPECT_EQ(run, OperationWireInput::run({"a"}, true));

  auto ok = OperationWireInput::send(valid());
  EXPECT_EQ(validate_send_input(ok), std::nullopt);
  EXPECT_EQ(ok.send_input().request, valid());

  auto refused = OperationWireInput::send(changed([](auto& r) { r.method = "TRACE"; }));
  EXPECT_EQ(validate_send_input(refused), kMethodMessage);
  EXPECT_TRUE(refused.send_input().request.url.empty());

  SendRequest secret = valid();
  secret.headers = {{"Authorization", "Bearer sk-live-0123456789abcdef"}};
  wipe_send_request(secret);
  EXPECT_TRUE(secret.url.empty());
  EXPECT_TRUE(secret.headers.empty());
  EXPECT_FALSE(secret.body.has_value());
}

}  // namespace
}  // namespace tamberlyn::ai
