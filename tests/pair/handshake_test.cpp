// The handshake over real TCP connections: codes that canonicalise alike authenticate, others
// fail on both ends with the same text, a peer with a malformed first message is refused, and
// the two ends' keys mirror each other. The SPAKE2 arithmetic and the key schedule are checked
// against an independent implementation in Python (its own edwards25519 arithmetic, hashlib
// and hmac).
#include "pair/handshake.h"

#include <pthread.h>
#include <sodium.h>
#include <string.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#ifdef TAMBERLYN_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

#include <gtest/gtest.h>

#include "common/crypto.h"
#include "common/test_helpers.h"
#include "pair/pair_sockets.h"

namespace tamberlyn::pair {
namespace {

using test::channel_over;
using test::tcp_pair;

struct BothEnds {
  PairResult<SecretBytes> offering;
  PairResult<SecretBytes> receiving;
  std::unique_ptr<PairChannel> offer_channel;
  std::unique_ptr<PairChannel> receive_channel;
};

BothEnds handshake(std::string_view offer_code, std::string_view receive_code) {
  auto [a, b] = tcp_pair();
  BothEnds out{pair_failure(""), pair_failure(""), channel_over(std::move(a)),
               channel_over(std::move(b))};
  std::thread offering([&] {
    out.offering = run_pair_handshake(*out.offer_channel, PairSide::Offering, offer_code);
  });
  out.receiving = run_pair_handshake(*out.receive_channel, PairSide::Receiving, receive_code);
  offering.join();
  return out;
}

TEST(PairHandshakeTest, SameCodeInAnyCaseAuthenticatesWithMirroredKeys) {
  auto ends = handshake("abcdefgh", "ABCD-EFGH");
  ASSERT_TRUE(ends.offering) << ends.offering.error();
  ASSERT_TRUE(ends.receiving) << ends.receiving.error();
  EXPECT_TRUE(ends.offer_channel->authenticated);
  EXPECT_TRUE(ends.receive_channel->authenticated);
  const auto o = ends.offering->span();
  const auto r = ends.receiving->span();
  ASSERT_EQ(o.size(), 128u);
  ASSERT_EQ(r.size(), 128u);
  EXPECT_TRUE(std::equal(o.begin(), o.begin() + 32, r.begin() + 32));       // send = receive
  EXPECT_TRUE(std::equal(o.begin() + 32, o.begin() + 64, r.begin()));       // receive = send
  EXPECT_TRUE(std::equal(o.begin() + 64, o.begin() + 96, r.begin() + 96));  // confirmations
  EXPECT_FALSE(std::equal(o.begin(), o.begin() + 32, o.begin() + 32));
  // What one end seals, the other opens.
  auto sealed = seal_pair_message(ends.offer_channel->send_key(), as_bytes("hi"));
  ASSERT_TRUE(sealed);
  EXPECT_EQ(open_pair_message(ends.receive_channel->receive_key(), *sealed)->view(), "hi");
}

TEST(PairHandshakeTest, DifferentCodesFailOnBothEndsAlike) {
  auto ends = handshake("ABCDEFGH", "ABCDEFGJ");
  ASSERT_FALSE(ends.offering);
  ASSERT_FALSE(ends.receiving);
  EXPECT_EQ(ends.offering.error(), kCodeMismatchText);
  EXPECT_EQ(ends.receiving.error(), kCodeMismatchText);
  EXPECT_FALSE(ends.offer_channel->authenticated);
  EXPECT_FALSE(ends.receive_channel->authenticated);
}

TEST(PairHandshakeTest, UnparsableCodeFailsBeforeSending) {
  auto [a, b] = tcp_pair();
  auto channel = channel_over(std::move(a));
  auto peer = channel_over(std::move(b));
  EXPECT_EQ(run_pair_handshake(*channel, PairSide::Offering, "ABC").error(), kCheckCodeText);
  // Nothing arrived at the peer.
  EXPECT_EQ(receive_pair_frame(*peer, std::chrono::milliseconds(600)).error(), kPeerSilentText);
}

TEST(PairHandshakeTest, MalformedFirstMessagesAreAMismatch) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> message;
  };
  std::vector<std::uint8_t> same_side(33, 0);
  Spake2State offering;
  std::array<std::uint8_t, 64> random{};
  random[0] = 7;
  ASSERT_TRUE(spake2_start(PairSide::Offering, "ABCDEFGH", random, offering));
  same_side.assign(offering.message.begin(), offering.message.end());  // "A" to an offerer
  std::vector<std::uint8_t> not_a_point(33, 0xFF);
  not_a_point[0] = 'B';
  const std::vector<Case> cases = {
      {"ThirtyTwoBytes", std::vector<std::uint8_t>(32, 1)},
      {"ThirtyFourBytes", std::vector<std::uint8_t>(34, 1)},
      {"SameSideLetter", same_side},
      {"NotAPoint", not_a_point},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [a, b] = tcp_pair();
    auto channel = channel_over(std::move(a));
    auto peer = channel_over(std::move(b));
    ASSERT_TRUE(send_pair_frame(*peer, c.message));
    auto result = run_pair_handshake(*channel, PairSide::Offering, "ABCDEFGH");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), kCodeMismatchText);
  }
}

