#include "relay/proxy/run_proxy.h"

#include <fcntl.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <array>
#include <exception>
#include <mutex>

#include "common/crypto.h"
#include "common/threads.h"

namespace tamberlyn::relay::proxy {

using ListenerTcp = asio::ip::tcp;

// The stop channel: the proxy thread's event loop while it exists.
struct RunProxy::Control {
  std::mutex mutex;
  asio::io_context* io = nullptr;
  bool stopped = false;

  void stop() {
    const std::lock_guard lock(mutex);
    stopped = true;
    if (io != nullptr) io->stop();
  }
};

namespace {

asio::awaitable<void> serve_proxy_listener(ListenerTcp::acceptor acceptor,
                                           std::shared_ptr<ProxyState> state) {
  while (true) {
    asio::error_code ec;
    ListenerTcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted) co_return;
    // One bad connection never ends the listener.
    if (ec) continue;
    handle_proxy_connection(std::move(socket), state);
  }
}

void run_proxy_thread(std::shared_ptr<RunProxy::Control> control,
                      std::unique_ptr<asio::io_context> io, ListenerTcp::acceptor acceptor,
                      std::shared_ptr<ProxyState> state) {
  try {
    asio::co_spawn(*io, serve_proxy_listener(std::move(acceptor), state), asio::detached);
    io->run();
  } catch (...) {
    // The loop could not run: connections to the proxy are refused from now on.
  }
  // Upstream exchanges in flight give up; a name resolution still running is waited for.
  state->stopping = true;
  state->blocking.join();
  {
    const std::lock_guard lock(control->mutex);
    control->io = nullptr;
  }
  io.reset();  // drops every connection with its sockets
  state.reset();
}

}  // namespace

RunProxy::RunProxy(std::shared_ptr<Control> control, std::thread thread, SecretString password,
                   std::string ca_certificate_pem, std::string address, std::uint16_t port)
    : control_(std::move(control)),
      thread_(std::move(thread)),
      password_(std::move(password)),
      ca_pem_(std::move(ca_certificate_pem)),
      address_(std::move(address)),
      port_(port) {}

RunProxy::~RunProxy() {
  control_->stop();
  if (thread_.joinable()) thread_.join();
}

std::expected<std::unique_ptr<RunProxy>, std::string> start_run_proxy(
    std::string_view ip, std::vector<ProxyBinding> bindings, RunProxyOptions options) {
  std::array<std::uint8_t, 24> random{};
  crypto::random_bytes(random);
  std::string hex = crypto::hex_lower(random);
  secure_wipe(random.data(), random.size());
  SecretString password;
  password.reserve(64);
  password.append(hex);
  secure_wipe(hex.data(), hex.size());

  auto authority = RunAuthority::create();
  if (!authority) return std::unexpected(std::string(kProxyCertificateText));
  std::string ca_pem = authority->certificate_pem();
  if (ca_pem.empty()) return std::unexpected(std::string(kProxyCertificateText));

  auto state = std::make_shared<ProxyState>();
  state->bindings = std::move(bindings);
  state->password = password;
  state->leaves = std::make_shared<LeafResolver>(std::move(*authority));
  configure_proxy_tls(state->tls.native_handle(), *state->leaves);
  state->upstream = std::move(options.upstream);
  state->limits = options.limits;

  auto io = std::make_unique<asio::io_context>(1);
  ListenerTcp::acceptor acceptor(*io);
  asio::error_code ec;
  const auto address = asio::ip::make_address(std::string(ip), ec);
  ListenerTcp::endpoint bound;
  if (!ec) acceptor.open(address.is_v6() ? ListenerTcp::v6() : ListenerTcp::v4(), ec);
  if (!ec) ::fcntl(acceptor.native_handle(), F_SETFD, FD_CLOEXEC);
  if (!ec) acceptor.bind(ListenerTcp::endpoint(address, 0), ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) acceptor.non_blocking(true, ec);
  if (!ec) bound = acceptor.local_endpoint(ec);
  if (ec) {
    asio::error_code ignored;
    acceptor.close(ignored);
    return std::unexpected(std::string(kProxyListenerText));
  }

  auto control = std::make_shared<RunProxy::Control>();
  control->io = io.get();
  // std::function wants a copyable callable: the move-only parts travel in a shared holder
  // (members in this order, so the listener goes before its event loop).
  struct ThreadStart {
    std::shared_ptr<RunProxy::Control> control;
    std::unique_ptr<asio::io_context> io;
    ListenerTcp::acceptor acceptor;
    std::shared_ptr<ProxyState> state;
  };
  auto start = std::make_shared<ThreadStart>(
      ThreadStart{control, std::move(io), std::move(acceptor), std::move(state)});
  std::thread thread;
  try {
    thread = spawn_named_thread("tmbl-proxy", [start] {
      run_proxy_thread(std::move(start->control), std::move(start->io),
                       std::move(start->acceptor), std::move(start->state));
    });
  } catch (...) {
    return std::unexpected(std::string(kProxyThreadText));
  }
  return std::make_unique<RunProxy>(std::move(control), std::move(thread), std::move(password),
                                    std::move(ca_pem), bound.address().to_string(), bound.port());
}

}  // namespace tamberlyn::relay::proxy
