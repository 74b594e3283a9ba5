// The run proxy with real peers: curl and a raw TLS client (tests/relay/proxy/tunnel_client.py)
// through the proxy with the run's CA file, to the loopback HTTPS echo server of the send
// tests. The upstream side is pinned to that server by a test resolver; the policy lets
// loopback in except where a test checks the refusal.
#include "relay/proxy/run_proxy.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <regex>
#include <string>
#include <thread>

#include "common/base64.h"
#include "common/test_helpers.h"
#include "relay/proxy/loopback_upstream.h"
#include "relay/send/echo_server.h"
#include "support/temp_dir.h"

namespace tamberlyn::relay::proxy {
namespace {

using namespace std::chrono_literals;
using send_test::EchoServer;
using send_test::logged_header;

constexpr std::string_view kToken = "tmbl_0123456789abcdef0123456789abcdef";
constexpr std::string_view kValue = "sk_live_Secret+Value/42";
constexpr std::string_view kOtherToken = "tmbl_fedcba9876543210fedcba9876543210";
constexpr std::string_view kOtherValue = "second-Value-7";

using proxy_test::LoopbackAllowed;
using proxy_test::PinnedResolver;
const LoopbackAllowed kLoopbackAllowed;

std::vector<ProxyBinding> test_bindings() {
  std::vector<ProxyBinding> out;
  out.push_back({SecretBytes(as_bytes(kToken)), SecretBytes(as_bytes(kValue)),
                 {"api.echo.test", "*.deep.echo.test"}});
  out.push_back({SecretBytes(as_bytes(kOtherToken)), SecretBytes(as_bytes(kOtherValue)),
                 {"api.echo.test"}});
  return out;
}

std::string tunnel_client() {
  return std::string(TAMBERLYN_SOURCE_DIR) + "/tests/relay/proxy/tunnel_client.py";
}

// A TCP connection to the proxy that sends `bytes` and returns all it reads until the close.
std::string raw_exchange(std::uint16_t port, std::string_view bytes,
                         std::chrono::milliseconds limit = 5s) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return "<refused>";
  }
  timeval tv{static_cast<time_t>(limit.count() / 1000),
             static_cast<suseconds_t>((limit.count() % 1000) * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  std::string out;
  char buf[4096];
  while (true) {
    const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    if (n < 0) {
      // A close with unread input resets the connection: that is an end, not a time-out.
      if (errno == EAGAIN || errno == EWOULDBLOCK) out += "<timeout>";
      break;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

class RunProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ready());
    proxy_ = start(kLoopbackAllowed);
    ASSERT_TRUE(proxy_);
  }

  std::unique_ptr<RunProxy> start(const AddressPolicy& policy, ProxyLimits limits = {}) {
    RunProxyOptions options;
    options.upstream.resolver = std::make_shared<PinnedResolver>(server_.port());
    options.upstream.policy = &policy;
    options.upstream.trust = TrustStore::from_pem(server_.ca_pem());
    options.limits = limits;
    auto started = start_run_proxy("127.0.0.1", test_bindings(), std::move(options));
    if (!started) {
      ADD_FAILURE() << started.error();
      return nullptr;
    }
    std::ofstream(ca_file_) << (*started)->ca_certificate_pem();
    return std::move(*started);
  }

  std::string proxy_url(const RunProxy& proxy) const {
    return "http://tmbl:" + std::string(proxy.password()) + "@127.0.0.1:" +
           std::to_string(proxy.port());
  }

  // curl through the proxy as a proxied program runs it: the proxy and CA variables only.
  test::ChildResult curl(std::vector<std::string> args) const {
    std::vector<std::string> argv = {"/usr/bin/curl", "-sS", "--max-time", "20"};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string url = proxy_url(*proxy_);
    return test::run_child(argv, "",
                           {.set = {"HTTPS_PROXY=" + url, "https_proxy=" + url,
                                    "CURL_CA_BUNDLE=" + ca_file_.string(), "NO_PROXY=",
                                    "no_proxy="},
                            .unset = {"ALL_PROXY", "all_proxy", "SSL_CERT_FILE"},
                            .merge_stderr = true});
  }

  // The echo server's /repeat of `sent` to n bytes through the proxy (chunked without a length,
  // or with one) as curl -i shows it: the head and the body.
  std::pair<std::string, std::string> repeat_through_proxy(const std::string& host,
                                                           const std::string& sent, std::size_t n,
                                                           bool chunked) const {
    std::vector<std::string> args = {"-i", "--suppress-connect-headers", "--data-binary", sent};
    if (chunked) args.insert(args.end(), {"-H", "X-Chunked: 1"});
    args.push_back("https://" + host + "/repeat/" + std::to_string(n));
    const auto run = curl(args);
    EXPECT_EQ(run.exit_code, 0) << run.out.substr(0, 500);
    const std::size_t end = run.out.find("\r\n\r\n");
    if (end == std::string::npos) return {run.out, ""};
    return {run.out.substr(0, end + 2), run.out.substr(end + 4)};
  }

  test::ChildResult tunnel(std::string_view host, std::string_view request,
                           std::string mode = "") const {
    return test::run_child({test::python_path(), tunnel_client(), std::to_string(proxy_->port()),
                            std::string(proxy_->password()), std::string(host),
                            ca_file_.string(), mode},
                           request);
  }

  test::TempDir dir_;
  test::TempDir certs_;
  EchoServer server_{certs_.path(),
                     {"127.0.0.1"},
                     0,
                     {"api.echo.test", "other.echo.test", "a.deep.echo.test", "deep.echo.test"}};
  std::filesystem::path ca_file_ = dir_.path() / "tmbl-ca.pem";
  std::unique_ptr<RunProxy> proxy_;
};

TEST_F(RunProxyTest, PasswordAuthorityAndPortAreFreshForEveryRun) {
  auto second = start(kLoopbackAllowed);
  ASSERT_TRUE(second);
  const std::regex password("[0-9a-f]{48}");
  EXPECT_TRUE(std::regex_match(std::string(proxy_->password()), password));
  EXPECT_TRUE(std::regex_match(std::string(second->password()), password));
  EXPECT_NE(proxy_->password(), second->password());
  EXPECT_NE(proxy_->ca_certificate_pem(), second->ca_certificate_pem());
  EXPECT_NE(proxy_->port(), second->port());
  EXPECT_EQ(proxy_->address(), "127.0.0.1");
}

TEST_F(RunProxyTest, ValuesReachTheListedHostAndComeBackAsTheirTokens) {
  const std::string token(kToken);
  const auto run = curl({"-H", "Authorization: Bearer " + token, "-H",
                         "X-Second: " + std::string(kOtherToken), "-H", "Accept-Encoding: gzip",
                         "--data-binary", "body=" + token,
                         "https://api.echo.test/echo?key=" + token});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  // The echo carries the value back; the program sees the token in its place.
  EXPECT_EQ(run.out.find(kValue), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find(kOtherValue), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(token), std::string::npos) << run.out;

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& seen = requests[0];
  EXPECT_EQ(seen["method"], "POST");
  EXPECT_EQ(seen["target"], "/echo?key=" + std::string(kValue));
  EXPECT_EQ(seen["body"], "body=" + std::string(kValue));
  EXPECT_EQ(logged_header(seen, "authorization"),
            std::vector<std::string>{"Bearer " + std::string(kValue)});
  EXPECT_EQ(logged_header(seen, "x-second"), std::vector<std::string>{std::string(kOtherValue)});
  EXPECT_EQ(logged_header(seen, "accept-encoding"), std::vector<std::string>{"identity"});
  EXPECT_EQ(logged_header(seen, "host"), std::vector<std::string>{"api.echo.test"});
  EXPECT_TRUE(logged_header(seen, "proxy-authorization").empty());
}

TEST_F(RunProxyTest, UnlistedHostsKeepTheirTokensAndStream) {
  const std::string token(kToken);
  for (const std::string host : {"other.echo.test", "deep.echo.test"}) {
    const auto run = curl({"-i", "https://" + host + "/echo?key=" + token});
    ASSERT_EQ(run.exit_code, 0) << run.out;
    EXPECT_NE(run.out.find("Transfer-Encoding: chunked"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"target\": \"/echo?key=" + token), std::string::npos) << run.out;
  }
  const auto deep = curl({"https://a.deep.echo.test/echo?key=" + token});
  ASSERT_EQ(deep.exit_code, 0) << deep.out;
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0]["target"], "/echo?key=" + token);
  EXPECT_EQ(requests[1]["target"], "/echo?key=" + token);
  EXPECT_EQ(requests[2]["target"], "/echo?key=" + std::string(kValue));
}

