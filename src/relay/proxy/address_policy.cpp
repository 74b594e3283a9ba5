#include "relay/proxy/address_policy.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "common/threads.h"

namespace tamberlyn::relay::proxy {

namespace {

struct Ipv4Block {
  std::uint32_t base;
  int prefix;
};

constexpr std::uint32_t ipv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return (std::uint32_t{a} << 24) | (std::uint32_t{b} << 16) | (std::uint32_t{c} << 8) | d;
}

constexpr Ipv4Block kRefusedIpv4[] = {
    {ipv4(0, 0, 0, 0), 8},      {ipv4(10, 0, 0, 0), 8},     {ipv4(100, 64, 0, 0), 10},
    {ipv4(127, 0, 0, 0), 8},    {ipv4(169, 254, 0, 0), 16}, {ipv4(172, 16, 0, 0), 12},
    {ipv4(192, 0, 0, 0), 24},   {ipv4(192, 0, 2, 0), 24},   {ipv4(192, 88, 99, 0), 24},
    {ipv4(192, 168, 0, 0), 16}, {ipv4(198, 18, 0, 0), 15},  {ipv4(198, 51, 100, 0), 24},
    {ipv4(203, 0, 113, 0), 24}, {ipv4(224, 0, 0, 0), 3},
};

class GlobalAddressPolicy final : public AddressPolicy {
 public:
  bool allows(const SocketAddress& address) const override { return is_global_address(address); }
};

class SystemHostResolver final : public HostResolver {
 public:
  std::expected<std::vector<SocketAddress>, ResolveError> resolve(
      const std::string& host, std::uint16_t port) const override {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
      return std::unexpected(ResolveError::Failed);
    }
    std::vector<SocketAddress> addresses;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
      if (auto address = SocketAddress::from_sockaddr(entry->ai_addr, entry->ai_addrlen)) {
        addresses.push_back(*address);
      }
    }
    freeaddrinfo(found);
    if (addresses.empty()) return std::unexpected(ResolveError::Failed);
    return addresses;
  }
};

// What a resolution thread hands back; shared so that a thread outliving its caller still
// writes into live memory.
struct PendingResolution {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  std::expected<std::vector<SocketAddress>, ResolveError> result =
      std::unexpected(ResolveError::Failed);
};

}  // namespace

std::optional<SocketAddress> SocketAddress::parse(std::string_view ip, std::uint16_t port) {
  const std::string text(ip);
  SocketAddress out;
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(port);
    sin.sin_addr = v4;
    std::memcpy(&out.storage, &sin, sizeof sin);
    out.length = sizeof sin;
    return out;
  }
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    sockaddr_in6 sin6{};
    sin6.sin6_family = AF_INET6;
    sin6.sin6_port = htons(port);
    sin6.sin6_addr = v6;
    std::memcpy(&out.storage, &sin6, sizeof sin6);
    out.length = sizeof sin6;
    return out;
  }
  return std::nullopt;
}

std::optional<SocketAddress> SocketAddress::from_sockaddr(const sockaddr* address,
                                                          socklen_t length) {
  if (address == nullptr) return std::nullopt;
  const socklen_t expected = address->sa_family == AF_INET    ? sizeof(sockaddr_in)
                             : address->sa_family == AF_INET6 ? sizeof(sockaddr_in6)
                                                              : 0;
  if (expected == 0 || length < expected) return std::nullopt;
  SocketAddress out;
  std::memcpy(&out.storage, address, expected);
  out.length = expected;
  return out;
}

std::uint16_t SocketAddress::port() const noexcept {
  if (family() == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(storage).sin_port);
  if (family() == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(storage).sin6_port);
  return 0;
}

std::string SocketAddress::ip_text() const {
  char buffer[INET6_ADDRSTRLEN] = {};
  if (family() == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(storage).sin_addr, buffer,
              sizeof buffer);
  } else if (family() == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(storage).sin6_addr, buffer,
              sizeof buffer);
  }
  return buffer;
}

