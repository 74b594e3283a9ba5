// The upstream side of one request inside a run proxy's tunnel: the URL checked before and
// after the values go in, the values put in place of their tokens in the URL, the header
// values and the body, hop-by-hop headers left out, and the request sent with a client that
// may reach only the addresses found for the tunnel's host.
//
// Blocking (name resolution, the exchange): the proxy runs it on its pool for blocking work.
// The client cache is thread-safe; its mutex is held for one lookup or one insertion.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "relay/proxy/address_policy.h"
#include "relay/proxy/request_head.h"
#include "relay/proxy/upstream_client.h"
#include "relay/proxy/value_insertion.h"

namespace tamberlyn::relay::proxy {

// What a run proxy reaches the network with. The product uses the system resolver, the global
// address policy and the system trust store; only tests pass others.
struct UpstreamEnvironment {
  std::shared_ptr<const HostResolver> resolver = system_host_resolver();
  const AddressPolicy* policy = &global_address_policy();
  TrustStore trust = TrustStore::system();
  std::chrono::milliseconds resolve_limit = kResolveTimeLimit;
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds total_timeout{600'000};
};

// The twelve names never copied between the program and the upstream, in either direction.
[[nodiscard]] bool is_hop_by_hop(std::string_view lower_name) noexcept;

// The run's upstream clients by lower-case host. A host's addresses are resolved once, on its
// first request, and every client of that host is pinned to them for the rest of the run. A
// client serves one exchange at a time, so idle clients wait here for the next request and a
// second concurrent request to the same host gets a client of its own.
class UpstreamClientCache {
 public:
  class Lease {
   public:
    Lease(UpstreamClientCache* cache, std::string host, std::unique_ptr<UpstreamClient> client)
        : cache_(cache), host_(std::move(host)), client_(std::move(client)) {}
    Lease(Lease&&) noexcept = default;
    Lease& operator=(Lease&&) noexcept = delete;
    ~Lease();
    UpstreamClient& client() noexcept { return *client_; }

   private:
    UpstreamClientCache* cache_;
    std::string host_;
    std::unique_ptr<UpstreamClient> client_;
  };

  // None when the host has no acceptable address or no client can be built.
  [[nodiscard]] std::optional<Lease> acquire(const std::string& host,
                                             const UpstreamEnvironment& environment);
  // How many times a host was resolved (once per host in the normal case).
  [[nodiscard]] std::size_t resolutions() const;

 private:
  struct Entry {
    std::vector<SocketAddress> addresses;
    std::vector<std::unique_ptr<UpstreamClient>> idle;
  };
  void give_back(const std::string& host, std::unique_ptr<UpstreamClient> client);

  mutable std::mutex mutex_;
  std::map<std::string, Entry> hosts_;
  std::size_t resolutions_ = 0;
};

// One request as the program sent it inside the tunnel.
struct TunnelRequest {
  std::string_view method;
  std::string_view target;
  std::span<const HeadHeader> headers;
  const SecretBytes* body = nullptr;
};

enum class RelayEnd {
  NoResponse,  // refused, unreachable or failed before a response head was handed on
  Completed,   // head and body handed on
  BodyFailed   // the head was handed on, the body could not be read to its end
};

// Sends the request to the tunnel's host with the applicable bindings' values in it. The
// response head goes to `on_head` (unless a value applies and the answer is compressed: then
// nothing is handed on), its body to `on_body`; `ticker` false abandons the exchange.
[[nodiscard]] RelayEnd relay_proxy_request(const TunnelRequest& request, const std::string& host,
                                           std::span<const ProxyBinding* const> applicable,
                                           UpstreamClientCache& clients,
                                           const UpstreamEnvironment& environment,
                                           const HeadSink& on_head, const BodySink& on_body,
                                           const Ticker& ticker);

}  // namespace tamberlyn::relay::proxy
