#include "relay/proxy/run_authority.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "common/crypto.h"

namespace tamberlyn::relay::proxy {

namespace {

constexpr const char* kNotBefore = "19750101000000Z";
constexpr const char* kNotAfter = "40960101000000Z";
constexpr std::array<unsigned char, 9> kAlpnHttp11 = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};

EvpKey new_p256_key() { return EvpKey(EVP_EC_gen("P-256")); }

// The first 20 bytes of the SHA-256 of the uncompressed public point, top bit cleared.
bool set_serial_from_key(X509* cert, EVP_PKEY* key) {
  unsigned char* point = nullptr;
  const std::size_t length = EVP_PKEY_get1_encoded_public_key(key, &point);
  if (length == 0 || point == nullptr) return false;
  crypto::Sha256 sha;
  sha.update(std::span<const std::uint8_t>(point, length));
  OPENSSL_free(point);
  const Digest32 digest = sha.finish();
  std::array<unsigned char, 20> serial{};
  std::copy_n(digest.data(), serial.size(), serial.begin());
  serial[0] &= 0x7f;
  BIGNUM* number = BN_bin2bn(serial.data(), static_cast<int>(serial.size()), nullptr);
  if (number == nullptr) return false;
  const bool ok = BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert)) != nullptr;
  BN_free(number);
  return ok;
}

bool set_common_name(X509_NAME* name, std::string_view common_name) {
  return X509_NAME_add_entry_by_NID(name, NID_commonName, MBSTRING_UTF8,
                                    reinterpret_cast<const unsigned char*>(common_name.data()),
                                    static_cast<int>(common_name.size()), -1, 0) == 1;
}

bool add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// The common fields of the authority and its leaves: version 3, serial from the key, the fixed
// validity, the subject's common name and the public key.
X509Cert new_certificate(EVP_PKEY* key, std::string_view common_name) {
  X509Cert cert(X509_new());
  if (!cert || X509_set_version(cert.get(), X509_VERSION_3) != 1 ||
      !set_serial_from_key(cert.get(), key) ||
      ASN1_TIME_set_string_X509(X509_getm_notBefore(cert.get()), kNotBefore) != 1 ||
      ASN1_TIME_set_string_X509(X509_getm_notAfter(cert.get()), kNotAfter) != 1 ||
      !set_common_name(X509_get_subject_name(cert.get()), common_name) ||
      X509_set_pubkey(cert.get(), key) != 1) {
    return nullptr;
  }
  return cert;
}

// A host name a certificate may carry: ASCII letters, digits, '-', '_' and '.'.
bool is_plain_host_name(std::string_view host) {
  return !host.empty() && host.size() <= 253 && std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_' || c == '.';
  });
}

bool is_ip_literal(const std::string& host) {
  std::array<unsigned char, 16> out{};
  return inet_pton(AF_INET, host.c_str(), out.data()) == 1 ||
         inet_pton(AF_INET6, host.c_str(), out.data()) == 1;
}

bool add_subject_alt_name(X509* cert, const std::string& host, bool ip) {
  GENERAL_NAMES* names = sk_GENERAL_NAME_new_null();
  GENERAL_NAME* name = GENERAL_NAME_new();
  bool ok = names != nullptr && name != nullptr;
  if (ok && ip) {
    ASN1_OCTET_STRING* address = a2i_IPADDRESS(host.c_str());
    ok = address != nullptr;
    if (ok) GENERAL_NAME_set0_value(name, GEN_IPADD, address);
  } else if (ok) {
    ASN1_IA5STRING* dns = ASN1_IA5STRING_new();
    ok = dns != nullptr && ASN1_STRING_set(dns, host.data(), static_cast<int>(host.size())) == 1;
    if (ok) {
      GENERAL_NAME_set0_value(name, GEN_DNS, dns);
    } else {
      ASN1_IA5STRING_free(dns);
    }
  }
  if (ok) {
    ok = sk_GENERAL_NAME_push(names, name) > 0;
    if (ok) name = nullptr;
  }
  ok = ok && X509_add1_ext_i2d(cert, NID_subject_alt_name, names, 0, X509V3_ADD_DEFAULT) == 1;
  GENERAL_NAME_free(name);
  GENERAL_NAMES_free(names);
  return ok;
}

