// The trust anchor, the signed manifest and the version rule, with keys made in the test.
#include <gtest/gtest.h>

#include "release_fixture.h"

namespace tamberlyn::updater_test {
namespace {

const std::string kSha(64, 'a');

class ManifestCheck : public ::testing::Test {
 protected:
  TestKeys keys;
  std::string context = built_in_updater_settings().manifest_context;

  Trust trust() const { return *parse_trust_anchor(trust_json(keys.manifest, keys.bundle)); }
  std::expected<Manifest, Refusal> verify(std::string_view signed_text) const {
    return verify_signed_manifest(bytes_of(signed_text), trust(), context, kReleaseTarget);
  }
  std::string signed_payload(std::string_view payload) const {
    return sign_manifest(keys.manifest, context, payload);
  }
};

TEST(TrustAnchor, BuiltInTrustWithoutKeysIsNotReady) {
  auto trust = parse_trust_anchor(built_in_updater_settings().trust_json);
  ASSERT_FALSE(trust);
  EXPECT_EQ(trust.error(), kTrustNotReadyText);
  EXPECT_FALSE(trust_anchor_available(built_in_updater_settings().trust_json));
}

TEST(TrustAnchor, RefusalsTable) {
  const TestKey key = TestKey::generate();
  const std::string good = key.public_b64();
  std::string unpadded = good;
  unpadded.pop_back();
  const std::string short_key = base64_encode(std::vector<std::uint8_t>(31, 7), Base64Variant::Standard);
  const std::string long_key = base64_encode(std::vector<std::uint8_t>(33, 7), Base64Variant::Standard);
  auto with = [](std::string manifest, std::string bundle) {
    return "{\"manifest_public_key\":" + manifest + ",\"linux_bundle_key\":" + bundle + "}";
  };
  const std::string q = "\"";
  struct Row {
    const char* name;
    std::string json;
    std::string_view error;
  } rows[] = {
      {"no manifest key", with("null", q + good + q), kTrustNotReadyText},
      {"manifest key absent", "{\"linux_bundle_key\":\"" + good + "\"}", kTrustNotReadyText},
      {"31-byte key", with(q + short_key + q, q + good + q), kGenericFailureText},
      {"33-byte key", with(q + long_key + q, q + good + q), kGenericFailureText},
      {"unpadded key", with(q + unpadded + q, q + good + q), kGenericFailureText},
      {"no bundle key", with(q + good + q, "null"), kTrustNotReadyForOsText},
      {"short bundle key", with(q + good + q, q + short_key + q), kTrustNotReadyForOsText},
      {"unknown member", "{\"manifest_public_key\":\"" + good + "\",\"extra\":null}",
       kGenericFailureText},
      {"repeated member", with(q + good + q, q + good + q) + "", kGenericFailureText},
      {"not JSON", "{", kGenericFailureText},
      {"text after", with(q + good + q, q + good + q) + "x", kGenericFailureText},
  };
  rows[8].json = "{\"manifest_public_key\":\"" + good + "\",\"manifest_public_key\":\"" + good +
                 "\",\"linux_bundle_key\":\"" + good + "\"}";
  for (const Row& row : rows) {
    auto trust = parse_trust_anchor(row.json);
    ASSERT_FALSE(trust) << row.name;
    EXPECT_EQ(trust.error(), row.error) << row.name;
  }
  auto ok = parse_trust_anchor("{\"manifest_public_key\":\"" + good +
                               "\",\"windows_publisher\":\"CN=x\",\"macos_team_id\":\"ABCDE12345\","
                               "\"linux_bundle_key\":\"" + good + "\"}");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->macos_team_id, "ABCDE12345");
}

TEST_F(ManifestCheck, AGoodManifestIsRead) {
  auto m = verify(signed_payload(manifest_payload("0.1.55", kSha, 1234)));
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->product, "Tamberlyn");
  EXPECT_EQ(m->version, "0.1.55");
  EXPECT_EQ(m->target, kReleaseTarget);
  EXPECT_EQ(m->sha256, kSha);
  EXPECT_EQ(m->archive_bytes, 1234u);
}

TEST_F(ManifestCheck, SignatureRefusals) {
  const std::string payload = manifest_payload("0.1.55", kSha, 1234);
  const TestKey other = TestKey::generate();
  std::string zero_less = context;
  zero_less.pop_back();
  std::string tampered = payload;
  tampered[tampered.find("1234")] = '2';
  const std::string forged =
      std::string(R"({"payload":")") + base64_encode(bytes_of(tampered), Base64Variant::Standard) +
      R"(","signature":")" +
      base64_encode(keys.manifest.sign(context + payload), Base64Variant::Standard) + "\"}";
  struct Row {
    const char* name;
    std::string text;
  } rows[] = {
      {"another key", sign_manifest(other, context, payload)},
      {"no context", sign_manifest(keys.manifest, "", payload)},
      {"context without its zero byte", sign_manifest(keys.manifest, zero_less, payload)},
      {"payload changed after signing", forged},
      {"third member", signed_payload(payload).insert(1, R"("comment":"x",)")},
      {"not an object", "[]"},
      {"missing signature", R"({"payload":"e30="})"},
      {"signature of 63 bytes",
       std::string(R"({"payload":"e30=","signature":")") +
           base64_encode(std::vector<std::uint8_t>(63, 1), Base64Variant::Standard) + "\"}"},
  };
  for (const Row& row : rows) {
    auto m = verify(row.text);
    ASSERT_FALSE(m) << row.name;
    EXPECT_EQ(m.error(), kGenericFailureText) << row.name;
  }
}