TEST(PairHandshakeTest, ConfirmationCompareNeedsThirtyTwoEqualBytes) {
  std::array<std::uint8_t, 32> value{};
  value[5] = 9;
  std::array<std::uint8_t, 32> other = value;
  other[31] ^= 1;
  EXPECT_TRUE(confirm_values_match(value, value));
  EXPECT_FALSE(confirm_values_match(other, value));
  EXPECT_FALSE(confirm_values_match(std::span(value).first(31), value));
}

// What a body of code leaves on the stack it ran on. The body runs on a thread whose stack is a
// buffer of the test's own, below a padding that keeps the later scan's frames clear of where the
// body's frames were; the scan then looks for each needle in the whole buffer.
class StackProbe {
 public:
  struct Needle {
    std::string name;
    std::vector<std::uint8_t> bytes;
  };

  // The names of the needles found.
  static std::vector<std::string> leftovers(std::function<void()> body,
                                            std::vector<Needle> needles) {
    constexpr std::size_t kStackBytes = std::size_t{1} << 20;
    void* stack = std::aligned_alloc(4096, kStackBytes);
    ::memset(stack, 0, kStackBytes);
    StackProbe probe(std::move(body), std::move(needles),
                     std::span(static_cast<std::uint8_t*>(stack), kStackBytes));
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, stack, kStackBytes);
    pthread_t thread;
    EXPECT_EQ(pthread_create(&thread, &attr, &StackProbe::main, &probe), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    std::free(stack);
    return probe.found_;
  }

 private:
  StackProbe(std::function<void()> body, std::vector<Needle> needles, std::span<std::uint8_t> stack)
      : body_(std::move(body)), needles_(std::move(needles)), stack_(stack) {}

  static void* main(void* self) {
    auto& probe = *static_cast<StackProbe*>(self);
    run_deep(probe.body_);
#ifdef TAMBERLYN_ADDRESS_SANITIZER
    __asan_unpoison_memory_region(probe.stack_.data(), probe.stack_.size());
#endif
    for (const Needle& needle : probe.needles_) {
      if (::memmem(probe.stack_.data(), probe.stack_.size(), needle.bytes.data(),
                   needle.bytes.size()) != nullptr) {
        probe.found_.push_back(needle.name);
      }
    }
    return nullptr;
  }
  [[gnu::noinline]] static void run_deep(const std::function<void()>& body) {
    auto* padding = static_cast<volatile char*>(__builtin_alloca(65536));
    padding[0] = 1;
    body();
    padding[1] = 1;
  }

  std::function<void()> body_;
  std::vector<Needle> needles_;
  std::span<std::uint8_t> stack_;
  std::vector<std::string> found_;
};