TEST_F(RunProxyTest, FixedRepliesBeforeTheTunnel) {
  const std::string auth = "Proxy-Authorization: Basic " +
                           base64_encode(as_bytes("tmbl:" + std::string(proxy_->password())),
                                         Base64Variant::Standard) +
                           "\r\n";
  const std::string lower = "Proxy-Authorization: basic " +
                            base64_encode(as_bytes("tmbl:" + std::string(proxy_->password())),
                                          Base64Variant::Standard) +
                            "\r\n";
  const auto reply = [&](std::string head) { return raw_exchange(proxy_->port(), head); };
  EXPECT_EQ(reply("CONNECT api.echo.test:443 HTTP/1.1\r\n\r\n"), kAuthenticationRequiredReply);
  EXPECT_EQ(reply("CONNECT api.echo.test:443 HTTP/1.1\r\n" + lower + "\r\n"),
            kAuthenticationRequiredReply);
  EXPECT_EQ(reply("GET http://api.echo.test/ HTTP/1.1\r\n\r\n"), kAuthenticationRequiredReply);
  EXPECT_EQ(reply("GET https://api.echo.test/ HTTP/1.1\r\n" + auth + "\r\n"), kForbiddenReply);
  EXPECT_EQ(reply("connect api.echo.test:443 HTTP/1.1\r\n" + auth + "\r\n"), kForbiddenReply);
  for (const char* target : {"api.echo.test:8443", "[::1]:443", ":443"}) {
    EXPECT_EQ(reply(std::string("CONNECT ") + target + " HTTP/1.1\r\n" + auth + "\r\n"),
              kForbiddenReply)
        << target;
  }
  EXPECT_EQ(reply("CONNECT gone.invalid:443 HTTP/1.1\r\n" + auth + "\r\n"), kBadGatewayReply);
  // No port means 443; the tunnel then waits for a client hello.
  EXPECT_EQ(raw_exchange(proxy_->port(), "CONNECT api.echo.test HTTP/1.1\r\n" + auth + "\r\n", 500ms),
            std::string(kTunnelEstablishedReply) + "<timeout>");
  // Not a head: closed without a word.
  EXPECT_EQ(reply("NOT HTTP\r\n\r\n"), "");
  EXPECT_EQ(reply(std::string(70'000, 'a')), "");

  // The product's policy: a host with only a loopback address gets no tunnel.
  auto global = start(global_address_policy());
  ASSERT_TRUE(global);
  const std::string global_auth =
      "Proxy-Authorization: Basic " +
      base64_encode(as_bytes("tmbl:" + std::string(global->password())), Base64Variant::Standard) +
      "\r\n";
  EXPECT_EQ(raw_exchange(global->port(),
                         "CONNECT api.echo.test:443 HTTP/1.1\r\n" + global_auth + "\r\n"),
            kBadGatewayReply);
}

TEST_F(RunProxyTest, TunnelFraming) {
  struct Case {
    std::string name;
    std::string request;
    std::string mode;
    std::vector<std::string> expect;  // substrings of the output, in order
    bool forwarded;                   // the server saw a request
  };
  const std::string host = "Host: api.echo.test\r\n";
  const std::vector<Case> cases = {
      {"hello with the CONNECT head", "GET /status/200 HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n",
       "together", {"TLS http/1.1", "HTTP/1.1 200 OK\r\n", "Connection: keep-alive\r\n"}, true},
      {"content length with blanks",
       "POST /echo HTTP/1.1\r\n" + host + "Content-Length:  5 \r\nConnection: close\r\n\r\nhello",
       "", {"HTTP/1.1 200 OK", "\"body\": \"hello\""}, true},
      {"content length with a plus", "POST /echo HTTP/1.1\r\n" + host + "Content-Length: +5\r\n\r\nhello",
       "", {"TLS http/1.1\n"}, false},
      {"content length above the limit",
       "POST /echo HTTP/1.1\r\n" + host + "Content-Length: 67108865\r\n\r\n", "", {"TLS http/1.1\n"}, false},
      {"chunked and a length",
       "POST /echo HTTP/1.1\r\n" + host +
           "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       "", {"TLS http/1.1\n"}, false},
      {"another coding before chunked",
       "POST /echo HTTP/1.1\r\n" + host + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", "",
       {"TLS http/1.1\n"}, false},
      {"chunks with extensions and trailers",
       "POST /echo HTTP/1.1\r\n" + host +
           "Transfer-Encoding: Chunked\r\nConnection: close\r\n\r\n3;x=y\r\nabc\r\n2\r\nde\r\n0\r\n"
           "Trailer-Field: t\r\n\r\n",
       "", {"\"body\": \"abcde\""}, true},
      {"a blank before the extension",
       "POST /echo HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n3 ;x\r\nabc\r\n0\r\n\r\n",
       "", {"TLS http/1.1\n"}, false},
      {"expect continue",
       "POST /echo HTTP/1.1\r\n" + host +
           "Expect: 100-Continue\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok",
       "", {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK", "\"body\": \"ok\""}, true},
      {"head request", "HEAD /bytes/10 HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n", "",
       {"HTTP/1.1 200 OK\r\n", "Connection: keep-alive\r\n\r\n"}, true},
      {"two pipelined requests",
       "GET /status/201 HTTP/1.1\r\n" + host + "\r\nGET /status/404 HTTP/1.1\r\n" + host +
           "Connection: close\r\n\r\n",
       "", {"HTTP/1.1 201 Created", "HTTP/1.1 404 Not Found"}, true},
      {"another host in the target",
       "GET https://other.echo.test/echo HTTP/1.1\r\n" + host + "\r\n", "",
       {"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"}, false},
      {"port 8443 in the target", "GET https://api.echo.test:8443/echo HTTP/1.1\r\n\r\n", "",
       {"HTTP/1.1 502 Bad Gateway"}, false},
      {"user in the target", "GET https://u@api.echo.test/echo HTTP/1.1\r\n\r\n", "",
       {"HTTP/1.1 502 Bad Gateway"}, false},
      {"compressed answer while a value applies",
       "GET /gzip HTTP/1.1\r\n" + host + "\r\n", "", {"HTTP/1.1 502 Bad Gateway"}, true},
      {"no server name", "GET / HTTP/1.1\r\n\r\n", "no-sni", {"TLS-FAILED"}, false},
  };
  for (const Case& c : cases) {
    const std::size_t before = server_.requests().size();
    const auto run = tunnel("api.echo.test", c.request, c.mode);
    ASSERT_TRUE(run.out.starts_with("TUNNEL HTTP/1.1 200 Connection Established\n")) << c.name;
    std::size_t at = 0;
    for (const std::string& part : c.expect) {
      const std::size_t found = run.out.find(part, at);
      EXPECT_NE(found, std::string::npos) << c.name << ": " << part << "\n" << run.out;
      if (found != std::string::npos) at = found + part.size();
    }
    if (c.expect.back() == "TLS http/1.1\n") {
      EXPECT_TRUE(run.out.ends_with("TLS http/1.1\n")) << c.name << ": " << run.out;
    }
    EXPECT_EQ(server_.requests().size() > before, c.forwarded) << c.name;
  }
  const auto head = tunnel("api.echo.test", "HEAD /bytes/10 HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(head.out.find("content-length"), std::string::npos) << head.out;
  EXPECT_TRUE(head.out.ends_with("Connection: keep-alive\r\n\r\n")) << head.out;
}

TEST_F(RunProxyTest, ReflectedValuesAreMaskedInHeadersAndBody) {
  // The echo answers with the request as JSON and the given content type, which carries the
  // value back in a response header.
  const auto run = tunnel("api.echo.test",
                          "GET /echo?v=" + std::string(kToken) + " HTTP/1.1\r\nX-Type: text/" +
                              std::string(kToken) + "\r\nConnection: close\r\n\r\n");
  EXPECT_NE(run.out.find("content-type: text/" + std::string(kToken)), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Content-Length: "), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find(kValue), std::string::npos) << run.out;
  const auto requests = server_.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(logged_header(requests.back(), "x-type"),
            std::vector<std::string>{"text/" + std::string(kValue)});
}

// What the echo server's /repeat answers: `unit` repeated to n bytes.
std::string repeated(std::string_view unit, std::size_t n) {
  std::string out;
  while (out.size() < n) out += unit;
  out.resize(n);
  return out;
}

std::string replace_every(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST_F(RunProxyTest, HeldBodiesAreMaskedAndSentWithTheirLength) {
  // 3 MiB and a little: values at every offset of the client's pieces and of the mask's
  // stretches, and one cut by the end (which stays as it is).
  const std::size_t n = (std::size_t{3} << 20) + 17;
  const std::string sent = "v=" + std::string(kToken) + ";";
  const std::string expected =
      replace_every(repeated("v=" + std::string(kValue) + ";", n), kValue, kToken);
  for (const bool chunked : {false, true}) {
    const auto [head, body] = repeat_through_proxy("api.echo.test", sent, n, chunked);
    EXPECT_NE(head.find("Content-Length: " + std::to_string(expected.size()) + "\r\n"),
              std::string::npos)
        << head;
    EXPECT_EQ(head.find("Transfer-Encoding"), std::string::npos) << head;
    EXPECT_EQ(body.size(), expected.size()) << (chunked ? "chunked" : "with a length");
    EXPECT_TRUE(body == expected) << (chunked ? "chunked" : "with a length");
    EXPECT_EQ(body.find(kValue), std::string::npos);
  }
  // A body announced above 64 MiB is refused before it is read.
  const auto large =
      curl({"-i", "--suppress-connect-headers", "https://api.echo.test/bytes/67108865"});
  EXPECT_TRUE(large.out.starts_with("HTTP/1.1 502 Bad Gateway\r\n")) << large.out.substr(0, 200);
}

TEST_F(RunProxyTest, StreamedBodiesPassUnchangedAsTheyArrive) {
  const std::size_t n = (std::size_t{3} << 20) + 5;
  const std::string sent = "v=" + std::string(kToken) + ";";
  for (const bool chunked : {false, true}) {
    const auto [head, body] = repeat_through_proxy("other.echo.test", sent, n, chunked);
    EXPECT_NE(head.find("Transfer-Encoding: chunked\r\n"), std::string::npos) << head;
    EXPECT_TRUE(body == repeated(sent, n)) << (chunked ? "chunked" : "with a length");
  }
  // The upstream holds the rest of its answer until the program has seen the first part.
  const auto gate = certs_.path() / "gate-open";
  const auto run =
      tunnel("other.echo.test", "GET /gate/gate-open HTTP/1.1\r\nConnection: close\r\n\r\n",
             "gate:" + gate.string());
  EXPECT_NE(run.out.find("\r\n\r\na\r\nfirst-part\r\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("second-part\r\n0\r\n\r\n"), std::string::npos) << run.out;
}

// More than the socket buffers of the proxy and the program hold together, so the proxy's writes
// find the socket full and must wait for room.
constexpr std::size_t kLargeBody = std::size_t{16} << 20;

TEST_F(RunProxyTest, SlowReadersGetTheWholeBody) {
  for (const std::string host : {"api.echo.test", "other.echo.test"}) {
    const auto run =
        curl({"--limit-rate", "64M", "https://" + host + "/bytes/" + std::to_string(kLargeBody)});
    EXPECT_EQ(run.exit_code, 0) << host << ": " << run.out.substr(0, 300);
    EXPECT_EQ(run.out.size(), kLargeBody) << host;
    EXPECT_TRUE(run.out == std::string(kLargeBody, 'a')) << host;
  }
}

TEST_F(RunProxyTest, ProgramsThatHangUpMidBodyEndOnlyTheirConnection) {
  // The program half closes, then resets, with most of the body still on the proxy's side: the
  // proxy's next write fails (without SIGPIPE, which would end this process) and it serves on.
  const std::string request =
      "GET /bytes/" + std::to_string(kLargeBody) + " HTTP/1.1\r\nConnection: close\r\n\r\n";
  for (const std::string host : {"api.echo.test", "other.echo.test"}) {
    const auto run = tunnel(host, request, "hang-up");
    EXPECT_TRUE(run.out.ends_with("\nHUNG-UP\n")) << host << ": " << run.out.substr(0, 300);
    const auto next =
        curl({"-o", "/dev/null", "-w", "%{http_code}", "https://" + host + "/status/201"});
    EXPECT_EQ(next.exit_code, 0) << host << ": " << next.out;
    EXPECT_EQ(next.out, "201") << host;
  }
}

TEST_F(RunProxyTest, ConnectionLimitClosesIdleConnections) {
  auto limited = start(kLoopbackAllowed, ProxyLimits{.read_limit = std::chrono::milliseconds(60'000),
                                                     .connection_limit = std::chrono::milliseconds(300),
                                                     .close_notify_limit = std::chrono::milliseconds(100)});
  ASSERT_TRUE(limited);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(raw_exchange(limited->port(), "CONNECT api.echo.test:443 HTTP/1.1\r\n", 10s), "");
  const auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_GE(elapsed, 250ms);
  EXPECT_LT(elapsed, 5s);

  auto read_limited = start(kLoopbackAllowed, ProxyLimits{.read_limit = std::chrono::milliseconds(200)});
  ASSERT_TRUE(read_limited);
  EXPECT_EQ(raw_exchange(read_limited->port(), "CONNECT api", 10s), "");
}

TEST_F(RunProxyTest, ReleasingTheProxyDropsRequestsInFlightAndCloses) {
  const std::uint16_t port = proxy_->port();
  auto pending = std::async(std::launch::async, [this] {
    const auto started = std::chrono::steady_clock::now();
    auto run = curl({"https://other.echo.test/sleep/4000"});
    return std::make_pair(run, std::chrono::steady_clock::now() - started);
  });
  // Wait until the request has reached the server.
  for (int i = 0; i < 200 && server_.requests().empty(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_FALSE(server_.requests().empty());
  proxy_.reset();
  const auto [run, elapsed] = pending.get();
  EXPECT_NE(run.exit_code, 0) << run.out;
  EXPECT_LT(elapsed, 3500ms);
  EXPECT_EQ(raw_exchange(port, "CONNECT api.echo.test:443 HTTP/1.1\r\n\r\n"), "<refused>");
}

TEST_F(RunProxyTest, PythonClientsTrustTheRunAuthority) {
  const std::string script =
      "import json, os, urllib.request\n"
      "request = urllib.request.Request('https://api.echo.test/echo', data=b'" +
      std::string(kToken) +
      "')\n"
      "with urllib.request.urlopen(request, timeout=20) as response:\n"
      "    print(response.status, response.read().decode())\n";
  const std::string url = proxy_url(*proxy_);
  const auto run = test::run_child({test::python_path(), "-c", script}, "",
                                   {.set = {"HTTPS_PROXY=" + url, "https_proxy=" + url,
                                            "SSL_CERT_FILE=" + ca_file_.string(), "NO_PROXY=",
                                            "no_proxy="},
                                    .merge_stderr = true});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  EXPECT_TRUE(run.out.starts_with("200 ")) << run.out;
  EXPECT_EQ(run.out.find(kValue), std::string::npos) << run.out;
  EXPECT_EQ(server_.requests().back()["body"], std::string(kValue));
}

TEST(RunProxyStart, StartsWithoutBindingsAndReportsAListenerFailure) {
  auto empty = start_run_proxy("127.0.0.1", {});
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_NE((*empty)->port(), 0);
  auto failed = start_run_proxy("192.0.2.1", {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), kProxyListenerText);
  auto bad = start_run_proxy("not an address", {});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), kProxyListenerText);
}

}  // namespace
}  // namespace tamberlyn::relay::proxy
