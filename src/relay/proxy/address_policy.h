// Which addresses outgoing HTTPS of sends and proxied runs may reach, and the name resolution
// that feeds it. Only globally routable addresses on port 443 are ever contacted, so an AI
// request cannot aim a secret at the machine itself or its local network, whatever the DNS
// answers.
//
// The resolver and the policy are objects handed in by the caller: the product uses the
// system resolver and the global policy; only tests build others. Thread-safe.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tamberlyn::relay::proxy {

// One IPv4 or IPv6 socket address (address and port).
struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;

  // A numeric IPv4 or IPv6 address (no brackets, no names) with a port; none otherwise.
  static std::optional<SocketAddress> parse(std::string_view ip, std::uint16_t port);
  static std::optional<SocketAddress> from_sockaddr(const sockaddr* address, socklen_t length);

  int family() const noexcept { return storage.ss_family; }
  std::uint16_t port() const noexcept;
  // The address without the port, as inet_ntop writes it.
  std::string ip_text() const;
  // Same family and same address; the port is not compared.
  bool same_ip(const SocketAddress& other) const noexcept;
};

// True when the address may be contacted: IPv4 outside the private, shared, loopback,
// link-local, documentation, benchmarking, relay and multicast-and-above blocks; IPv6 only
// inside 2000::/3 and there outside 2001::/23, 2001:db8::/32, 2002::/16 and 3fff::/20.
[[nodiscard]] bool is_global_ipv4(std::uint32_t address_host_order) noexcept;
[[nodiscard]] bool is_global_ipv6(std::span<const std::uint8_t, 16> address) noexcept;
[[nodiscard]] bool is_global_address(const SocketAddress& address) noexcept;

class AddressPolicy {
 public:
  virtual ~AddressPolicy();
  virtual bool allows(const SocketAddress& address) const = 0;
};

// is_global_address; the only policy the product uses.
const AddressPolicy& global_address_policy();

enum class ResolveError {
  Failed,          // the resolver found nothing or failed
  TimedOut,        // the resolution did not finish in time
  NoGlobalAddress  // every address found was refused by the policy
};

std::string_view resolve_error_text(ResolveError error) noexcept;

// A blocking name resolution of a host and port to socket addresses, in the resolver's order.
class HostResolver {
 public:
  virtual ~HostResolver();
  virtual std::expected<std::vector<SocketAddress>, ResolveError> resolve(
      const std::string& host, std::uint16_t port) const = 0;
};

// getaddrinfo, stream sockets, IPv4 and IPv6.
std::shared_ptr<const HostResolver> system_host_resolver();

inline constexpr std::chrono::milliseconds kResolveTimeLimit{5'000};
inline constexpr std::size_t kMaxUpstreamAddresses = 16;
inline constexpr std::uint16_t kUpstreamPort = 443;

// One resolution of host and port with a time limit counted on the steady clock from this
// call. The resolution runs on a thread of its own that holds the resolver, so a resolver that
// never returns costs that thread but never the caller.
[[nodiscard]] std::expected<std::vector<SocketAddress>, ResolveError> with_deadline(
    std::shared_ptr<const HostResolver> resolver, const std::string& host, std::uint16_t port,
    std::chrono::milliseconds limit = kResolveTimeLimit);

// Resolves host and port 443 within the time limit and keeps, in the resolver's order, the
// addresses the policy allows, at most 16. Never empty on success.
[[nodiscard]] std::expected<std::vector<SocketAddress>, ResolveError> resolve_upstream_addresses(
    std::shared_ptr<const HostResolver> resolver, const AddressPolicy& policy,
    const std::string& host, std::chrono::milliseconds limit = kResolveTimeLimit);

}  // namespace tamberlyn::relay::proxy
