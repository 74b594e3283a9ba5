// The certificate authority of one proxied run and the server certificates it mints: a fresh
// P-256 key, self-signed, valid from 1975 to 4096, handed out only as PEM text; one leaf per
// host name the program asks for in its TLS client hello, cached for the run. The keys live
// only in memory (OpenSSL clears them when they are freed).
//
// RunAuthority is immutable once made; LeafResolver's cache has its own mutex, held for one
// lookup or one insertion, never while a leaf is minted.
#pragma once

#include <openssl/ssl.h>

#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tamberlyn::relay::proxy {

struct EvpKeyFree {
  void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
struct X509Free {
  void operator()(X509* cert) const noexcept { X509_free(cert); }
};
using EvpKey = std::unique_ptr<EVP_PKEY, EvpKeyFree>;
using X509Cert = std::unique_ptr<X509, X509Free>;

inline constexpr std::string_view kRunAuthorityName = "Tamberlyn run-scoped CA";

enum class CertificateError { Failed };

// A certificate with the key it certifies.
struct CertifiedKey {
  X509Cert certificate;
  EvpKey key;
};

class RunAuthority {
 public:
  static std::expected<RunAuthority, CertificateError> create();

  // The authority's certificate: label CERTIFICATE, base64 in lines of 64, LF line ends.
  [[nodiscard]] std::string certificate_pem() const;
  [[nodiscard]] X509* certificate() const noexcept { return certified_.certificate.get(); }

  // A leaf for the host name (an IP address entry when it parses as one), signed by this
  // authority; none for a name that is not a plain ASCII host name.
  [[nodiscard]] std::optional<CertifiedKey> mint_leaf(std::string_view host) const;

 private:
  explicit RunAuthority(CertifiedKey certified) : certified_(std::move(certified)) {}
  CertifiedKey certified_;
};

// Picks the run's certificate during each handshake, by the server name the client sent.
class LeafResolver {
 public:
  explicit LeafResolver(RunAuthority authority) : authority_(std::move(authority)) {}

  // The cached leaf for the name (ASCII letters lower-cased), minted on first use; none
  // without a name or for a name no leaf can be made for.
  [[nodiscard]] std::shared_ptr<const CertifiedKey> resolve(std::optional<std::string_view> name);
  // How many leaves were minted (each name once in the normal case).
  [[nodiscard]] std::size_t minted() const;
  [[nodiscard]] const RunAuthority& authority() const noexcept { return authority_; }

 private:
  RunAuthority authority_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const CertifiedKey>> cache_;
  std::size_t minted_ = 0;
};

// Makes `ctx` the run's TLS server configuration: the library's default versions and ciphers,
// no client certificates, the leaf chosen by `resolver` from the client hello's server name,
// and ALPN "http/1.1" only. The resolver must outlive the context.
void configure_proxy_tls(SSL_CTX* ctx, LeafResolver& resolver);

}  // namespace tamberlyn::relay::proxy
