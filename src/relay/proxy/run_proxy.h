// The HTTPS proxy of one proxied run: started while the run's carriers are prepared, alive
// while the run holds its RunProxy, stopped when that is released. It listens on the given
// address (127.0.0.1) on a port the system picks, asks every connection for the user "tmbl"
// with a fresh 48-digit password, and intercepts TLS with certificates of an authority that
// exists only for this run and only in memory; its certificate is the one part handed out.
//
// Each proxy has its own thread "tmbl-proxy" with a single-threaded event loop on which every
// connection is a coroutine limited to 86,400 s; nothing is shared between runs.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/bytes.h"
#include "relay/proxy/connection.h"
#include "relay/proxy/relay_request.h"
#include "relay/proxy/value_insertion.h"

namespace tamberlyn::relay::proxy {

inline constexpr std::string_view kProxyRandomText = "Could not generate random bytes";
inline constexpr std::string_view kProxyCertificateText = "Could not create the proxy certificate";
inline constexpr std::string_view kProxyListenerText = "Could not open the proxy listener";
inline constexpr std::string_view kProxyThreadText = "Could not start the proxy";
inline constexpr std::string_view kProxyUser = "tmbl";

struct RunProxyOptions {
  UpstreamEnvironment upstream;
  ProxyLimits limits;
};

class RunProxy {
 public:
  struct Control;

  RunProxy(std::shared_ptr<Control> control, std::thread thread, SecretString password,
           std::string ca_certificate_pem, std::string address, std::uint16_t port);
  // Stops the proxy and waits until its thread has dropped every connection and ended.
  ~RunProxy();
  RunProxy(const RunProxy&) = delete;
  RunProxy& operator=(const RunProxy&) = delete;

  [[nodiscard]] const SecretString& password() const noexcept { return password_; }
  [[nodiscard]] const std::string& ca_certificate_pem() const noexcept { return ca_pem_; }
  [[nodiscard]] const std::string& address() const noexcept { return address_; }
  [[nodiscard]] std::uint16_t port() const noexcept { return port_; }

 private:
  std::shared_ptr<Control> control_;
  std::thread thread_;
  SecretString password_;
  std::string ca_pem_;
  std::string address_;
  std::uint16_t port_;
};

// Makes the password and the run's authority, binds the listener and starts the proxy thread;
// one of the four messages above on failure, with nothing left running. The bindings are
// taken over (and wiped with the proxy) whatever the outcome.
[[nodiscard]] std::expected<std::unique_ptr<RunProxy>, std::string> start_run_proxy(
    std::string_view ip, std::vector<ProxyBinding> bindings, RunProxyOptions options = {});

}  // namespace tamberlyn::relay::proxy
