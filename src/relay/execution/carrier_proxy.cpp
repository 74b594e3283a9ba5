// The proxy carrier: a fake token in the item's variable, which the run's proxy swaps for the
// value on the item's hosts only. One proxy serves every proxied item of a run.
#include "relay/execution/carrier_acts.h"
#include "relay/proxy/run_proxy.h"

namespace tamberlyn::relay::execution {

CarrierStep carry_proxy(CarrierWork& work, const vault::CarriedItem& item,
                        const SecretBytes& value) {
  std::string token = "tmbl_" + random_hex<16>();
  add_variable(work.carriers, item.env_name, secret_of(token));
  work.proxied.push_back(
      ProxyBinding{std::move(token), value.clone(),
                   std::vector<std::string>(item.hosts.begin(), item.hosts.end())});
  return {};
}

// Starts the one proxy for the proxied values and points every common client at it: the proxy
// URL with its password, and the proxy's CA certificate in a file of the run's directory.
CarrierStep finish_proxy(CarrierWork& work, const CarrierOptions& options) {
  if (work.proxied.empty()) return {};
  tool::PreparedCarriers& carriers = work.carriers;
  if (!options.start_run_proxy) return std::unexpected(std::string(kProxyUnavailableText));
  auto proxy = options.start_run_proxy("127.0.0.1", std::move(work.proxied));
  if (!proxy) return std::unexpected(std::move(proxy).error());
  carriers.run_proxy = std::move(proxy->proxy);
  if (!carriers.temporary_directory) {
    return std::unexpected(std::string(kTempDirUnavailableText));
  }
  auto ca = write_file_carrier(*carriers.temporary_directory, kCaFileName,
                               as_bytes(proxy->ca_certificate_pem));
  if (!ca) return std::unexpected(std::move(ca).error());
  const std::string port = std::to_string(proxy->port);
  SecretString url("http://");
  url.append(proxy::kProxyUser);
  url.push_back(':');
  url.append(proxy->password);
  url.push_back('@');
  url.append(proxy->address);
  url.push_back(':');
  url.append(port);
  const std::string_view url_text(url.data(), url.size());
  for (std::string_view name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"}) {
    add_variable(carriers, name, secret_of(url_text));
  }
  for (std::string_view name :
       {"SSL_CERT_FILE", "NODE_EXTRA_CA_CERTS", "REQUESTS_CA_BUNDLE", "CURL_CA_BUNDLE",
        "GIT_SSL_CAINFO", "AWS_CA_BUNDLE", "CLOUDSDK_CORE_CUSTOM_CA_CERTS_FILE", "DENO_CERT",
        "BUN_CA_BUNDLE_PATH", "CARGO_HTTP_CAINFO"}) {
    add_variable(carriers, name, secret_of(*ca));
  }
  add_variable(carriers, "CLOUDSDK_PROXY_TYPE", secret_of("http"));
  add_variable(carriers, "CLOUDSDK_PROXY_ADDRESS", secret_of(proxy->address));
  add_variable(carriers, "CLOUDSDK_PROXY_PORT", secret_of(port));
  add_variable(carriers, "CLOUDSDK_PROXY_USERNAME", secret_of(proxy::kProxyUser));
  add_variable(carriers, "CLOUDSDK_PROXY_PASSWORD",
               secret_of(std::string_view(proxy->password.data(), proxy->password.size())));
  add_variable(carriers, "NO_PROXY", SecretBytes());
  add_variable(carriers, "no_proxy", SecretBytes());
  return {};
}

}  // namespace tamberlyn::relay::execution
