#include "common/crypto.h"

#include <argon2.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <compare>
#include <concepts>
#include <optional>
#include <thread>

#include "common/crypto_parts.h"
#include "common/test_helpers.h"

namespace tamberlyn::crypto {
namespace {

std::vector<std::uint8_t> repeat(std::uint8_t b, std::size_t n) { return std::vector(n, b); }

std::vector<std::uint8_t> range(int from, int to) {
  std::vector<std::uint8_t> out;
  for (int i = from; i < to; ++i) out.push_back(static_cast<std::uint8_t>(i));
  return out;
}

std::vector<std::uint8_t> text(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Argon2id, LibsodiumAndLibargon2GiveTheSameBytes) {
  const auto password = text("correct horse battery staple");
  const auto salt = text("0123456789abcdef");
  for (const Argon2idParams p : {Argon2idParams{256, 2, 1}, Argon2idParams{1024, 1, 1}}) {
    std::array<std::uint8_t, 32> ours{};
    ASSERT_TRUE(argon2id(password, salt, p, ours));
    std::array<std::uint8_t, 32> reference{};
    ASSERT_EQ(argon2id_hash_raw(p.iterations, p.memory_kib, 1, password.data(), password.size(),
                                salt.data(), salt.size(), reference.data(), reference.size()),
              ARGON2_OK);
    EXPECT_EQ(ours, reference);
  }
}

// Python's argon2 module checks the parallel path and the salt lengths libsodium can't take.
TEST(Argon2id, MatchesPythonForOtherParallelismAndSalt) {
  struct Case {
    Argon2idParams params;
    std::string salt;
  };
  const std::vector<Case> cases = {{{256, 2, 2}, "somesalt12345678"},
                                   {{512, 1, 4}, "somesalt12345678"},
                                   {{256, 2, 1}, "8bytes!!"}};
  for (const auto& c : cases) {
    std::array<std::uint8_t, 32> ours{};
    ASSERT_TRUE(argon2id(text("password"), text(c.salt), c.params, ours));
    const auto py = test::run_python(
        "import sys\nfrom argon2.low_level import hash_secret_raw, Type\n"
        "print(hash_secret_raw(b'password', b'" +
            c.salt + "', time_cost=" + std::to_string(c.params.iterations) +
            ", memory_cost=" + std::to_string(c.params.memory_kib) + ", parallelism=" +
            std::to_string(c.params.parallelism) + ", hash_len=32, type=Type.ID).hex(), end='')\n",
        "");
    ASSERT_EQ(py.exit_code, 0);
    EXPECT_EQ(hex_lower(ours), py.out) << c.params.parallelism;
  }
}

TEST(Argon2id, RefusesBadParametersAndWipesOutput) {
  std::array<std::uint8_t, 32> out;
  out.fill(0xAA);
  EXPECT_FALSE(argon2id(text("pw"), text("0123456789abcdef"), {256, 0, 1}, out));
  EXPECT_FALSE(argon2id(text("pw"), text("0123456789abcdef"), {256, 1, 0}, out));
  EXPECT_FALSE(argon2id(text("pw"), text("short"), {256, 1, 2}, out));  // salt under 8 bytes
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](auto b) { return b == 0; }));
}

