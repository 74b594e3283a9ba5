// Discovery: which peer addresses count as the local network, which advertised instances match
// a typed slot, and a real offer found over multicast DNS (on the veth of the test's own network
// namespace, see private_network) and connected to over TCP.
#include "pair/discovery.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pair/pair_sockets.h"

namespace tamberlyn::pair {
namespace {

using test::new_flag;

std::uint32_t ip(const char* text) {
  in_addr a{};
  EXPECT_EQ(::inet_pton(AF_INET, text, &a), 1) << text;
  return ntohl(a.s_addr);
}

LanInterface lan(const char* address, const char* netmask) {
  return LanInterface{ip(address), ip(netmask)};
}

struct AddressCase {
  const char* name;
  const char* peer;
  std::vector<LanInterface> interfaces;
  bool accepted;
};

TEST(PairAddressTest, PrivateAddressOnALocalSubnetOnly) {
  const std::vector<AddressCase> cases = {
      {"TenWithoutLocalTen", "10.1.2.3", {lan("192.168.1.5", "255.255.255.0")}, false},
      {"TenOnLocalSixteen", "10.1.2.3", {lan("10.1.0.5", "255.255.0.0")}, true},
      {"TenOtherSubnet", "10.2.2.3", {lan("10.1.0.5", "255.255.0.0")}, false},
      {"OneSevenTwoThirtyOne", "172.31.255.1", {lan("172.31.0.1", "255.255.0.0")}, true},
      {"OneSevenTwoThirtyTwo", "172.32.0.1", {lan("172.32.0.2", "255.255.0.0")}, false},
      {"LinkLocal", "169.254.10.20", {lan("169.254.1.1", "255.255.0.0")}, true},
      {"LinkLocalNarrowMask", "169.254.10.20", {lan("169.254.1.1", "255.255.255.0")}, false},
      {"Loopback", "127.0.0.1", {lan("127.0.0.1", "255.0.0.0")}, false},
      {"PublicOnItsOwnSubnet", "8.8.8.8", {lan("8.8.8.1", "255.255.255.0")}, false},
      {"ZeroNetmaskIgnored", "192.168.7.7", {lan("192.168.7.1", "0.0.0.0")}, false},
      {"LoopbackInterfaceIgnored", "10.0.0.9", {lan("127.0.0.1", "0.0.0.0")}, false},
      {"NoInterfaces", "192.168.1.9", {}, false},
      {"SecondInterfaceMatches",
       "192.168.1.9",
       {lan("10.0.0.2", "255.0.0.0"), lan("192.168.1.2", "255.255.255.0")},
       true},
  };
  for (const AddressCase& c : cases) {
    EXPECT_EQ(is_private_lan_address(ip(c.peer), c.interfaces), c.accepted) << c.name;
  }
}

TEST(PairAddressTest, HostInterfacesLeaveOutLoopback) {
  for (const LanInterface& l : list_lan_interfaces()) {
    EXPECT_NE(l.address >> 24, 127u);
    EXPECT_NE(l.netmask, 0u);
  }
  in_addr loopback{};
  loopback.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_FALSE(is_private_lan_address(loopback));
}

TEST(PairServiceTest, SlotAndVersionMustMatchExactly) {
  ResolvedPairService service;
  service.txt = {{"slot", "7"}, {"version", "1"}};
  EXPECT_TRUE(service_matches_slot(service, 7));
  EXPECT_FALSE(service_matches_slot(service, 17));
  service.txt["slot"] = "07";
  EXPECT_FALSE(service_matches_slot(service, 7));
  service.txt = {{"slot", "42"}, {"version", "2"}};
  EXPECT_FALSE(service_matches_slot(service, 42));
  service.txt = {{"slot", "42"}};
  EXPECT_FALSE(service_matches_slot(service, 42));
}

// The machine's own interfaces may refuse multicast in a sandbox; the test then says so.
bool multicast_available() { return !list_lan_interfaces().empty(); }

TEST(PairDiscoveryTest, BrowseFindsTheOfferOfItsSlotAndConnects) {
  if (!multicast_available()) GTEST_SKIP() << "no IPv4 interface besides loopback";
  auto flag = new_flag();
  auto listener = start_offer_listener(flag);
  ASSERT_TRUE(listener) << listener.error();
  EXPECT_GE(listener->slot, 1u);
  EXPECT_LE(listener->slot, 9999u);

  // This machine's own addresses are not private here, so the test accepts any IPv4 peer; the
  // address rule itself is tested above.
  const PeerAddressRule any = [](const in_addr&) { return true; };
  std::thread accepter([&] {
    for (int i = 0; i < 200; ++i) {
      const int fd = ::accept4(listener->socket.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        ::close(fd);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  auto channel = browse_pairing_offers(listener->slot, new_flag(), any);
  accepter.join();
  ASSERT_TRUE(channel) << channel.error();
  EXPECT_FALSE((*channel)->authenticated);
  shutdown_offer_listener(*listener);
  EXPECT_FALSE(listener->socket);
}

// An offer announced while the browsing responder was already listening but had not asked yet
// sits in its cache; the question it then asks names that answer as known, so no offer answers
// it again. The browse must still find the offer.
TEST(PairDiscoveryTest, AnOfferAnnouncedBeforeTheBrowseAskedIsFound) {
  if (!multicast_available()) GTEST_SKIP() << "no IPv4 interface besides loopback";
  auto browser = start_pair_responder();
  ASSERT_TRUE(browser) << browser.error();
  auto flag = new_flag();
  auto listener = start_offer_listener(flag);
  ASSERT_TRUE(listener) << listener.error();
  // The announcement goes out at once; the browser's socket takes it in meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  ASSERT_TRUE((*browser)->browse());
  std::optional<ResolvedPairService> found;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!found && std::chrono::steady_clock::now() < deadline) {
    auto next = (*browser)->next_resolved(std::chrono::milliseconds(200));
    if (next && service_matches_slot(*next, listener->slot)) found = std::move(next);
  }
  ASSERT_TRUE(found) << "the offer of slot " << listener->slot << " was not found";
  EXPECT_EQ(found->port, listener->port);
  EXPECT_FALSE(found->addresses.empty());
  shutdown_offer_listener(*listener);
}

// The usual cause is a mistyped number, so the text asks to check the code before the network.
TEST(PairDiscoveryTest, BrowseGivesUpWhenNoOfferMatches) {
  if (!multicast_available()) GTEST_SKIP() << "no IPv4 interface besides loopback";
  ManualMonotonicClock clock(MonoTime{} + std::chrono::hours(1));
  auto flag = new_flag();
  std::thread ticker([&] {
    for (int i = 0; i < 40 && !flag->load(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      clock.advance(std::chrono::seconds(1));
    }
  });
  const PeerAddressRule none = [](const in_addr&) { return false; };
  auto channel = browse_pairing_offers(1234, flag, none, &clock);
  flag->store(true);
  ticker.join();
  ASSERT_FALSE(channel);
  EXPECT_EQ(channel.error(), kOfferNotFoundText);
  EXPECT_TRUE(kOfferNotFoundText.find("코드") < kOfferNotFoundText.find("Wi-Fi"));
}

TEST(PairDiscoveryTest, CancelEndsTheBrowse) {
  if (!multicast_available()) GTEST_SKIP() << "no IPv4 interface besides loopback";
  auto flag = new_flag();
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    flag->store(true);
  });
  const auto started = std::chrono::steady_clock::now();
  auto channel = browse_pairing_offers(4321, flag, [](const in_addr&) { return true; });
  canceller.join();
  ASSERT_FALSE(channel);
  EXPECT_EQ(channel.error(), kCancelledText);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}

TEST(PairDiscoveryTest, NetworkTextIsTheFixedHelp) {
  EXPECT_EQ(kPairNetworkText.size(), 236u);
}

}  // namespace
}  // namespace tamberlyn::pair