char lower_letter(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int select_alpn(SSL*, const unsigned char** out, unsigned char* out_length, const unsigned char* in,
                unsigned int in_length, void*) {
  unsigned char* chosen = nullptr;
  if (SSL_select_next_proto(&chosen, out_length, kAlpnHttp11.data(), kAlpnHttp11.size(), in,
                            in_length) != OPENSSL_NPN_NEGOTIATED) {
    return SSL_TLSEXT_ERR_ALERT_FATAL;
  }
  *out = chosen;
  return SSL_TLSEXT_ERR_OK;
}

int on_server_name(SSL* ssl, int* alert, void* arg) {
  auto* resolver = static_cast<LeafResolver*>(arg);
  const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
  const auto leaf = resolver->resolve(name != nullptr ? std::optional<std::string_view>(name)
                                                      : std::nullopt);
  if (!leaf || SSL_use_certificate(ssl, leaf->certificate.get()) != 1 ||
      SSL_use_PrivateKey(ssl, leaf->key.get()) != 1) {
    *alert = SSL_AD_UNRECOGNIZED_NAME;
    return SSL_TLSEXT_ERR_ALERT_FATAL;
  }
  return SSL_TLSEXT_ERR_OK;
}

}  // namespace

std::expected<RunAuthority, CertificateError> RunAuthority::create() {
  EvpKey key = new_p256_key();
  if (!key) return std::unexpected(CertificateError::Failed);
  X509Cert cert = new_certificate(key.get(), kRunAuthorityName);
  if (!cert || X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get())) != 1 ||
      !add_extension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0") ||
      !add_extension(cert.get(), cert.get(), NID_key_usage,
                     "critical,keyCertSign,digitalSignature") ||
      !add_extension(cert.get(), cert.get(), NID_subject_key_identifier, "hash") ||
      X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) {
    return std::unexpected(CertificateError::Failed);
  }
  return RunAuthority(CertifiedKey{std::move(cert), std::move(key)});
}

std::string RunAuthority::certificate_pem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  if (bio == nullptr) return {};
  std::string out;
  if (PEM_write_bio_X509(bio, certified_.certificate.get()) == 1) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    if (length > 0) out.assign(data, static_cast<std::size_t>(length));
  }
  BIO_free(bio);
  return out;
}

std::optional<CertifiedKey> RunAuthority::mint_leaf(std::string_view host) const {
  const std::string name(host);
  const bool ip = is_ip_literal(name);
  if (!ip && !is_plain_host_name(host)) return std::nullopt;
  EvpKey key = new_p256_key();
  if (!key) return std::nullopt;
  X509Cert cert = new_certificate(key.get(), name);
  if (!cert ||
      X509_set_issuer_name(cert.get(), X509_get_subject_name(certified_.certificate.get())) != 1 ||
      !add_subject_alt_name(cert.get(), name, ip) ||
      !add_extension(cert.get(), certified_.certificate.get(), NID_ext_key_usage, "serverAuth") ||
      !add_extension(cert.get(), certified_.certificate.get(), NID_subject_key_identifier,
                     "hash") ||
      !add_extension(cert.get(), certified_.certificate.get(), NID_authority_key_identifier,
                     "keyid:always") ||
      X509_sign(cert.get(), certified_.key.get(), EVP_sha256()) <= 0) {
    return std::nullopt;
  }
  return CertifiedKey{std::move(cert), std::move(key)};
}

std::shared_ptr<const CertifiedKey> LeafResolver::resolve(std::optional<std::string_view> name) {
  if (!name) return nullptr;
  std::string host(*name);
  std::transform(host.begin(), host.end(), host.begin(), lower_letter);
  {
    const std::lock_guard lock(mutex_);
    if (auto found = cache_.find(host); found != cache_.end()) return found->second;
  }
  auto leaf = authority_.mint_leaf(host);
  if (!leaf) return nullptr;
  auto shared = std::make_shared<const CertifiedKey>(std::move(*leaf));
  const std::lock_guard lock(mutex_);
  cache_[host] = shared;
  ++minted_;
  return shared;
}

std::size_t LeafResolver::minted() const {
  const std::lock_guard lock(mutex_);
  return minted_;
}

void configure_proxy_tls(SSL_CTX* ctx, LeafResolver& resolver) {
  SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
  SSL_CTX_set_tlsext_servername_callback(ctx, &on_server_name);
  SSL_CTX_set_tlsext_servername_arg(ctx, &resolver);
  SSL_CTX_set_alpn_select_cb(ctx, &select_alpn, nullptr);
}

}  // namespace tamberlyn::relay::proxy