TEST(HkdfSha256, Rfc5869Vectors) {
  struct Case {
    std::vector<std::uint8_t> ikm, salt, info;
    std::string okm;
  };
  const std::vector<Case> cases = {
      {repeat(0x0b, 22), range(0x00, 0x0d), range(0xf0, 0xfa),
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {range(0x00, 0x50), range(0x60, 0xb0), range(0xb0, 0x100),
       "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c6"
       "5e590e09da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
      {repeat(0x0b, 22),
       {},
       {},
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> out(c.okm.size() / 2);
    ASSERT_TRUE(hkdf_sha256(c.ikm, c.salt, c.info, out));
    EXPECT_EQ(hex_lower(out), c.okm);
  }
  std::vector<std::uint8_t> too_long(255 * 32 + 1);
  EXPECT_FALSE(hkdf_sha256(repeat(1, 32), {}, {}, too_long));
  std::vector<std::uint8_t> longest(255 * 32);
  EXPECT_TRUE(hkdf_sha256(repeat(1, 32), {}, {}, longest));
}

TEST(HmacSha256, Rfc4231Vectors) {
  struct Case {
    std::vector<std::uint8_t> key, data;
    std::string mac;
  };
  const std::vector<Case> cases = {
      {repeat(0x0b, 20), text("Hi There"),
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {text("Jefe"), text("what do ya want for nothing?"),
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {repeat(0xaa, 20), repeat(0xdd, 50),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {range(0x01, 0x1a), repeat(0xcd, 50),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {repeat(0x0c, 20), text("Test With Truncation"),
       "a3b6167473100ee06e0c796c2955552bfa6f7c0a6a8aef8b93f860aab0cd20c5"},
      {repeat(0xaa, 131), text("Test Using Larger Than Block-Size Key - Hash Key First"),
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {repeat(0xaa, 131),
       text("This is a test using a larger than block-size key and a larger than block-size data. "
            "The key needs to be hashed before being used by the HMAC algorithm."),
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex_lower(hmac_sha256(c.key, c.data)), c.mac);
    // The same, fed in pieces.
    HmacSha256 mac(c.key);
    const std::size_t half = c.data.size() / 2;
    mac.update(std::span(c.data).first(half)).update(std::span(c.data).subspan(half));
    EXPECT_EQ(hex_lower(mac.finish()), c.mac);
  }
}

TEST(HmacSha256, StringsIntegersAndMoves) {
  const auto key = text("k");
  HmacSha256 a(key);
  a.update("ab").update_u64_le(0x0102030405060708ull);
  HmacSha256 moved = std::move(a);
  const std::vector<std::uint8_t> expected_input = {'a', 'b', 8, 7, 6, 5, 4, 3, 2, 1};
  EXPECT_EQ(crypto::hex_lower(moved.finish()), crypto::hex_lower(hmac_sha256(key, expected_input)));
}

TEST(Sha256, KnownDigestsOneShotAndIncremental) {
  EXPECT_EQ(hex_lower(sha256({})),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex_lower(sha256(text("abc"))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 h;
  h.update("a").update(text("bc"));
  Sha256 moved = std::move(h);
  EXPECT_EQ(hex_lower(moved.finish()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Python's hashlib is the reference: lengths around the 64-byte block and the 56-byte padding
// boundary, and a long input, hashed at once and fed in pieces of several sizes.
TEST(Sha256, MatchesPythonAtOnceAndInPieces) {
  std::vector<std::vector<std::uint8_t>> inputs;
  for (std::size_t n = 0; n <= 130; ++n) inputs.push_back(range(0, static_cast<int>(n)));
  std::vector<std::uint8_t> long_input(1 << 20);
  for (std::size_t i = 0; i < long_input.size(); ++i) {
    long_input[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
  }
  inputs.push_back(long_input);
  std::string hex_lines;
  for (const auto& in : inputs) hex_lines += hex_lower(in) + "\n";
  const auto py = test::run_python(
      "import sys, hashlib\n"
      "for line in sys.stdin.read().split('\\n')[:-1]:\n"
      "    print(hashlib.sha256(bytes.fromhex(line)).hexdigest())\n",
      hex_lines);
  ASSERT_EQ(py.exit_code, 0);
  std::size_t at = 0;
  for (const auto& in : inputs) {
    const std::string expected = py.out.substr(at, 64);
    at += 65;
    EXPECT_EQ(hex_lower(sha256(in)), expected) << in.size();
    for (std::size_t piece : {1u, 7u, 64u, 65u, 4096u}) {
      Sha256 h;
      for (std::size_t i = 0; i < in.size(); i += piece) {
        h.update(std::span(in).subspan(i, std::min(piece, in.size() - i)));
      }
      EXPECT_EQ(hex_lower(h.finish()), expected) << in.size() << " in pieces of " << piece;
    }
  }
  EXPECT_EQ(at, py.out.size());
  Sha256 spent;
  spent.update("abc");
  (void)spent.finish();
  EXPECT_EQ(crypto::hex_lower(spent.update("more").finish()), crypto::hex_lower(Digest32{}));
}

class XChaChaTest : public ::testing::Test {
 protected:
  XChaChaTest() {
    random_bytes(key);
    random_bytes(nonce);
    ciphertext.resize(plaintext.size() + kAeadTagBytes);
    EXPECT_TRUE(xchacha20poly1305_encrypt(key, nonce, aad, plaintext, ciphertext));
  }

  // Decrypts into a buffer pre-filled with 0xAA; returns whether it verified, and checks that a
  // refusal leaves the output zeroed.
  bool open(const std::array<std::uint8_t, 32>& k, const std::array<std::uint8_t, 24>& n,
            const std::vector<std::uint8_t>& ad, const std::vector<std::uint8_t>& sealed) {
    std::vector<std::uint8_t> out(sealed.size() - kAeadTagBytes, 0xAA);
    const bool ok = xchacha20poly1305_decrypt(k, n, ad, sealed, out).has_value();
    if (ok) {
      EXPECT_EQ(out, plaintext);
    } else {
      EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](auto b) { return b == 0; }));
    }
    return ok;
  }

  std::array<std::uint8_t, 32> key{};
  std::array<std::uint8_t, 24> nonce{};
  std::vector<std::uint8_t> aad = text("header v1");
  std::vector<std::uint8_t> plaintext = text("the secret value");
  std::vector<std::uint8_t> ciphertext;
};

TEST_F(XChaChaTest, RoundTripsAndRefusesEveryTamper) {
  EXPECT_TRUE(open(key, nonce, aad, ciphertext));
  EXPECT_FALSE(std::equal(plaintext.begin(), plaintext.end(), ciphertext.begin()));

  auto flipped = [](auto v, std::size_t i) {
    v[i] ^= 0x01;
    return v;
  };
  EXPECT_FALSE(open(key, nonce, aad, flipped(ciphertext, 0)));                      // body
  EXPECT_FALSE(open(key, nonce, aad, flipped(ciphertext, ciphertext.size() - 1)));  // tag
  EXPECT_FALSE(open(key, nonce, flipped(aad, 3), ciphertext));
  EXPECT_FALSE(open(key, nonce, {}, ciphertext));
  EXPECT_FALSE(open(key, flipped(nonce, 23), aad, ciphertext));
  EXPECT_FALSE(open(flipped(key, 0), nonce, aad, ciphertext));
}

TEST_F(XChaChaTest, EmptyPlaintextAndSizeChecks) {
  std::vector<std::uint8_t> sealed(kAeadTagBytes);
  ASSERT_TRUE(xchacha20poly1305_encrypt(key, nonce, {}, {}, sealed));
  std::vector<std::uint8_t> none;
  EXPECT_TRUE(xchacha20poly1305_decrypt(key, nonce, {}, sealed, none));

  std::vector<std::uint8_t> wrong(plaintext.size());
  EXPECT_FALSE(xchacha20poly1305_encrypt(key, nonce, aad, plaintext, wrong));
  std::vector<std::uint8_t> three(3);
  EXPECT_FALSE(xchacha20poly1305_decrypt(key, nonce, aad, ciphertext, three));
  std::vector<std::uint8_t> tiny(kAeadTagBytes - 1);
  EXPECT_FALSE(xchacha20poly1305_decrypt(key, nonce, aad, tiny, none));
}

// Python's PyNaCl (libsodium) opens what we seal.
TEST_F(XChaChaTest, PythonOpensOurCiphertext) {
  const auto py = test::run_python(
      "import sys\nfrom nacl.bindings import crypto_aead_xchacha20poly1305_ietf_decrypt as d\n"
      "k,n,a,c=(bytes.fromhex(x) for x in sys.stdin.read().split())\n"
      "sys.stdout.write(d(c,a,n,k).decode())\n",
      hex_lower(key) + " " + hex_lower(nonce) + " " + hex_lower(aad) + " " + hex_lower(ciphertext));
  ASSERT_EQ(py.exit_code, 0);
  EXPECT_EQ(py.out, "the secret value");
}

TEST(RandomBytes, FillsRequestsOfEverySize) {
  for (std::size_t size : {0u, 1u, 255u, 256u, 257u, 1000u, 4096u}) {
    std::vector<std::uint8_t> out(size, 0);
    random_bytes(out);
    // Every 64-byte stretch, the last partial one included, got random bytes: a chunking bug
    // would leave a tail of zeroes.
    for (std::size_t start = 0; start < size; start += 64) {
      const auto end = std::min(size, start + 64);
      if (end - start < 16) continue;
      EXPECT_TRUE(std::any_of(out.begin() + static_cast<std::ptrdiff_t>(start),
                              out.begin() + static_cast<std::ptrdiff_t>(end),
                              [](auto b) { return b != 0; }))
          << size << " at " << start;
    }
  }
  std::array<std::uint8_t, 32> a{}, b{};
  random_bytes(a);
  random_bytes(b);
  EXPECT_NE(a, b);
}

TEST(ConstantTimeEqual, ComparesContentAndLength) {
  const auto abc = text("abc");
  EXPECT_TRUE(constant_time_equal(abc, text("abc")));
  EXPECT_FALSE(constant_time_equal(abc, text("abd")));
  EXPECT_FALSE(constant_time_equal(abc, text("xbc")));
  EXPECT_FALSE(constant_time_equal(abc, text("ab")));
  EXPECT_FALSE(constant_time_equal(abc, {}));
  EXPECT_TRUE(constant_time_equal(std::span<const std::uint8_t>{}, {}));
}

// A digest is compared only in constant time: `==` and ordering must not compile.
static_assert(!std::equality_comparable<Digest32>);
static_assert(!std::three_way_comparable<Digest32>);
static_assert(!std::equality_comparable<std::optional<Digest32>>);

TEST(ConstantTimeEqual, ComparesDigestsAndOptionalDigests) {
  const Digest32 a = sha256(text("a"));
  Digest32 last_differs = a;
  last_differs[31] ^= 1;
  EXPECT_TRUE(constant_time_equal(a, sha256(text("a"))));
  EXPECT_FALSE(constant_time_equal(a, last_differs));
  using Maybe = std::optional<Digest32>;
  EXPECT_TRUE(constant_time_equal(Maybe{}, Maybe{}));
  EXPECT_TRUE(constant_time_equal(Maybe{a}, Maybe{a}));
  EXPECT_FALSE(constant_time_equal(Maybe{a}, Maybe{}));
  EXPECT_FALSE(constant_time_equal(Maybe{}, Maybe{a}));
  EXPECT_FALSE(constant_time_equal(Maybe{a}, Maybe{last_differs}));
}

TEST(HexLower, WritesTwoLowerCaseDigitsPerByte) {
  EXPECT_EQ(hex_lower(std::vector<std::uint8_t>{0x00, 0x0f, 0xA0, 0xff}), "000fa0ff");
  EXPECT_EQ(hex_lower({}), "");
}

// The parts, put together in pieces of any size, give the whole-message functions' bytes and
// verdicts; the key stream may be applied out of order and from several threads.
TEST(XChaCha20Poly1305Parts, PiecesGiveTheWholeMessagesBytesAndVerdicts) {
  std::array<std::uint8_t, 32> key{};
  std::array<std::uint8_t, 24> nonce{};
  random_bytes(key);
  random_bytes(nonce);
  const auto aad = range(0, 39);
  constexpr std::size_t kBlock = XChaCha20Poly1305Parts::kBlockBytes;
  for (const std::size_t size : {0, 1, 15, 16, 63, 64, 65, 1000, 4096, 300'001}) {
    SCOPED_TRACE(size);
    std::vector<std::uint8_t> plaintext(size);
    random_bytes(plaintext);
    std::vector<std::uint8_t> whole(size + kAeadTagBytes);
    ASSERT_TRUE(xchacha20poly1305_encrypt(key, nonce, aad, plaintext, whole));

    // Encrypted in pieces of 64, 192 and 4160 bytes, authenticated in other pieces.
    for (const std::size_t piece : {kBlock, 3 * kBlock, 65 * kBlock}) {
      XChaCha20Poly1305Parts parts(key, nonce, aad);
      std::vector<std::uint8_t> sealed(size + kAeadTagBytes);
      for (std::size_t at = 0; at < size; at += piece) {
        const std::size_t n = std::min(piece, size - at);
        ASSERT_TRUE(parts.apply_key_stream(at, std::span(plaintext).subspan(at, n),
                                           std::span(sealed).subspan(at, n)));
      }
      for (std::size_t at = 0; at < size; at += 7) {
        parts.authenticate(std::span(sealed).subspan(at, std::min<std::size_t>(7, size - at)));
      }
      const auto tag = parts.finish_tag();
      std::copy(tag.begin(), tag.end(), sealed.begin() + static_cast<std::ptrdiff_t>(size));
      EXPECT_EQ(sealed, whole);
      EXPECT_EQ(parts.finish_tag(), (std::array<std::uint8_t, 16>{})) << "the tag is given once";
    }

    // Decrypted in place on two threads, back to front, with the tag checked beside.
    std::vector<std::uint8_t> opened(whole.begin(), whole.end() - kAeadTagBytes);
    XChaCha20Poly1305Parts parts(key, nonce, aad);
    parts.authenticate(opened);
    const std::size_t half = size / 2 / kBlock * kBlock;
    std::thread back([&] {
      EXPECT_TRUE(parts.apply_key_stream(half, std::span(opened).subspan(half),
                                         std::span(opened).subspan(half)));
    });
    EXPECT_TRUE(
        parts.apply_key_stream(0, std::span(opened).first(half), std::span(opened).first(half)));
    back.join();
    EXPECT_TRUE(parts.verify_tag(std::span(whole).last<kAeadTagBytes>()));
    EXPECT_EQ(opened, plaintext);
    EXPECT_FALSE(parts.verify_tag(std::span(whole).last<kAeadTagBytes>())) << "spent";

    // Any changed byte of AAD, ciphertext or tag fails as the whole-message decryption does.
    const std::size_t flips[] = {0, size / 2, size + kAeadTagBytes - 1};
    for (const std::size_t flip : flips) {
      std::vector<std::uint8_t> tampered = whole;
      tampered[flip] ^= 0x01;
      XChaCha20Poly1305Parts check(key, nonce, aad);
      check.authenticate(std::span(tampered).first(size));
      EXPECT_FALSE(check.verify_tag(std::span(tampered).last<kAeadTagBytes>()));
      std::vector<std::uint8_t> out(size);
      EXPECT_FALSE(xchacha20poly1305_decrypt(key, nonce, aad, tampered, out));
    }
    const auto other_aad = range(1, 40);
    XChaCha20Poly1305Parts check(key, nonce, other_aad);
    check.authenticate(std::span(whole).first(size));
    EXPECT_FALSE(check.verify_tag(std::span(whole).last<kAeadTagBytes>()));
  }
}

TEST(XChaCha20Poly1305Parts, KeyStreamRefusesOffsetsOffTheBlocksAndPastTheCounter) {
  std::array<std::uint8_t, 32> key{};
  std::array<std::uint8_t, 24> nonce{};
  const XChaCha20Poly1305Parts parts(key, nonce, {});
  std::vector<std::uint8_t> in(100, 0x11), out(100, 0x22);
  EXPECT_FALSE(parts.apply_key_stream(1, in, out));
  EXPECT_FALSE(parts.apply_key_stream(64, in, std::span(out).first(99)));
  // Block counters are 32 bits and block 0 is the MAC key: the last block starts at
  // (2^32 - 2) * 64.
  const std::uint64_t last = ((std::uint64_t{1} << 32) - 2) * 64;
  EXPECT_FALSE(parts.apply_key_stream(last + 64, std::span(in).first(1), std::span(out).first(1)));
  EXPECT_FALSE(parts.apply_key_stream(last, std::span(in).first(65), std::span(out).first(65)));
  EXPECT_EQ(out, std::vector<std::uint8_t>(100, 0x22)) << "a refused call writes nothing";
  EXPECT_TRUE(parts.apply_key_stream(last, std::span(in).first(64), std::span(out).first(64)));

  // The last block and one in the middle of the counter are libsodium's own key stream there.
  std::array<std::uint8_t, 32> subkey{};
  crypto_core_hchacha20(subkey.data(), nonce.data(), key.data(), nullptr);
  std::array<std::uint8_t, 12> inner{};
  std::copy(nonce.begin() + 16, nonce.end(), inner.begin() + 4);
  for (const std::uint64_t block : {std::uint64_t{0xffff'ffff}, std::uint64_t{0x8000'0000}}) {
    std::vector<std::uint8_t> expected(64), got(64);
    crypto_stream_chacha20_ietf_xor_ic(expected.data(), in.data(), 64, inner.data(),
                                       static_cast<std::uint32_t>(block), subkey.data());
    ASSERT_TRUE(parts.apply_key_stream((block - 1) * 64, std::span(in).first(64), got));
    EXPECT_EQ(got, expected) << block;
  }
}

}  // namespace
}  // namespace tamberlyn::crypto
