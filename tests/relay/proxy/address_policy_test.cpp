#include "relay/proxy/address_policy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tamberlyn::relay::proxy {
namespace {

using std::chrono_literals::operator""ms;

SocketAddress addr(std::string_view ip, std::uint16_t port = 443) {
  auto parsed = SocketAddress::parse(ip, port);
  EXPECT_TRUE(parsed) << ip;
  return parsed.value_or(SocketAddress{});
}

// Every refused block at its first and last address, and the neighbours just outside it.
TEST(AddressPolicy, GlobalAddressTable) {
  const struct {
    const char* ip;
    bool global;
  } cases[] = {
      // 0.0.0.0/8
      {"0.0.0.0", false},
      {"0.255.255.255", false},
      {"1.0.0.0", true},
      // 10.0.0.0/8
      {"9.255.255.255", true},
      {"10.0.0.0", false},
      {"10.255.255.255", false},
      {"11.0.0.0", true},
      // 100.64.0.0/10
      {"100.63.255.255", true},
      {"100.64.0.0", false},
      {"100.64.0.1", false},
      {"100.127.255.255", false},
      {"100.128.0.0", true},
      // 127.0.0.0/8
      {"126.255.255.255", true},
      {"127.0.0.0", false},
      {"127.255.255.255", false},
      {"128.0.0.0", true},
      // 169.254.0.0/16
      {"169.253.255.255", true},
      {"169.254.0.0", false},
      {"169.254.255.255", false},
      {"169.255.0.0", true},
      // 172.16.0.0/12
      {"172.15.255.255", true},
      {"172.16.0.0", false},
      {"172.31.255.255", false},
      {"172.32.0.0", true},
      // 192.0.0.0/24 and 192.0.2.0/24
      {"191.255.255.255", true},
      {"192.0.0.0", false},
      {"192.0.0.255", false},
      {"192.0.1.0", true},
      {"192.0.1.255", true},
      {"192.0.2.0", false},
      {"192.0.2.255", false},
      {"192.0.3.0", true},
      // 192.88.99.0/24
      {"192.88.98.255", true},
      {"192.88.99.0", false},
      {"192.88.99.1", false},
      {"192.88.99.255", false},
      {"192.88.100.0", true},
      // 192.168.0.0/16
      {"192.167.255.255", true},
      {"192.168.0.0", false},
      {"192.168.255.255", false},
      {"192.169.0.0", true},
      // 198.18.0.0/15
      {"198.17.255.255", true},
      {"198.18.0.0", false},
      {"198.19.255.255", false},
      {"198.20.0.0", true},
      // 198.51.100.0/24
      {"198.51.99.255", true},
      {"198.51.100.0", false},
      {"198.51.100.255", false},
      {"198.51.101.0", true},
      // 203.0.113.0/24
      {"203.0.112.255", true},
      {"203.0.113.0", false},
      {"203.0.113.255", false},
      {"203.0.114.0", true},
      // 224.0.0.0 and above
      {"223.255.255.255", true},
      {"224.0.0.0", false},
      {"240.0.0.1", false},
      {"255.255.255.255", false},
      // ordinary public addresses
      {"8.8.8.8", true},
      {"11.0.0.1", true},
      // IPv6: only 2000::/3
      {"::", false},
      {"::1", false},
      {"::ffff:8.8.8.8", false},
      {"fc00::1", false},
      {"fd12:3456::1", false},
      {"fe80::1", false},
      {"ff02::1", false},
      {"1fff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", false},
      {"2000::", true},
      {"3fff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", true},
      {"4000::", false},
      // 2001::/23
      {"2000:ffff:ffff:ffff:ffff:ffff:ffff:ffff", true},
      {"2001::", false},
      {"2001:1ff:ffff:ffff:ffff:ffff:ffff:ffff", false},
      {"2001:200::", true},
      // 2001:db8::/32
      {"2001:db7:ffff:ffff:ffff:ffff:ffff:ffff", true},
      {"2001:db8::", false},
      {"2001:db8::1", false},
      {"2001:db8:ffff:ffff:ffff:ffff:ffff:ffff", false},
      {"2001:db9::", true},
      // 2002::/16
      {"2001:ffff:ffff:ffff:ffff:ffff:ffff:ffff", true},
      {"2002::", false},
      {"2002:ffff:ffff:ffff:ffff:ffff:ffff:ffff", false},
      {"2003::", true},
      // 3fff::/20
      {"3ffe:ffff:ffff:ffff:ffff:ffff:ffff:ffff", true},
      {"3fff::", false},
      {"3fff:fff:ffff:ffff:ffff:ffff:ffff:ffff", false},
      {"3fff:1000::", true},
      // a public IPv6 address
      {"2606:4700::1111", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_global_address(addr(c.ip)), c.global) << c.ip;
    EXPECT_EQ(global_address_policy().allows(addr(c.ip)), c.global) << c.ip;
  }
}

TEST(AddressPolicy, SocketAddressParsing) {
  EXPECT_FALSE(SocketAddress::parse("example.com", 443));
  EXPECT_FALSE(SocketAddress::parse("[::1]", 443));
  EXPECT_FALSE(SocketAddress::parse("1.2.3", 443));
  const SocketAddress v6 = addr("2606:4700::1111", 8443);
  EXPECT_EQ(v6.port(), 8443);
  EXPECT_EQ(v6.ip_text(), "2606:4700::1111");
  EXPECT_TRUE(v6.same_ip(addr("2606:4700::1111", 1)));
  EXPECT_FALSE(v6.same_ip(addr("2606:4700::1112")));
  EXPECT_FALSE(addr("1.2.3.4").same_ip(addr("::ffff:1.2.3.4")));
}

// A resolver that answers from a list, or blocks until released.
class ListResolver final : public HostResolver {
 public:
  explicit ListResolver(std::vector<std::string> ips, bool fail = false)
      : ips_(std::move(ips)), fail_(fail) {}
  std::expected<std::vector<SocketAddress>, ResolveError> resolve(
      const std::string& host, std::uint16_t port) const override {
    asked_port = port;
    asked_host = host;
    if (fail_) return std::unexpected(ResolveError::Failed);
    std::vector<SocketAddress> out;
    for (const auto& ip : ips_) out.push_back(*SocketAddress::parse(ip, port));
    return out;
  }
  mutable std::atomic<int> asked_port{0};
  mutable std::string asked_host;

