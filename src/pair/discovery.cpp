#include "pair/discovery.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdbool.h>
#include <stdio.h>
#include <sys/time.h>
#include <syslog.h>

// libmdnsd's headers are C that names parameters and members "class" and declares no C linkage.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wkeyword-macro"
#endif
extern "C" {
#define class mdns_class
#include <libmdnsd/mdnsd.h>
#include <libmdnsd/sdtxt.h>
#include <libmdnsd/xht.h>
#undef class
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "common/crypto.h"
#include "common/threads.h"
#include "common/uuid.h"
#include "pair/code.h"

namespace tamberlyn::pair {

namespace {

constexpr std::uint16_t kMdnsPort = 5353;
constexpr const char* kMdnsGroup = "224.0.0.251";
constexpr unsigned long kMdnsTtl = 120;
constexpr std::chrono::seconds kBrowseLimit{15};
constexpr std::chrono::milliseconds kBrowseEventWait{500};
constexpr std::chrono::seconds kConnectLimit{2};
constexpr int kListenBacklog = 128;

bool in_block(std::uint32_t address, std::uint32_t network, int prefix) {
  const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
  return (address & mask) == (network & mask);
}

// Every IPv4 interface address that is up and not loopback, netmask included.
std::vector<LanInterface> host_ipv4_interfaces() {
  std::vector<LanInterface> out;
  struct ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (struct ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
    if ((it->ifa_flags & IFF_UP) == 0) continue;
    LanInterface lan;
    lan.address = ntohl(reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr.s_addr);
    if (it->ifa_netmask != nullptr) {
      lan.netmask = ntohl(reinterpret_cast<const sockaddr_in*>(it->ifa_netmask)->sin_addr.s_addr);
    }
    if (in_block(lan.address, 0x7F000000, 8)) continue;
    out.push_back(lan);
  }
  ::freeifaddrs(list);
  return out;
}

void close_quietly(int fd) {
  if (fd >= 0) ::close(fd);
}

enum class Blocking { Yes, No };

bool set_blocking(int fd, Blocking mode) {
  const bool blocking = mode == Blocking::Yes;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return ::fcntl(fd, F_SETFL, wanted) == 0;
}

}  // namespace

std::vector<LanInterface> list_lan_interfaces() {
  std::vector<LanInterface> out;
  for (const LanInterface& lan : host_ipv4_interfaces()) {
    if (lan.netmask != 0) out.push_back(lan);
  }
  return out;
}

bool is_private_lan_address(std::uint32_t address, std::span<const LanInterface> interfaces) {
  const bool private_block = in_block(address, 0x0A000000, 8) ||
                             in_block(address, 0xAC100000, 12) ||
                             in_block(address, 0xC0A80000, 16) || in_block(address, 0xA9FE0000, 16);
  if (!private_block) return false;
  return std::any_of(interfaces.begin(), interfaces.end(), [&](const LanInterface& lan) {
    return lan.netmask != 0 && !in_block(lan.address, 0x7F000000, 8) &&
           (address & lan.netmask) == (lan.address & lan.netmask);
  });
}

bool is_private_lan_address(const in_addr& address) {
  const auto interfaces = list_lan_interfaces();
  return is_private_lan_address(ntohl(address.s_addr), interfaces);
}

PeerAddressRule private_lan_rule() {
  return [](const in_addr& address) { return is_private_lan_address(address); };
}

PairResult<std::unique_ptr<PairChannel>> setup_pair_connection(fs::UniqueFd socket,
                                                               CancelFlag cancel_flag,
                                                               MonoTime code_deadline,
                                                               const MonotonicClock* clock) {
  const int fd = socket.get();
  const int on = 1;
  timeval timeout{};
  timeout.tv_usec = std::chrono::microseconds(kPairSocketTimeout).count();
  if (fd < 0 || ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0 ||
      !set_blocking(fd, Blocking::Yes) ||
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0 ||
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0) {
    return std::unexpected(pair_network_error());
  }
  auto channel = std::make_unique<PairChannel>();
  **channel->socket.lock() = std::move(socket);
  channel->code_deadline = code_deadline;
  channel->cancel_flag = std::move(cancel_flag);
  channel->clock = clock;
  return channel;
}

bool service_matches_slot(const ResolvedPairService& service, std::uint32_t slot) {
  auto version = service.txt.find("version");
  auto advertised = service.txt.find("slot");
  return version != service.txt.end() && version->second == kPairServiceVersion &&
         advertised != service.txt.end() && advertised->second == std::to_string(slot);
}

// The responder's thread and everything it shares with the caller. The daemon itself is
// touched only on the thread; callers hand it work through `tasks` and wake it by the pipe.
struct PairResponder::Worker {
  int udp = -1;
  int wake_read = -1;
  int wake_write = -1;
  std::vector<LanInterface> interfaces;
  std::thread thread;

  std::mutex mutex;
  std::condition_variable resolved_ready;
  std::deque<std::function<void(mdns_daemon_t*)>> tasks;
  std::deque<ResolvedPairService> resolved;
  bool stopping = false;

  // Thread-only state of the browse.
  struct Instance {
    std::optional<std::uint16_t> port;
    std::string host;
    std::optional<std::map<std::string, std::string>> txt;
  };
  std::map<std::string, Instance> instances;
  std::map<std::string, std::vector<in_addr>> host_addresses;
  std::vector<std::pair<std::string, int>> queries_due;  // asked after mdnsd_in returns
  std::set<std::pair<std::string, int>> queries_made;
  // What the thread publishes; libmdnsd keeps pointers into these strings.
  std::deque<std::string> names;

  ~Worker() {
    close_quietly(udp);
    close_quietly(wake_read);
    close_quietly(wake_write);
  }

  void wake() const {
    const char byte = 1;
    (void)!::write(wake_write, &byte, 1);
  }

  void post(std::function<void(mdns_daemon_t*)> task) {
    {
      std::lock_guard lock(mutex);
      tasks.push_back(std::move(task));
    }
    wake();
  }

  void send_packet(struct message& m, in_addr ip, unsigned short port) {
    const int length = message_packet_len(&m);
    unsigned char* packet = message_packet(&m);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = port;
    in_addr group{};
    ::inet_pton(AF_INET, kMdnsGroup, &group);
    to.sin_addr = group;
    // Only a legacy querier (not on port 5353) gets a unicast answer. Every other answer goes to
    // the group: several responders on this host share port 5353, and the system hands a
    // unicast datagram to just one of them.
    if (port != htons(kMdnsPort)) {
      to.sin_addr = ip;
      (void)::sendto(udp, packet, static_cast<size_t>(length), 0,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to);
      return;
    }
    // A multicast packet goes out once per interface.
    for (const LanInterface& lan : interfaces) {
      in_addr out{};
      out.s_addr = htonl(lan.address);
      (void)::setsockopt(udp, IPPROTO_IP, IP_MULTICAST_IF, &out, sizeof out);
      (void)::sendto(udp, packet, static_cast<size_t>(length), 0,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
  }

  void flush_out(mdns_daemon_t* d) {
    auto m = std::make_unique<struct message>();
    in_addr ip{};
    unsigned short port = 0;
    while (true) {
      std::memset(m.get(), 0, sizeof(struct message));
      if (mdnsd_out(d, m.get(), &ip, &port) <= 0) break;
      send_packet(*m, ip, port);
    }
  }

  void publish_if_resolved(const std::string& name) {
    auto it = instances.find(name);
    if (it == instances.end() || !it->second.port || !it->second.txt) return;
    auto addresses = host_addresses.find(it->second.host);
    if (addresses == host_addresses.end() || addresses->second.empty()) return;
    ResolvedPairService service;
    service.instance = name;
    service.port = *it->second.port;
    service.txt = *it->second.txt;
    service.addresses = addresses->second;
    {
      std::lock_guard lock(mutex);
      resolved.push_back(std::move(service));
    }
    resolved_ready.notify_all();
  }

  void on_answer(const mdns_answer_t& a) {
    if (a.ttl == 0 || a.name == nullptr) return;
    const std::string name(a.name);
    switch (a.type) {
      case QTYPE_PTR:
        if (a.rdname != nullptr && instances.emplace(a.rdname, Instance{}).second) {
          queries_due.emplace_back(a.rdname, QTYPE_SRV);
          queries_due.emplace_back(a.rdname, QTYPE_TXT);
        }
        break;
      case QTYPE_SRV: {
        auto it = instances.find(name);
        if (it == instances.end() || a.rdname == nullptr) return;
        if (it->second.port == a.srv.port && it->second.host == a.rdname) return;
        it->second.port = a.srv.port;
        it->second.host = a.rdname;
        queries_due.emplace_back(a.rdname, QTYPE_A);
        publish_if_resolved(name);
        break;
      }
      case QTYPE_TXT: {
        auto it = instances.find(name);
        if (it == instances.end()) return;
        std::map<std::string, std::string> txt;
        if (a.rdlen > 0 && a.rdata != nullptr) {
          xht_t* h = txt2sd(a.rdata, a.rdlen);
          if (h != nullptr) {
            xht_walk(
                h,
                [](xht_t*, const char* key, void* val, void* arg) {
                  if (key != nullptr && val != nullptr) {
                    (*static_cast<std::map<std::string, std::string>*>(arg))[key] =
                        static_cast<const char*>(val);
                  }
                },
                &txt);
            xht_free(h);
          }
        }
        if (it->second.txt == txt) return;
        it->second.txt = std::move(txt);
        publish_if_resolved(name);
        break;
      }
      case QTYPE_A: {
        auto& list = host_addresses[name];
        const bool known = std::any_of(list.begin(), list.end(), [&](const in_addr& ip) {
          return ip.s_addr == a.ip.s_addr;
        });
        if (known) return;
        list.push_back(a.ip);
        for (const auto& [instance_name, instance] : instances) {
          if (instance.host == name) publish_if_resolved(instance_name);
        }
        break;
      }
      default:
        break;
    }
  }

  static int answer_callback(mdns_answer_t* a, void* arg) {
    if (a != nullptr) static_cast<Worker*>(arg)->on_answer(*a);
    return 0;
  }

  // Asks what is due. libmdnsd hands a new question none of the answers its cache already
  // holds (an announcement taken in before the question, or records that came with an earlier
  // answer), and the question then names them as known, so no responder answers them again:
  // they are read from the cache here.
  void ask_due_queries(mdns_daemon_t* d) {
    while (!queries_due.empty()) {
      auto due = std::move(queries_due);
      queries_due.clear();
      for (auto& [name, type] : due) {
        if (!queries_made.emplace(name, type).second) continue;
        names.push_back(name);
        const char* asked = names.back().c_str();
        mdnsd_query(d, asked, type, &Worker::answer_callback, this);
        for (mdns_answer_t* a = mdnsd_list(d, asked, type, nullptr); a != nullptr;
             a = mdnsd_list(d, asked, type, a)) {
          on_answer(*a);
        }
      }
    }
  }

  void receive(mdns_daemon_t* d) {
    auto packet = std::make_unique<unsigned char[]>(MAX_PACKET_LEN);
    auto m = std::make_unique<struct message>();
    while (true) {
      std::memset(packet.get(), 0, MAX_PACKET_LEN);
      sockaddr_in from{};
      socklen_t from_len = sizeof from;
      const ssize_t n = ::recvfrom(udp, packet.get(), MAX_PACKET_LEN, MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &from_len);
      if (n <= 0) break;
      std::memset(m.get(), 0, sizeof(struct message));
      if (message_parse(m.get(), packet.get()) != 0) continue;
      mdnsd_in(d, m.get(), from.sin_addr, ntohs(from.sin_port));
      ask_due_queries(d);
    }
  }

  void run() {
    mdns_daemon_t* d = mdnsd_new(QCLASS_IN, 1000);
    if (d == nullptr) return;
    bool shutting_down = false;
    while (true) {
      std::deque<std::function<void(mdns_daemon_t*)>> work;
      {
        std::lock_guard lock(mutex);
        work.swap(tasks);
        if (stopping && !shutting_down) shutting_down = true;
      }
      for (auto& task : work) task(d);
      ask_due_queries(d);
      if (shutting_down) break;
      flush_out(d);

      const struct timeval* tv = mdnsd_sleep(d);
      long wait_ms = 250;
      if (tv != nullptr) {
        wait_ms = std::min<long>(wait_ms, tv->tv_sec * 1000 + tv->tv_usec / 1000);
      }
      pollfd fds[2] = {{udp, POLLIN, 0}, {wake_read, POLLIN, 0}};
      const int ready = ::poll(fds, 2, static_cast<int>(std::max<long>(wait_ms, 1)));
      if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
        char drain[64];
        while (::read(wake_read, drain, sizeof drain) > 0) {
        }
      }
      if (ready > 0 && (fds[0].revents & POLLIN) != 0) receive(d);
    }
    // Goodbye packets for whatever was published, then the daemon goes.
    mdnsd_shutdown(d);
    flush_out(d);
    mdnsd_free(d);
  }
};

PairResult<std::unique_ptr<PairResponder>> PairResponder::start() {
  auto worker = std::make_shared<Worker>();
  worker->interfaces = host_ipv4_interfaces();
  int pipe_fds[2];
  if (worker->interfaces.empty() || ::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    return std::unexpected(pair_network_error());
  }
  worker->wake_read = pipe_fds[0];
  worker->wake_write = pipe_fds[1];

  worker->udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const int on = 1;
  const unsigned char ttl = 255;
  const unsigned char loop = 1;
  sockaddr_in bind_to{};
  bind_to.sin_family = AF_INET;
  bind_to.sin_port = htons(kMdnsPort);
  bind_to.sin_addr.s_addr = htonl(INADDR_ANY);
  if (worker->udp < 0 ||
      ::setsockopt(worker->udp, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::setsockopt(worker->udp, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0 ||
      ::setsockopt(worker->udp, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0 ||
      ::setsockopt(worker->udp, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0 ||
      ::bind(worker->udp, reinterpret_cast<const sockaddr*>(&bind_to), sizeof bind_to) != 0) {
    return std::unexpected(pair_network_error());
  }
  bool joined = false;
  for (const LanInterface& lan : worker->interfaces) {
    ip_mreq group{};
    ::inet_pton(AF_INET, kMdnsGroup, &group.imr_multiaddr);
    group.imr_interface.s_addr = htonl(lan.address);
    if (::setsockopt(worker->udp, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) == 0) {
      joined = true;
    }
  }
  if (!joined) return std::unexpected(pair_network_error());

  try {
    // The thread keeps its own share: stop() does not wait for it.
    worker->thread = spawn_named_thread("tamberlyn-pair-mdns", [w = worker.get()] { w->run(); });
  } catch (...) {
    return std::unexpected(pair_network_error());
  }
  return std::unique_ptr<PairResponder>(new PairResponder(std::move(worker)));
}

PairResponder::~PairResponder() {
  stop();
  if (worker_ && worker_->thread.joinable()) worker_->thread.join();
}

void PairResponder::stop() noexcept {
  if (!worker_) return;
  {
    std::lock_guard lock(worker_->mutex);
    worker_->stopping = true;
  }
  worker_->wake();
}

PairResult<void> PairResponder::register_service(const PairServiceSpec& spec) {
  if (spec.instance.empty() || spec.port == 0) return std::unexpected(pair_network_error());
  const std::string full = spec.instance + "." + std::string(kPairServiceType);
  const std::string host = spec.instance + ".local.";
  const std::string slot = std::to_string(spec.slot);
  Worker* w = worker_.get();
  w->post([w, full, host, slot, port = spec.port](mdns_daemon_t* d) {
    w->names.push_back(std::string(kPairServiceType));
    const char* type = w->names.back().c_str();
    w->names.push_back(full);
    const char* instance = w->names.back().c_str();
    w->names.push_back(host);
    char* host_name = w->names.back().data();

    mdns_record_t* r = mdnsd_shared(d, DISCO_NAME, QTYPE_PTR, kMdnsTtl);
    mdnsd_set_host(d, r, type);
    r = mdnsd_shared(d, type, QTYPE_PTR, kMdnsTtl);
    mdnsd_set_host(d, r, instance);
    r = mdnsd_shared(d, instance, QTYPE_SRV, kMdnsTtl);
    mdnsd_set_srv(d, r, 0, 0, port, host_name);

    xht_t* h = xht_new(11);
    xht_set(h, "slot", const_cast<char*>(slot.c_str()));
    xht_set(h, "version", const_cast<char*>(kPairServiceVersion.data()));
    int length = 0;
    unsigned char* txt = sd2txt(h, &length);
    r = mdnsd_shared(d, instance, QTYPE_TXT, kMdnsTtl);
    mdnsd_set_raw(d, r, reinterpret_cast<const char*>(txt), static_cast<unsigned short>(length));
    std::free(txt);
    xht_free(h);

    for (const LanInterface& lan : w->interfaces) {
      in_addr ip{};
      ip.s_addr = htonl(lan.address);
      r = mdnsd_shared(d, host_name, QTYPE_A, kMdnsTtl);
      mdnsd_set_ip(d, r, ip);
    }
  });
  return {};
}

PairResult<void> PairResponder::browse() {
  Worker* w = worker_.get();
  w->post([w](mdns_daemon_t*) {
    w->queries_due.emplace_back(std::string(kPairServiceType), QTYPE_PTR);
  });
  return {};
}

std::optional<ResolvedPairService> PairResponder::next_resolved(std::chrono::milliseconds wait) {
  std::unique_lock lock(worker_->mutex);
  if (!worker_->resolved_ready.wait_for(lock, wait, [&] { return !worker_->resolved.empty(); })) {
    return std::nullopt;
  }
  ResolvedPairService next = std::move(worker_->resolved.front());
  worker_->resolved.pop_front();
  return next;
}

PairResult<OfferListener> start_offer_listener(CancelFlag cancel_flag,
                                               const MonotonicClock* clock) {
  OfferListener listener;
  listener.cancel_flag = std::move(cancel_flag);
  auto fail = [&](std::string text) -> PairResult<OfferListener> {
    shutdown_offer_listener(listener);
    return std::unexpected(std::move(text));
  };

  listener.socket = fs::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int fd = listener.socket.get();
  const int on = 1;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0 ||
      ::listen(fd, kListenBacklog) != 0) {
    return fail(pair_network_error());
  }
  if (!set_blocking(fd, Blocking::No)) return fail(pair_network_error());
  sockaddr_in bound{};
  socklen_t bound_len = sizeof bound;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_len) != 0) {
    return fail(pair_network_error());
  }
  listener.port = ntohs(bound.sin_port);

  auto responder = start_pair_responder();
  if (!responder) return fail(std::move(responder).error());
  listener.responder = std::move(*responder);

  auto slot = draw_pairing_slot();
  if (!slot) return fail(std::move(slot).error());
  listener.slot = *slot;

  const Uuid id = Uuid::v4();
  PairServiceSpec spec;
  spec.instance = std::string(kPairInstancePrefix) + crypto::hex_lower(id.bytes);
  spec.port = listener.port;
  spec.slot = listener.slot;
  if (auto registered = listener.responder->register_service(spec); !registered) {
    return fail(std::move(registered).error());
  }
  listener.code_deadline = clock->now() + kPairCodeLifetime;
  return listener;
}

void shutdown_offer_listener(OfferListener& listener) noexcept {
  listener.socket.reset();
  if (listener.responder) stop_pair_responder(*listener.responder);
  listener.responder.reset();
  listener.cancel_flag.reset();
}

namespace {

// A TCP connection to `address`:`port` within 2 s, or none.
std::optional<fs::UniqueFd> connect_within(const in_addr& address, std::uint16_t port) {
  fs::UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket) return std::nullopt;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr = address;
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
    return socket;
  }
  if (errno != EINPROGRESS) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + kConnectLimit;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{socket.get(), POLLOUT, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (fd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return std::nullopt;
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
      return std::nullopt;
    }
    return socket;
  }
}

}  // namespace

PairResult<std::unique_ptr<PairChannel>> browse_pairing_offers(std::uint32_t slot,
                                                               CancelFlag cancel_flag,
                                                               const PeerAddressRule& rule,
                                                               const MonotonicClock* clock) {
  auto responder = start_pair_responder();
  if (!responder) return std::unexpected(std::move(responder).error());
  struct StopOnExit {
    PairResponder& r;
    ~StopOnExit() { stop_pair_responder(r); }
  } stop_on_exit{**responder};
  if (auto started = (*responder)->browse(); !started) {
    return std::unexpected(pair_network_error());
  }
  const MonoTime deadline = clock->now() + kBrowseLimit;
  while (true) {
    // Nothing of this number answered: a mistyped code far more often than the network.
    if (clock->now() >= deadline) return pair_failure(kOfferNotFoundText);
    if (auto ok = check_transfer_cancelled(cancel_flag); !ok) {
      return std::unexpected(std::move(ok).error());
    }
    auto service = (*responder)->next_resolved(kBrowseEventWait);
    if (!service || !service_matches_slot(*service, slot)) continue;
    for (const in_addr& address : service->addresses) {
      if (!rule(address)) continue;
      if (auto ok = check_transfer_cancelled(cancel_flag); !ok) {
        return std::unexpected(std::move(ok).error());
      }
      auto socket = connect_within(address, service->port);
      if (!socket) continue;
      return setup_pair_connection(std::move(*socket), cancel_flag,
                                   clock->now() + kPairCodeLifetime, clock);
    }
  }
}

}  // namespace tamberlyn::pair
