// What reaching a loopback upstream through the run proxy takes, for the proxy's tests and its
// benchmark: a resolver that answers every name (but those ending in ".invalid") with one
// loopback port, and an address policy that lets loopback in.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "relay/proxy/address_policy.h"

namespace tamberlyn::relay::proxy::proxy_test {

class PinnedResolver final : public HostResolver {
 public:
  explicit PinnedResolver(std::uint16_t port) : port_(port) {}
  std::expected<std::vector<SocketAddress>, ResolveError> resolve(const std::string& host,
                                                                  std::uint16_t) const override {
    if (host.ends_with(".invalid")) return std::unexpected(ResolveError::Failed);
    return std::vector<SocketAddress>{*SocketAddress::parse("127.0.0.1", port_)};
  }

 private:
  std::uint16_t port_;
};

class LoopbackAllowed final : public AddressPolicy {
 public:
  bool allows(const SocketAddress&) const override { return true; }
};

}  // namespace tamberlyn::relay::proxy::proxy_test