// w, w·M and w·N of a canonical code: w as the handshake derives it, the two points as each
// side's first message less x·G for the secret scalar x that `random` gives.
std::vector<StackProbe::Needle> password_needles(std::string_view code,
                                                 std::span<const std::uint8_t, 64> random) {
  std::array<std::uint8_t, crypto_hash_sha512_BYTES> hashed{};
  crypto_hash_sha512(hashed.data(), reinterpret_cast<const unsigned char*>(code.data()),
                     code.size());
  std::array<std::uint8_t, 32> w{};
  crypto_core_ed25519_scalar_reduce(w.data(), hashed.data());
  std::array<std::uint8_t, 32> x{};
  crypto_core_ed25519_scalar_reduce(x.data(), random.data());
  std::array<std::uint8_t, 32> x_g{};
  EXPECT_EQ(crypto_scalarmult_ed25519_base_noclamp(x_g.data(), x.data()), 0);
  std::vector<StackProbe::Needle> needles{{"w", std::vector<std::uint8_t>(w.begin(), w.end())}};
  for (const PairSide side : {PairSide::Offering, PairSide::Receiving}) {
    Spake2State state;
    EXPECT_TRUE(spake2_start(side, code, random, state));
    std::vector<std::uint8_t> blind(32);
    EXPECT_EQ(crypto_core_ed25519_sub(blind.data(), state.message.data() + 1, x_g.data()), 0);
    needles.push_back({side == PairSide::Offering ? "w·M" : "w·N", std::move(blind)});
  }
  needles.push_back({"code", std::vector<std::uint8_t>(code.begin(), code.end())});
  return needles;
}

// Nothing derived from the code outlives the step that needed it, on success and on failure.
TEST(PairHandshakeTest, PasswordDerivedValuesAreWipedFromTheStack) {
  const std::string canonical = "7K2M9QXZ";
  std::array<std::uint8_t, 64> random{};
  random[0] = 3;
  const std::vector<StackProbe::Needle> needles = password_needles(canonical, random);
  const std::vector<std::string> none;
  for (const PairSide side : {PairSide::Offering, PairSide::Receiving}) {
    SCOPED_TRACE(side == PairSide::Offering ? "offering" : "receiving");
    Spake2State own;
    auto start = [&] { ASSERT_TRUE(spake2_start(side, canonical, random, own)); };
    EXPECT_EQ(StackProbe::leftovers(start, needles), none);
    Spake2State peer;
    ASSERT_TRUE(spake2_start(side == PairSide::Offering ? PairSide::Receiving : PairSide::Offering,
                             canonical, random, peer));
    SecretBytes shared;
    auto finish = [&] { ASSERT_TRUE(spake2_finish(own, peer.message, shared)); };
    EXPECT_EQ(StackProbe::leftovers(finish, needles), none);
  }
  // A handshake that ends at its first send: the canonical code went with it.
  auto [a, b] = tcp_pair();
  CancelFlag cancelled = test::new_flag();
  cancelled->store(true);
  auto channel = channel_over(std::move(a), cancelled);
  auto cut_short = [&] {
    EXPECT_EQ(run_pair_handshake(*channel, PairSide::Offering, "7k2m-9qxz").error(),
              kCancelledText);
  };
  EXPECT_EQ(StackProbe::leftovers(cut_short, needles), none);
}