bool SocketAddress::same_ip(const SocketAddress& other) const noexcept {
  if (family() != other.family()) return false;
  if (family() == AF_INET) {
    return reinterpret_cast<const sockaddr_in&>(storage).sin_addr.s_addr ==
           reinterpret_cast<const sockaddr_in&>(other.storage).sin_addr.s_addr;
  }
  if (family() == AF_INET6) {
    return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(storage).sin6_addr,
                       &reinterpret_cast<const sockaddr_in6&>(other.storage).sin6_addr,
                       sizeof(in6_addr)) == 0;
  }
  return false;
}

bool is_global_ipv4(std::uint32_t address) noexcept {
  for (const Ipv4Block& block : kRefusedIpv4) {
    const std::uint32_t mask = ~std::uint32_t{0} << (32 - block.prefix);
    if ((address & mask) == block.base) return false;
  }
  return true;
}

bool is_global_ipv6(std::span<const std::uint8_t, 16> a) noexcept {
  if ((a[0] & 0xE0) != 0x20) return false;  // outside 2000::/3
  const std::uint16_t first = static_cast<std::uint16_t>((a[0] << 8) | a[1]);
  const std::uint16_t second = static_cast<std::uint16_t>((a[2] << 8) | a[3]);
  if (first == 0x2001 && second <= 0x01FF) return false;  // 2001::/23
  if (first == 0x2001 && second == 0x0DB8) return false;  // 2001:db8::/32
  if (first == 0x2002) return false;                      // 2002::/16
  if (first == 0x3FFF && second <= 0x0FFF) return false;  // 3fff::/20
  return true;
}

bool is_global_address(const SocketAddress& address) noexcept {
  if (address.family() == AF_INET) {
    return is_global_ipv4(
        ntohl(reinterpret_cast<const sockaddr_in&>(address.storage).sin_addr.s_addr));
  }
  if (address.family() == AF_INET6) {
    const auto& sin6 = reinterpret_cast<const sockaddr_in6&>(address.storage);
    return is_global_ipv6(std::span<const std::uint8_t, 16>(sin6.sin6_addr.s6_addr, 16));
  }
  return false;
}

AddressPolicy::~AddressPolicy() = default;
HostResolver::~HostResolver() = default;

const AddressPolicy& global_address_policy() {
  static const GlobalAddressPolicy policy;
  return policy;
}

std::shared_ptr<const HostResolver> system_host_resolver() {
  static const auto resolver = std::make_shared<const SystemHostResolver>();
  return resolver;
}

std::string_view resolve_error_text(ResolveError error) noexcept {
  switch (error) {
    case ResolveError::Failed:
      return "the host name could not be resolved";
    case ResolveError::TimedOut:
      return "the host name was not resolved in time";
    case ResolveError::NoGlobalAddress:
      return "the host has no globally routable address";
  }
  return "the host name could not be resolved";
}

std::expected<std::vector<SocketAddress>, ResolveError> with_deadline(
    std::shared_ptr<const HostResolver> resolver, const std::string& host, std::uint16_t port,
    std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto pending = std::make_shared<PendingResolution>();
  try {
    spawn_named_thread("tamberlyn-resolve", [pending, resolver = std::move(resolver), host, port] {
      auto result = resolver->resolve(host, port);
      const std::lock_guard lock(pending->mutex);
      pending->result = std::move(result);
      pending->done = true;
      pending->done_cv.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return std::unexpected(ResolveError::Failed);
  }
  std::unique_lock lock(pending->mutex);
  if (!pending->done_cv.wait_until(lock, deadline, [&] { return pending->done; })) {
    return std::unexpected(ResolveError::TimedOut);
  }
  return std::move(pending->result);
}

std::expected<std::vector<SocketAddress>, ResolveError> resolve_upstream_addresses(
    std::shared_ptr<const HostResolver> resolver, const AddressPolicy& policy,
    const std::string& host, std::chrono::milliseconds limit) {
  auto found = with_deadline(std::move(resolver), host, kUpstreamPort, limit);
  if (!found) return std::unexpected(found.error());
  std::vector<SocketAddress> kept;
  for (const SocketAddress& address : *found) {
    if (kept.size() == kMaxUpstreamAddresses) break;
    if (policy.allows(address)) kept.push_back(address);
  }
  if (kept.empty()) return std::unexpected(ResolveError::NoGlobalAddress);
  return kept;
}

}  // namespace tamberlyn::relay::proxy
