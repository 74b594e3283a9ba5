#include "relay/execution/send.h"

#include <gtest/gtest.h>

#include <atomic>

#include "relay/send/echo_server.h"

namespace tamberlyn::relay::execution {
namespace {

using namespace std::chrono_literals;
using send_test::EchoServer;
using send_test::logged_header;

constexpr std::string_view kValue = "sk_live_Secret+Value/42";

// Test-only peers: every host is the loopback echo server, and the policy lets loopback in.
class LoopbackResolver final : public proxy::HostResolver {
 public:
  LoopbackResolver(std::vector<std::string> ips, std::uint16_t port)
      : ips_(std::move(ips)), port_(port) {}
  std::expected<std::vector<proxy::SocketAddress>, proxy::ResolveError> resolve(
      const std::string&, std::uint16_t) const override {
    std::vector<proxy::SocketAddress> out;
    for (const auto& ip : ips_) out.push_back(*proxy::SocketAddress::parse(ip, port_));
    return out;
  }

 private:
  std::vector<std::string> ips_;
  std::uint16_t port_;
};

class AllowEverything final : public proxy::AddressPolicy {
 public:
  bool allows(const proxy::SocketAddress&) const override { return true; }
};

const AllowEverything kAllowEverything;

ai::SendRequest send_request(std::string url,
                             std::vector<std::pair<std::string, std::string>> headers = {},
                             std::optional<std::string> body = std::nullopt,
                             std::string method = "GET") {
  return ai::SendRequest{std::move(method), std::move(url), std::move(headers), std::move(body)};
}

DispatchClaim send_claim(std::vector<std::string> hosts, std::string_view value = kValue) {
  return DispatchClaim{SecretBytes(as_bytes(value)),
                       vault::OperationScope::send(vault::OriginScope{std::move(hosts)}),
                       ai::OperationWireInput::send(ai::SendRequest{})};
}

TEST(SendAllowList, Hosts) {
  const std::vector<std::string> hosts = {"api.example.com", "*.example.org"};
  EXPECT_TRUE(host_in_allow_list(hosts, "api.example.com"));
  EXPECT_TRUE(host_in_allow_list(hosts, "API.Example.COM"));
  EXPECT_TRUE(host_in_allow_list(hosts, "a.example.org"));
  EXPECT_TRUE(host_in_allow_list(hosts, "a.b.example.org"));
  EXPECT_FALSE(host_in_allow_list(hosts, "example.org"));
  EXPECT_FALSE(host_in_allow_list(hosts, "badexample.org"));
  EXPECT_FALSE(host_in_allow_list(hosts, "www.example.com"));
  EXPECT_FALSE(host_in_allow_list({}, "api.example.com"));
}

TEST(SendRequestBuilding, InsertsTheValueEverywhereAndMarksItsHeaders) {
  const auto request = send_request(
      "https://api.example.com/v1/{{tmbl}}?key={{tmbl}}",
      {{"Authorization", "Bearer {{tmbl}} {{tmbl}}"}, {"X-Plain", "x"}, {"X-Empty", ""}},
      "{\"k\":\"{{tmbl}}\"}", "POST");
  const auto built = build_send_request(request, as_bytes("a b/c"), "api.example.com");
  ASSERT_TRUE(built);
  EXPECT_EQ(std::string_view(built->url), "https://api.example.com/v1/a%20b/c?key=a%20b/c");
  EXPECT_EQ(built->method, "POST");
  ASSERT_EQ(built->headers.size(), 4u);
  EXPECT_EQ(built->headers[0].name, "User-Agent");
  EXPECT_EQ(std::string_view(built->headers[0].value), "Tamberlyn");
  EXPECT_EQ(std::string_view(built->headers[1].value), "Bearer a b/c a b/c");
  EXPECT_TRUE(built->headers[1].sensitive);
  EXPECT_FALSE(built->headers[2].sensitive);
  EXPECT_EQ(std::string_view(built->headers[3].value), "");
  ASSERT_TRUE(built->body);
  EXPECT_EQ(built->body->view(), "{\"k\":\"a b/c\"}");
}

TEST(SendRequestBuilding, RefusesWhatBecomesInvalidAfterInsertion) {
  const auto header = send_request("https://a.test/", {{"X-Key", "{{tmbl}}"}});
  EXPECT_FALSE(build_send_request(header, as_bytes("line\r\nX-Injected: 1"), "a.test"));
  EXPECT_FALSE(build_send_request(header, as_bytes(std::string_view("nul\0", 4)), "a.test"));
  EXPECT_TRUE(build_send_request(header, as_bytes("tab\tand \xc3\xa9"), "a.test"));
  EXPECT_FALSE(
      build_send_request(send_request("https://a.test/", {}, {}, "GE T"), as_bytes("v"), "a.test"));
  EXPECT_FALSE(build_send_request(send_request("https://a.test/", {{"Bad Name", "x"}}),
                                  as_bytes("v"), "a.test"));
  // The URL is checked again with the value in it.
  EXPECT_FALSE(build_send_request(send_request("https://a.test{{tmbl}}/"), as_bytes("@evil.test"),
                                  "a.test"));
  EXPECT_FALSE(
      build_send_request(send_request("https://a.test{{tmbl}}/"), as_bytes(":8443"), "a.test"));
}

TEST(SendResultBuilding, CapsAndCuts) {
  const std::string ascii(300'000, 'a');
  const auto capped =
      build_send_result(200, "text/plain", as_bytes(ascii), false, as_bytes(kValue), 7);
  EXPECT_EQ(capped.body.size(), 262'144u);
  EXPECT_TRUE(capped.truncated);
  EXPECT_EQ(capped.duration_ms, 7u);
  EXPECT_FALSE(capped.value_in_response);

  // A character across byte 262,144 is dropped whole.
  const std::string straddle = std::string(262'143, 'a') + "\xc3\xa9" + "bb";
  const auto cut =
      build_send_result(200, std::nullopt, as_bytes(straddle), false, as_bytes(kValue), 0);
  EXPECT_EQ(cut.body, std::string(262'143, 'a'));
  EXPECT_TRUE(cut.truncated);

  const auto small =
      build_send_result(201, "text/plain", as_bytes("ok"), false, as_bytes(kValue), 0);
  EXPECT_EQ(small.body, "ok");
  EXPECT_FALSE(small.truncated);
  EXPECT_EQ(small.content_type, "text/plain");
}

TEST(SendResultBuilding, MasksTheValueInBodyAndContentType) {
  const std::string body = std::string("x ") + std::string(kValue) + " y";
  const auto masked = build_send_result(200, std::string("text/") + std::string(kValue),
                                        as_bytes(body), false, as_bytes(kValue), 0);
  EXPECT_EQ(masked.body, "x *** y");
  EXPECT_EQ(masked.content_type, "text/***");
  EXPECT_TRUE(masked.value_in_response);

  const auto in_type_only =
      build_send_result(200, std::string(kValue), as_bytes("plain"), false, as_bytes(kValue), 0);
  EXPECT_TRUE(in_type_only.value_in_response);

  // A content type with a byte outside printable ASCII is left out.
  EXPECT_FALSE(
      build_send_result(200, "text/\x01", as_bytes(""), false, as_bytes(kValue), 0).content_type);
  EXPECT_FALSE(build_send_result(200, "text/\xc3\xa9", as_bytes(""), false, as_bytes(kValue), 0)
                   .content_type);

  // A read that stopped at the limit drops the body's last 31 bytes (the value's base64 less
  // one), whatever they hold, and marks the cut; only a value that starts before them counts.
  const std::string split = "head " + std::string(40, 'x') + std::string(kValue.substr(0, 10));
  const auto at_limit =
      build_send_result(200, std::nullopt, as_bytes(split), true, as_bytes(kValue), 0);
  EXPECT_EQ(at_limit.body, "head " + std::string(19, 'x') + "***");
  EXPECT_TRUE(at_limit.truncated);
  EXPECT_FALSE(at_limit.value_in_response);
  const std::string whole = "head " + std::string(kValue) + std::string(40, 'x');
  const auto value_then_cut =
      build_send_result(200, std::nullopt, as_bytes(whole), true, as_bytes(kValue), 0);
  EXPECT_EQ(value_then_cut.body, "head ***" + std::string(9, 'x') + "***");
  EXPECT_TRUE(value_then_cut.value_in_response);
}

// Sends through the real client to the loopback echo server.
class SendExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<EchoServer>(dir_.path(), std::vector<std::string>{"127.0.0.1"}, 0);
    ASSERT_TRUE(server_->ready());
    environment_.resolver =
        std::make_shared<LoopbackResolver>(std::vector<std::string>{"127.0.0.1"}, server_->port());
    environment_.policy = &kAllowEverything;
    environment_.trust = proxy::TrustStore::from_pem(server_->ca_pem());
  }

  SendExecution send(
      const ai::SendRequest& request, std::vector<std::string> hosts = {"echo.test"},
      CheckSendAuthorisation authorised = [] { return SendAuthorisation::Authorised; }) {
    return execute_send(
        request, std::nullopt,
        [&] {
          ++claims_;
          return std::optional<DispatchClaim>(send_claim(hosts));
        },
        authorised, environment_);
  }

  test::TempDir dir_;
  std::unique_ptr<EchoServer> server_;
  SendEnvironment environment_;
  int claims_ = 0;
};

TEST_F(SendExchange, ValueArrivesInsertedAndComesBackMasked) {
  const auto out =
      send(send_request("https://echo.test/echo?k={{tmbl}}",
                        {{"Authorization", "Bearer {{tmbl}}"}, {"X-Note", "{{tmbl}}+{{tmbl}}"}},
                        "body={{tmbl}}", "POST"));
  ASSERT_EQ(out.outcome, SendOutcome::Completed);
  EXPECT_EQ(out.word(), "ai-send-completed");
  ASSERT_TRUE(out.result);
  EXPECT_EQ(out.result->status, 200);
  EXPECT_EQ(out.result->content_type, "application/json");
  EXPECT_TRUE(out.result->value_in_response);
  EXPECT_EQ(out.result->body.find(kValue), std::string::npos);
  EXPECT_NE(out.result->body.find("Bearer ***"), std::string::npos) << out.result->body;
  EXPECT_FALSE(out.result->truncated);

  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& seen = requests[0];
  const std::string value(kValue);
  EXPECT_EQ(seen["method"], "POST");
  EXPECT_EQ(seen["version"], "HTTP/1.1");
  EXPECT_EQ(seen["target"], "/echo?k=" + value);
  EXPECT_EQ(seen["body"], "body=" + value);
  EXPECT_EQ(logged_header(seen, "authorization"), std::vector<std::string>{"Bearer " + value});
  EXPECT_EQ(logged_header(seen, "x-note"), std::vector<std::string>{value + "+" + value});
  EXPECT_EQ(logged_header(seen, "user-agent"), std::vector<std::string>{"Tamberlyn"});
  EXPECT_EQ(logged_header(seen, "host"), std::vector<std::string>{"echo.test"});
  // None of the library's own headers.
  EXPECT_TRUE(logged_header(seen, "accept").empty());
  EXPECT_TRUE(logged_header(seen, "expect").empty());
  EXPECT_TRUE(logged_header(seen, "content-type").empty());
  EXPECT_TRUE(logged_header(seen, "accept-encoding").empty());
  EXPECT_EQ(claims_, 1);
}

TEST_F(SendExchange, AnyStatusIsACompletedSend) {
  const auto not_found = send(send_request("https://echo.test/status/404", {{"X-K", "{{tmbl}}"}}));
  ASSERT_EQ(not_found.outcome, SendOutcome::Completed);
  EXPECT_EQ(not_found.result->status, 404);
  EXPECT_EQ(not_found.result->body, "status body");

  // A redirect is handed back, not followed.
  const auto redirect = send(send_request("https://echo.test/redirect", {{"X-K", "{{tmbl}}"}}));
  ASSERT_EQ(redirect.outcome, SendOutcome::Completed);
  EXPECT_EQ(redirect.result->status, 302);
  EXPECT_EQ(server_->requests().size(), 2u);

  // A compressed body comes back as it was sent.
  const auto gzip = send(send_request("https://echo.test/gzip", {{"X-K", "{{tmbl}}"}}));
  ASSERT_EQ(gzip.outcome, SendOutcome::Completed);
  EXPECT_EQ(gzip.result->body.substr(0, 4), "\x1f\xef\xbf\xbd");  // 0x1f 0x8b read as text

  // Asked for a compressed answer, the server is told to send a plain one that can be masked.
  const auto asked = send(send_request("https://echo.test/echo",
                                       {{"X-K", "{{tmbl}}"}, {"accept-encoding", "gzip, br"}}));
  ASSERT_EQ(asked.outcome, SendOutcome::Completed);
  EXPECT_EQ(logged_header(server_->requests().back(), "accept-encoding"),
            std::vector<std::string>{"identity"});
  EXPECT_TRUE(asked.result->value_in_response);
  EXPECT_EQ(asked.result->body.find(kValue), std::string::npos);

  const auto head = send(send_request("https://echo.test/echo", {{"X-K", "{{tmbl}}"}}, {}, "HEAD"));
  ASSERT_EQ(head.outcome, SendOutcome::Completed);
  EXPECT_EQ(head.result->body, "");
}

TEST_F(SendExchange, LargeBodyIsReadToOneMebibyteAndCut) {
  const auto out = send(send_request("https://echo.test/bytes/2000000", {{"X-K", "{{tmbl}}"}}));
  ASSERT_EQ(out.outcome, SendOutcome::Completed);
  EXPECT_TRUE(out.result->truncated);
  EXPECT_EQ(out.result->body, std::string(262'144, 'a'));
}

// A server ends the body on a guess at the value's beginning exactly where the 1 MiB read
// stops: a right and a wrong guess give the same result.
TEST_F(SendExchange, AGuessAtTheBodyCutCannotBeCheckedByTheResult) {
  auto result_for = [&](std::string_view guess) {
    auto out =
        send(send_request("https://echo.test/tail/" + std::string(guess), {{"X-K", "{{tmbl}}"}}));
    EXPECT_EQ(out.outcome, SendOutcome::Completed) << guess;
    broker::SendResult result = out.result.value_or(broker::SendResult{});
    result.duration_ms = 0;
    return result;
  };
  const broker::SendResult right = result_for(kValue.substr(0, 5));
  const broker::SendResult wrong = result_for("sk_lX");
  EXPECT_TRUE(right.truncated);
  EXPECT_EQ(right.body, wrong.body);
  EXPECT_EQ(right.value_in_response, wrong.value_in_response);
  EXPECT_TRUE(right == wrong);
}

TEST_F(SendExchange, TrailingDotHostIsPinnedLikeTheBareHost) {
  const auto out = send(send_request("https://echo.test./echo", {{"X-K", "{{tmbl}}"}}));
  ASSERT_EQ(out.outcome, SendOutcome::Completed);
  EXPECT_EQ(out.result->status, 200);
}

TEST_F(SendExchange, RefusedBeforeOrAtTheClaim) {
  // Loopback under the product's policy: nothing is claimed or connected.
  SendEnvironment global = environment_;
  global.policy = &proxy::global_address_policy();
  int claims = 0;
  const auto claim = [&] {
    ++claims;
    return std::optional<DispatchClaim>(send_claim({"echo.test"}));
  };
  const auto request = send_request("https://echo.test/echo", {{"X-K", "{{tmbl}}"}});
  const auto authorised = [] { return SendAuthorisation::Authorised; };
  auto out = execute_send(request, std::nullopt, claim, authorised, global);
  EXPECT_EQ(out.outcome, SendOutcome::Failed);
  EXPECT_FALSE(out.claimed);

  // Not an https host.
  out = execute_send(send_request("http://echo.test/"), std::nullopt, claim, authorised,
                     environment_);
  EXPECT_EQ(out.outcome, SendOutcome::Failed);

  // A deadline already passed.
  out =
      execute_send(request, system_monotonic_clock().now() - 1ms, claim, authorised, environment_);
  EXPECT_EQ(out.outcome, SendOutcome::Failed);
  EXPECT_EQ(claims, 0);

  // A refused claim.
  out = execute_send(
      request, std::nullopt, [] { return std::optional<DispatchClaim>(); }, authorised,
      environment_);
  EXPECT_EQ(out.outcome, SendOutcome::Failed);
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(SendExchange, ScopeMustBeASendToTheHost) {
  const auto request = send_request("https://echo.test/echo", {{"X-K", "{{tmbl}}"}});
  EXPECT_EQ(send(request, {"other.test"}).outcome, SendOutcome::Failed);
  EXPECT_EQ(send(request, {"*.echo.test"}).outcome, SendOutcome::Failed);
  const auto run_scope = [] {
    return std::optional<DispatchClaim>(DispatchClaim{SecretBytes(as_bytes(kValue)),
                                                      vault::OperationScope::run(vault::ToolSpec{}),
                                                      ai::OperationWireInput::run({}, false)});
  };
  const auto out = execute_send(
      request, std::nullopt, run_scope, [] { return SendAuthorisation::Authorised; }, environment_);
  EXPECT_EQ(out.outcome, SendOutcome::Failed);
  EXPECT_TRUE(out.claimed);
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(SendExchange, UntrustedServerFailsWithoutSending) {
  environment_.trust = proxy::TrustStore::system();
  const auto out = send(send_request("https://echo.test/echo", {{"X-K", "{{tmbl}}"}}));
  EXPECT_EQ(out.outcome, SendOutcome::Failed);
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(SendExchange, ConnectionClosedAfterTheRequestNeedsACheck) {
  const auto out = send(send_request("https://echo.test/close", {{"X-K", "{{tmbl}}"}}));
  EXPECT_EQ(out.outcome, SendOutcome::Check);
  EXPECT_EQ(out.word(), "ai-send-check");
  EXPECT_FALSE(out.result);
  EXPECT_EQ(server_->requests().size(), 1u);
}

TEST_F(SendExchange, LockInFlightEndsTheSendAtTheNextTick) {
  std::atomic<bool> locked{false};
  std::atomic<int> ticks{0};
  std::chrono::steady_clock::time_point lost_at{};
  std::thread locker([&] {
    // Lock once the request is at the server.
    for (int i = 0; i < 400 && server_->requests().empty(); ++i) std::this_thread::sleep_for(5ms);
    lost_at = std::chrono::steady_clock::now();
    locked = true;
  });
  const auto out =
      send(send_request("https://echo.test/sleep/5000", {{"X-K", "{{tmbl}}"}}), {"echo.test"}, [&] {
        ++ticks;
        return locked ? SendAuthorisation::Lost : SendAuthorisation::Busy;
      });
  const auto ended = std::chrono::steady_clock::now();
  locker.join();
  EXPECT_EQ(out.outcome, SendOutcome::Check);
  EXPECT_FALSE(out.result);
  EXPECT_LT(ended - lost_at, 400ms);
  EXPECT_GE(ticks.load(), 2);
}

TEST_F(SendExchange, BusyTicksLetTheSendFinish) {
  const auto out = send(send_request("https://echo.test/sleep/300", {{"X-K", "{{tmbl}}"}}),
                        {"echo.test"}, [] { return SendAuthorisation::Busy; });
  ASSERT_EQ(out.outcome, SendOutcome::Completed);
  EXPECT_EQ(out.result->body, "late");
  EXPECT_GE(out.result->duration_ms, 300u);
}

// The client connects only to the addresses it was built with, whatever name the URL uses.
TEST(UpstreamClientPinning, SocketsOnlyToKeptAddresses) {
  test::TempDir dir;
  EchoServer server(dir.path(), {"127.0.0.1", "127.0.0.2"}, 0);
  ASSERT_TRUE(server.ready());
  const auto trust = proxy::TrustStore::from_pem(server.ca_pem());
  const auto build = [&](std::string_view ip) {
    return proxy::UpstreamClient::build(
        proxy::ClientSettings{"echo.test", {*proxy::SocketAddress::parse(ip, server.port())}},
        trust);
  };
  const auto request = [](std::string_view url) {
    proxy::UpstreamRequest r;
    r.method = "GET";
    r.url = SecretString(url);
    return r;
  };
  const auto ignore_head = [](proxy::ResponseHead&&) {};
  const auto take_all = [](std::span<const std::uint8_t> bytes) { return bytes.size(); };
  const auto go_on = [] { return true; };

  auto pinned = build("127.0.0.2");
  ASSERT_TRUE(pinned);
  EXPECT_EQ(pinned->perform(request("https://echo.test/echo"), ignore_head, take_all, go_on),
            proxy::ExchangeEnd::Completed);
  // "localhost" is resolved by the library itself to 127.0.0.1 (and ::1), which this client
  // was not given: no socket is opened, although a server listens there.
  EXPECT_EQ(pinned->perform(request("https://localhost/echo"), ignore_head, take_all, go_on),
            proxy::ExchangeEnd::FailedBeforeRequest);
  EXPECT_EQ(server.requests().size(), 1u);

  auto loopback = build("127.0.0.1");
  ASSERT_TRUE(loopback);
  EXPECT_EQ(loopback->perform(request("https://localhost/echo"), ignore_head, take_all, go_on),
            proxy::ExchangeEnd::Completed);
  EXPECT_EQ(server.requests().size(), 2u);
}

}  // namespace
}  // namespace tamberlyn::relay::execution