 private:
  std::vector<std::string> ips_;
  bool fail_;
};

struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
};

class BlockingResolver final : public HostResolver {
 public:
  explicit BlockingResolver(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
  std::expected<std::vector<SocketAddress>, ResolveError> resolve(const std::string&,
                                                                  std::uint16_t) const override {
    std::unique_lock lock(gate_->mutex);
    gate_->cv.wait(lock, [&] { return gate_->open; });
    return std::vector<SocketAddress>{*SocketAddress::parse("8.8.8.8", 443)};
  }

 private:
  std::shared_ptr<Gate> gate_;
};

TEST(UpstreamResolution, KeepsGlobalAddressesInOrderUpToSixteen) {
  std::vector<std::string> ips = {"127.0.0.1", "10.1.2.3"};
  for (int i = 1; i <= 20; ++i) ips.push_back("8.8.8." + std::to_string(i));
  ips.push_back("2606:4700::1");
  const auto resolver = std::make_shared<ListResolver>(ips);
  const auto kept = resolve_upstream_addresses(resolver, global_address_policy(), "api.test");
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->size(), 16u);
  EXPECT_EQ(resolver->asked_port, 443);
  EXPECT_EQ(resolver->asked_host, "api.test");
  for (std::size_t i = 0; i < kept->size(); ++i) {
    EXPECT_EQ((*kept)[i].ip_text(), "8.8.8." + std::to_string(i + 1));
    EXPECT_EQ((*kept)[i].port(), 443);
  }
}

TEST(UpstreamResolution, Failures) {
  const auto local = std::make_shared<ListResolver>(std::vector<std::string>{"127.0.0.1", "::1"});
  EXPECT_EQ(resolve_upstream_addresses(local, global_address_policy(), "a.test").error(),
            ResolveError::NoGlobalAddress);
  const auto failing = std::make_shared<ListResolver>(std::vector<std::string>{}, true);
  EXPECT_EQ(resolve_upstream_addresses(failing, global_address_policy(), "a.test").error(),
            ResolveError::Failed);
}

TEST(UpstreamResolution, TimeLimitEndsAHungResolver) {
  auto gate = std::make_shared<Gate>();
  const auto resolver = std::make_shared<BlockingResolver>(gate);
  const auto start = std::chrono::steady_clock::now();
  const auto result = resolve_upstream_addresses(resolver, global_address_policy(), "a.test", 50ms);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result.error(), ResolveError::TimedOut);
  EXPECT_GE(took, 50ms);
  EXPECT_LT(took, 2'000ms);
  {
    const std::lock_guard lock(gate->mutex);
    gate->open = true;
  }
  gate->cv.notify_all();  // the abandoned thread finishes on its own
}

TEST(UpstreamResolution, SystemResolverFindsNumericAndLocalNames) {
  const auto found = with_deadline(system_host_resolver(), "127.0.0.1", 443);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->front().ip_text(), "127.0.0.1");
  EXPECT_EQ(found->front().port(), 443);
  EXPECT_EQ(resolve_upstream_addresses(system_host_resolver(), global_address_policy(), "localhost")
                .error(),
            ResolveError::NoGlobalAddress);
}

}  // namespace
}  // namespace tamberlyn::relay::proxy