// The Python side: edwards25519 from its equations, RFC 9382's M and N, the transcript, HKDF.
constexpr const char* kIndependentSpake2 = R"PY(
import hashlib, hmac, sys
p = 2**255 - 19
L = 2**252 + 27742317777372353535851937790883648493
d = -121665 * pow(121666, p - 2, p) % p
SQRT_M1 = pow(2, (p - 1) // 4, p)
def inv(x): return pow(x, p - 2, p)
def add(P, Q):
    (x1, y1), (x2, y2) = P, Q
    t = d * x1 * x2 * y1 * y2
    return ((x1 * y2 + x2 * y1) * inv(1 + t) % p, (y1 * y2 + x1 * x2) * inv(1 - t) % p)
def mul(n, P):
    R = (0, 1)
    while n:
        if n & 1: R = add(R, P)
        P = add(P, P); n >>= 1
    return R
def neg(P): return ((-P[0]) % p, P[1])
def dec(b):
    y = int.from_bytes(b, 'little'); s = y >> 255; y &= (1 << 255) - 1
    x2 = (y * y - 1) * inv(d * y * y + 1) % p
    x = pow(x2, (p + 3) // 8, p)
    if (x * x - x2) % p: x = x * SQRT_M1 % p
    assert (x * x - x2) % p == 0
    if x % 2 != s: x = p - x
    return (x, y)
def enc(P): return (P[1] | ((P[0] & 1) << 255)).to_bytes(32, 'little')
G = dec(bytes.fromhex('5866666666666666666666666666666666666666666666666666666666666666'))
M = dec(bytes.fromhex('d048032c6ea0b6d697ddc2e86bda85a33adac920f1bf18e1b0c6d166a5cecdaf'))
N = dec(bytes.fromhex('d3bfb518f44f3430f29d0c92af503865a1ed3281dc69b35dd868ba85f886c4ab'))
assert mul(L, M) == (0, 1) and mul(L, N) == (0, 1)
code, ra, rb = sys.stdin.read().split()
x = int.from_bytes(bytes.fromhex(ra), 'little') % L
y = int.from_bytes(bytes.fromhex(rb), 'little') % L
w = int.from_bytes(hashlib.sha512(code.encode()).digest(), 'little') % L
pA = add(mul(x, G), mul(w, M)); pB = add(mul(y, G), mul(w, N))
K = mul(8 * x % L, add(pB, neg(mul(w, N))))
assert K == mul(8 * y % L, add(pA, neg(mul(w, M))))
def part(b): return len(b).to_bytes(8, 'little') + b
tt = b''.join(part(v) for v in [b'tamberlyn-pair-offering', b'tamberlyn-pair-receiving',
                                enc(pA), enc(pB), enc(K), w.to_bytes(32, 'little')])
shared = hashlib.sha256(tt).digest()
prk = hmac.new(b'tamberlyn-pairing-v1', shared, hashlib.sha256).digest()
send_a = hmac.new(prk, b'send:tamberlyn-pair-offering\x01', hashlib.sha256).digest()
confirm_b = hmac.new(prk, b'confirm:tamberlyn-pair-receiving\x01', hashlib.sha256).digest()
print(enc(pA).hex(), enc(pB).hex(), shared.hex(), send_a.hex(), confirm_b.hex())
)PY";

TEST(PairHandshakeTest, Spake2MatchesAnIndependentImplementation) {
  std::array<std::uint8_t, 64> ra{};
  std::array<std::uint8_t, 64> rb{};
  crypto::random_bytes(ra);
  crypto::random_bytes(rb);
  Spake2State a;
  Spake2State b;
  ASSERT_TRUE(spake2_start(PairSide::Offering, "7K2M9QXZ", ra, a));
  ASSERT_TRUE(spake2_start(PairSide::Receiving, "7K2M9QXZ", rb, b));
  SecretBytes shared_a;
  SecretBytes shared_b;
  ASSERT_TRUE(spake2_finish(a, b.message, shared_a));
  ASSERT_TRUE(spake2_finish(b, a.message, shared_b));
  ASSERT_EQ(crypto::hex_lower(shared_a.span()), crypto::hex_lower(shared_b.span()));
  EXPECT_EQ(a.message[0], 'A');
  EXPECT_EQ(b.message[0], 'B');

  auto run = tamberlyn::test::run_python(
      kIndependentSpake2, "7K2M9QXZ " + crypto::hex_lower(ra) + " " + crypto::hex_lower(rb));
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const SecretBytes keys_a = derive_pair_keys(PairSide::Offering, shared_a.span());
  const SecretBytes keys_b = derive_pair_keys(PairSide::Receiving, shared_b.span());
  const std::string expected = crypto::hex_lower(std::span(a.message).subspan(1)) + " " +
                               crypto::hex_lower(std::span(b.message).subspan(1)) + " " +
                               crypto::hex_lower(shared_a.span()) + " " +
                               crypto::hex_lower(keys_a.span().first(32)) + " " +
                               crypto::hex_lower(keys_b.span().subspan(64, 32)) + "\n";
  EXPECT_EQ(run.out, expected);
}

}  // namespace
}  // namespace tamberlyn::pair