TEST_F(ManifestCheck, SmallOrderKeyAndNonCanonicalSignatureAreRefused) {
  const std::string payload = manifest_payload("0.1.55", kSha, 1234);
  // The identity point as the key: any signature with R = identity and S = 0 would satisfy the
  // equation for every message.
  std::array<std::uint8_t, 32> identity{};
  identity[0] = 1;
  std::array<std::uint8_t, 64> sig{};
  sig[0] = 1;
  Trust weak;
  weak.manifest_public_key = base64_encode(identity, Base64Variant::Standard);
  const std::string text = std::string(R"({"payload":")") +
                           base64_encode(bytes_of(payload), Base64Variant::Standard) +
                           R"(","signature":")" + base64_encode(sig, Base64Variant::Standard) + "\"}";
  EXPECT_FALSE(verify_signed_manifest(bytes_of(text), weak, context, kReleaseTarget));

  // S + L is the same scalar mod L, but not canonical.
  auto good = keys.manifest.sign(context + payload);
  static const std::uint8_t kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58,
                                          0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
                                          0,    0,    0,    0,    0,    0,    0,    0,
                                          0,    0,    0,    0,    0,    0,    0,    0x10};
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    const unsigned sum = good[32 + i] + kOrder[i] + carry;
    good[32 + i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  const std::string malleated = std::string(R"({"payload":")") +
                                base64_encode(bytes_of(payload), Base64Variant::Standard) +
                                R"(","signature":")" + base64_encode(good, Base64Variant::Standard) +
                                "\"}";
  EXPECT_FALSE(verify(malleated));
}

TEST_F(ManifestCheck, ManifestRulesTable) {
  struct Row {
    const char* name;
    std::string payload;
    bool accepted;
  } rows[] = {
      {"archive_bytes 0", manifest_payload("0.1.55", kSha, 0), false},
      {"archive_bytes 256 MiB", manifest_payload("0.1.55", kSha, 268'435'456), true},
      {"archive_bytes 256 MiB + 1", manifest_payload("0.1.55", kSha, 268'435'457), false},
      {"upper-case digest", manifest_payload("0.1.55", std::string(64, 'A'), 1), true},
      {"63 digits", manifest_payload("0.1.55", std::string(63, 'a'), 1), false},
      {"non-hex digest", manifest_payload("0.1.55", std::string(64, 'g'), 1), false},
      {"version 1.2", manifest_payload("1.2", kSha, 1), true},
      {"version 1.2.3.4", manifest_payload("1.2.3.4", kSha, 1), true},
      {"version 1.2.3-beta", manifest_payload("1.2.3-beta", kSha, 1), false},
      {"version of 33 bytes", manifest_payload(std::string(33, '1'), kSha, 1), false},
      {"other target", manifest_payload("0.1.55", kSha, 1, "macos-universal"), false},
      {"other product",
       R"({"product":"Tamberlin","version":"0.1.55","target":")" + std::string(kReleaseTarget) +
           R"(","sha256":")" + kSha + R"(","archive_bytes":1})",
       false},
      {"sixth member", manifest_payload("0.1.55", kSha, 1).insert(1, R"("x":1,)"), false},
      {"missing member",
       R"({"product":"Tamberlyn","version":"0.1.55","target":")" + std::string(kReleaseTarget) +
           R"(","sha256":")" + kSha + R"("})",
       false},
      {"archive_bytes as text",
       R"({"product":"Tamberlyn","version":"0.1.55","target":")" + std::string(kReleaseTarget) +
           R"(","sha256":")" + kSha + R"(","archive_bytes":"1"})",
       false},
      {"archive_bytes fraction",
       R"({"product":"Tamberlyn","version":"0.1.55","target":")" + std::string(kReleaseTarget) +
           R"(","sha256":")" + kSha + R"(","archive_bytes":1.5})",
       false},
  };
  for (const Row& row : rows) {
    auto m = verify(signed_payload(row.payload));
    EXPECT_EQ(m.has_value(), row.accepted) << row.name;
  }
}

TEST(ReleaseVersion, ParseTable) {
  struct Row {
    const char* text;
    std::optional<Version> version;
  } rows[] = {
      {"0.1.54", Version{0, 1, 54}},
      {"1.0.3", Version{1, 0, 3}},
      {"4294967295.0.0", Version{4294967295u, 0, 0}},
      {"1.02.3", std::nullopt},
      {"01.2.3", std::nullopt},
      {"1.2", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"1..3", std::nullopt},
      {"1.2.", std::nullopt},
      {"", std::nullopt},
      {"4294967296.0.0", std::nullopt},
      {"1.2.+3", std::nullopt},
  };
  for (const Row& row : rows) {
    auto parsed = parse_release_version(row.text);
    if (row.version) {
      ASSERT_TRUE(parsed) << row.text;
      EXPECT_EQ(*parsed, *row.version) << row.text;
    } else {
      ASSERT_FALSE(parsed) << row.text;
      EXPECT_EQ(parsed.error(), kGenericFailureText);
    }
  }
}

TEST(ReleaseVersion, NewerTable) {
  struct Row {
    Version a;
    Version b;
    bool newer;
  } rows[] = {
      {{0, 1, 55}, {0, 1, 54}, true},  {{0, 2, 0}, {0, 1, 99}, true},
      {{0, 1, 54}, {0, 1, 54}, false}, {{0, 1, 9}, {0, 1, 54}, false},
      {{1, 0, 0}, {0, 99, 99}, true},
  };
  for (const Row& row : rows) EXPECT_EQ(version_newer(row.a, row.b), row.newer);
}

TEST(ArchiveDigest, IsLowerCaseSha256) {
  EXPECT_EQ(archive_sha256_hex(bytes_of("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace tamberlyn::updater_test
