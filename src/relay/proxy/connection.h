// One connection of a proxied program to its run proxy: an authenticated CONNECT to port 443
// of a host with a globally routable address, the TLS handshake answered with a leaf of the
// run's authority, then the HTTP/1.1 requests inside the tunnel one after the other, each
// relayed upstream with the run's values in it and answered with every form of those values
// masked again. Everything else gets one of the fixed replies or a silent close.
//
// Connections run as coroutines on the run's single proxy thread; the blocking parts (name
// resolution, the upstream exchange) run on the proxy's pool for blocking work and hand their
// results back to that thread.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "common/bytes.h"
#include "relay/proxy/relay_request.h"
#include "relay/proxy/run_authority.h"
#include "relay/proxy/value_insertion.h"

namespace tamberlyn::relay::proxy {

inline constexpr std::string_view kAuthenticationRequiredReply =
    "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"tmbl\"\r\n"
    "Content-Length: 0\r\nConnection: close\r\n\r\n";
inline constexpr std::string_view kForbiddenReply =
    "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
inline constexpr std::string_view kTunnelEstablishedReply =
    "HTTP/1.1 200 Connection Established\r\n\r\n";
inline constexpr std::string_view kBadGatewayReply =
    "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
inline constexpr std::string_view kContinueReply = "HTTP/1.1 100 Continue\r\n\r\n";

// The standard reason phrase of a status code; empty for a code without one.
[[nodiscard]] std::string_view reason_phrase(unsigned status) noexcept;

struct ProxyLimits {
  std::chrono::milliseconds read_limit{300'000};              // one read of the program's bytes
  std::chrono::milliseconds connection_limit{86'400'000};     // one connection, all told
  std::chrono::milliseconds close_notify_limit{1'000};        // waiting on the TLS close
};

// Threads for blocking work, started when a job finds none idle (at most `max_threads`),
// kept until join().
class BlockingPool {
 public:
  explicit BlockingPool(std::size_t max_threads = 64) : max_threads_(max_threads) {}
  ~BlockingPool() { join(); }
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // False once joined.
  bool post(std::function<void()> job);
  // Runs what is queued, then ends every thread.
  void join();

 private:
  void work();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  std::size_t max_threads_;
  bool joined_ = false;
};

// What the proxy thread and every connection of one run share.
struct ProxyState {
  std::vector<ProxyBinding> bindings;
  SecretString password;
  std::shared_ptr<LeafResolver> leaves;
  asio::ssl::context tls{asio::ssl::context::tls_server};
  UpstreamClientCache clients;
  UpstreamEnvironment upstream;
  ProxyLimits limits;
  BlockingPool blocking;
  // Set when the proxy shuts down: upstream exchanges in flight give up.
  std::atomic<bool> stopping{false};
};

// Serves one accepted connection until it closes, its limit passes or the proxy stops.
void handle_proxy_connection(asio::ip::tcp::socket socket, std::shared_ptr<ProxyState> state);

}  // namespace tamberlyn::relay::proxy
