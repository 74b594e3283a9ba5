// The run-scoped authority and its leaves, read back with OpenSSL's own parsers.
#include "relay/proxy/run_authority.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <regex>
#include <string>

#include "common/crypto.h"

namespace tamberlyn::relay::proxy {
namespace {

std::string common_name_of(X509_NAME* name) {
  char text[256] = {};
  X509_NAME_get_text_by_NID(name, NID_commonName, text, sizeof(text));
  return text;
}

std::string time_text(const ASN1_TIME* time) {
  ASN1_GENERALIZEDTIME* general = ASN1_TIME_to_generalizedtime(time, nullptr);
  std::string out(reinterpret_cast<const char*>(general->data), general->length);
  ASN1_GENERALIZEDTIME_free(general);
  return out;
}

// The serial rule: the first 20 bytes of SHA-256 of the uncompressed point, top bit cleared.
void expect_serial_from_key(X509* cert) {
  EVP_PKEY* key = X509_get0_pubkey(cert);
  unsigned char* point = nullptr;
  const std::size_t length = EVP_PKEY_get1_encoded_public_key(key, &point);
  ASSERT_EQ(length, 65u);
  EXPECT_EQ(point[0], 0x04);
  crypto::Sha256 sha;
  sha.update(std::span<const std::uint8_t>(point, length));
  OPENSSL_free(point);
  Digest32 digest = sha.finish();
  digest.data()[0] &= 0x7f;
  BIGNUM* serial = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr);
  std::vector<unsigned char> bytes(20);
  ASSERT_EQ(BN_bn2binpad(serial, bytes.data(), 20), 20);
  BN_free(serial);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), digest.data()));
}

TEST(RunAuthority, CertificateIsASelfSignedP256AuthorityWithPathLengthZero) {
  auto authority = RunAuthority::create();
  ASSERT_TRUE(authority);
  const std::string pem = authority->certificate_pem();
  EXPECT_TRUE(pem.starts_with("-----BEGIN CERTIFICATE-----\n"));
  EXPECT_TRUE(pem.ends_with("-----END CERTIFICATE-----\n"));
  EXPECT_EQ(pem.find('\r'), std::string::npos);
  const std::regex body_line("[A-Za-z0-9+/=]{1,64}");
  std::size_t start = pem.find('\n') + 1;
  const std::size_t end = pem.find("-----END");
  std::size_t full_lines = 0;
  while (start < end) {
    const std::size_t nl = pem.find('\n', start);
    const std::string line = pem.substr(start, nl - start);
    EXPECT_TRUE(std::regex_match(line, body_line)) << line;
    if (nl + 1 < end) {
      EXPECT_EQ(line.size(), 64u);
      ++full_lines;
    }
    start = nl + 1;
  }
  EXPECT_GT(full_lines, 3u);

  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  ASSERT_NE(cert, nullptr);
  EXPECT_EQ(common_name_of(X509_get_subject_name(cert)), "Tamberlyn run-scoped CA");
  EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(cert), X509_get_issuer_name(cert)), 0);
  EXPECT_EQ(X509_verify(cert, X509_get0_pubkey(cert)), 1);
  EXPECT_EQ(EVP_PKEY_get_base_id(X509_get0_pubkey(cert)), EVP_PKEY_EC);
  EXPECT_EQ(X509_get_signature_nid(cert), NID_ecdsa_with_SHA256);
  EXPECT_EQ(time_text(X509_get0_notBefore(cert)), "19750101000000Z");
  EXPECT_EQ(time_text(X509_get0_notAfter(cert)), "40960101000000Z");
  EXPECT_TRUE(X509_check_ca(cert));
  EXPECT_EQ(X509_get_pathlen(cert), 0);
  EXPECT_EQ(X509_get_key_usage(cert), static_cast<std::uint32_t>(KU_KEY_CERT_SIGN | KU_DIGITAL_SIGNATURE));
  EXPECT_EQ(X509_get_ext_by_NID(cert, NID_subject_alt_name, -1), -1);
  EXPECT_EQ(X509_get_ext_by_NID(cert, NID_ext_key_usage, -1), -1);
  expect_serial_from_key(cert);
  X509_free(cert);

  auto other = RunAuthority::create();
  ASSERT_TRUE(other);
  EXPECT_NE(other->certificate_pem(), pem);
}

TEST(RunAuthority, LeavesNameTheirHostAndServeOnlyServers) {
  auto authority = RunAuthority::create();
  ASSERT_TRUE(authority);
  for (const std::string host : {"api.example.com", "203.0.113.7", "2001:db8::1"}) {
    auto leaf = authority->mint_leaf(host);
    ASSERT_TRUE(leaf) << host;
    X509* cert = leaf->certificate.get();
    EXPECT_EQ(common_name_of(X509_get_subject_name(cert)), host);
    EXPECT_EQ(X509_NAME_cmp(X509_get_issuer_name(cert),
                            X509_get_subject_name(authority->certificate())), 0);
    EXPECT_EQ(X509_verify(cert, X509_get0_pubkey(authority->certificate())), 1);
    EXPECT_FALSE(X509_check_ca(cert));
    EXPECT_EQ(X509_get_extended_key_usage(cert), static_cast<std::uint32_t>(XKU_SSL_SERVER));
    EXPECT_EQ(X509_get_ext_by_NID(cert, NID_key_usage, -1), -1);
    const bool ip = host.find_first_not_of("0123456789.") == std::string::npos ||
                    host.find(':') != std::string::npos;
    if (ip) {
      EXPECT_EQ(X509_check_ip_asc(cert, host.c_str(), 0), 1);
      EXPECT_NE(X509_check_host(cert, host.c_str(), host.size(),
                                X509_CHECK_FLAG_NEVER_CHECK_SUBJECT, nullptr), 1);
    } else {
      EXPECT_EQ(X509_check_host(cert, host.c_str(), host.size(),
                                X509_CHECK_FLAG_NEVER_CHECK_SUBJECT, nullptr), 1);
    }
    EXPECT_EQ(EVP_PKEY_eq(X509_get0_pubkey(cert), leaf->key.get()), 1);
    expect_serial_from_key(cert);
  }
  EXPECT_FALSE(authority->mint_leaf("b\xc3\xa4r.example"));
  EXPECT_FALSE(authority->mint_leaf(""));
  EXPECT_FALSE(authority->mint_leaf("a b"));
}

TEST(RunAuthority, ResolverMintsOneLeafPerNameWhateverTheCase) {
  auto authority = RunAuthority::create();
  ASSERT_TRUE(authority);
  LeafResolver resolver(std::move(*authority));
  const auto first = resolver.resolve("API.Example.com");
  const auto second = resolver.resolve("api.example.COM");
  ASSERT_TRUE(first);
  EXPECT_EQ(first, second);
  EXPECT_EQ(common_name_of(X509_get_subject_name(first->certificate.get())), "api.example.com");
  EXPECT_EQ(resolver.minted(), 1u);
  const auto other = resolver.resolve("other.example.com");
  ASSERT_TRUE(other);
  EXPECT_NE(other, first);
  EXPECT_EQ(EVP_PKEY_eq(first->key.get(), other->key.get()), 0);
  EXPECT_EQ(resolver.minted(), 2u);
  EXPECT_FALSE(resolver.resolve(std::nullopt));
  EXPECT_FALSE(resolver.resolve("b\xc3\xa4r.example"));
  EXPECT_EQ(resolver.minted(), 2u);
}

}  // namespace
}  // namespace tamberlyn::relay::proxy
