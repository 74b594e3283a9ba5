// Finding the offering device on the local network: the offer listens on an ephemeral TCP port
// and advertises it over multicast DNS as an instance of "_tmbl-pair._tcp.local." with the
// offer's slot in its TXT record; the receiving device browses for that type and connects to
// the instance with its slot. Both accept a peer only at a private IPv4 address on the subnet
// of one of their own interfaces.
//
// The responder is libmdnsd on a UDP socket of our own, IPv4 only, driven by a worker thread
// of its own ("tamberlyn-pair-mdns"); the daemon is touched only on that thread.
//
// Every socket and responder failure reaches the user as the one Wi-Fi help text.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/fs.h"
#include "common/time.h"
#include "pair/channel.h"
#include "pair/texts.h"

namespace tamberlyn::pair {

inline constexpr std::string_view kPairServiceType = "_tmbl-pair._tcp.local.";
inline constexpr std::string_view kPairInstancePrefix = "tmbl-";
inline constexpr std::string_view kPairServiceVersion = "1";
inline constexpr std::chrono::seconds kPairCodeLifetime{180};
inline constexpr std::chrono::milliseconds kPairSocketTimeout{500};

// One IPv4 address of this host with its netmask, both in host byte order.
struct LanInterface {
  std::uint32_t address = 0;
  std::uint32_t netmask = 0;
};

// The IPv4 addresses of the host's interfaces that can reach a peer: not in 127.0.0.0/8, with
// a non-zero netmask. Empty when the system cannot list them.
[[nodiscard]] std::vector<LanInterface> list_lan_interfaces();

// True when `address` (host byte order) is in 10/8, 172.16/12, 192.168/16 or 169.254/16 and in
// the subnet of one of `interfaces`.
[[nodiscard]] bool is_private_lan_address(std::uint32_t address,
                                          std::span<const LanInterface> interfaces);
// The same against the host's interfaces as they are now.
[[nodiscard]] bool is_private_lan_address(const in_addr& address);

// Which peer addresses a side accepts; is_private_lan_address unless a test says otherwise.
using PeerAddressRule = std::function<bool(const in_addr&)>;
[[nodiscard]] PeerAddressRule private_lan_rule();

// TCP_NODELAY, blocking mode, 500 ms send and receive time-outs; the unauthenticated channel.
// The Wi-Fi text when the socket refuses (the socket is closed).
[[nodiscard]] PairResult<std::unique_ptr<PairChannel>> setup_pair_connection(
    fs::UniqueFd socket, CancelFlag cancel_flag, MonoTime code_deadline,
    const MonotonicClock* clock = &system_monotonic_clock());

// One instance as advertised.
struct PairServiceSpec {
  std::string instance;  // "tmbl-" and 32 hexadecimal digits
  std::uint16_t port = 0;
  std::uint32_t slot = 0;
};

// One instance as the browse resolved it: SRV, TXT and at least one IPv4 address.
struct ResolvedPairService {
  std::string instance;  // the full name, "<instance>._tmbl-pair._tcp.local."
  std::uint16_t port = 0;
  std::map<std::string, std::string> txt;
  std::vector<in_addr> addresses;
};

class PairResponder {
 public:
  // Starts the responder (UDP 5353 on every IPv4 interface) and its thread; the Wi-Fi text when
  // no socket or thread can be had.
  [[nodiscard]] static PairResult<std::unique_ptr<PairResponder>> start();

  PairResponder(const PairResponder&) = delete;
  PairResponder& operator=(const PairResponder&) = delete;
  // Stops the thread and waits for it.
  ~PairResponder();

  // Publishes the instance: PTR, SRV (host "<instance>.local."), TXT ("slot", "version") and an
  // A record for every address of the host's interfaces.
  [[nodiscard]] PairResult<void> register_service(const PairServiceSpec& spec);
  // Starts asking for instances of the pairing type; each resolved instance is queued.
  [[nodiscard]] PairResult<void> browse();
  // The next resolved instance, waiting at most `wait`; none when nothing came.
  [[nodiscard]] std::optional<ResolvedPairService> next_resolved(std::chrono::milliseconds wait);
  // Tells the thread to say goodbye and end, without waiting for it.
  void stop() noexcept;

  struct Worker;

 private:
  explicit PairResponder(std::shared_ptr<Worker> worker) : worker_(std::move(worker)) {}
  std::shared_ptr<Worker> worker_;
};

[[nodiscard]] inline PairResult<std::unique_ptr<PairResponder>> start_pair_responder() {
  return PairResponder::start();
}
inline void stop_pair_responder(PairResponder& responder) noexcept { responder.stop(); }

struct OfferListener {
  fs::UniqueFd socket;  // TCP, 0.0.0.0, ephemeral port, non-blocking
  std::unique_ptr<PairResponder> responder;
  MonoTime code_deadline{};
  std::uint32_t slot = 0;
  std::uint16_t port = 0;
  CancelFlag cancel_flag;
};

// Listener, responder, slot and service, in that order, with the code deadline 180 s after the
// registration. The Wi-Fi text, or "코드를 만들지 못했습니다" when the slot cannot be drawn.
[[nodiscard]] PairResult<OfferListener> start_offer_listener(
    CancelFlag cancel_flag, const MonotonicClock* clock = &system_monotonic_clock());
// Closes the socket, stops the responder and lets go of the flag. Idempotent.
void shutdown_offer_listener(OfferListener& listener) noexcept;

// The browse of the receiving side: within 15 s, the first instance whose TXT "version" is "1"
// and "slot" the slot's decimal text, at an address `rule` accepts, that takes a connection
// within 2 s; the unauthenticated channel with a code deadline 180 s after connecting. The
// Wi-Fi text when nothing connected in time, "불러오기를 취소했습니다" when the flag is set.
[[nodiscard]] PairResult<std::unique_ptr<PairChannel>> browse_pairing_offers(
    std::uint32_t slot, CancelFlag cancel_flag, const PeerAddressRule& rule,
    const MonotonicClock* clock = &system_monotonic_clock());

// Whether a resolved instance is the offer of `slot`.
[[nodiscard]] bool service_matches_slot(const ResolvedPairService& service, std::uint32_t slot);

}  // namespace tamberlyn::pair
