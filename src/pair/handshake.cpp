#include "pair/handshake.h"

#include <sodium.h>

#include "common/crypto.h"
#include "pair/code.h"

namespace tamberlyn::pair {

namespace {

// The blinding points of RFC 9382 for edwards25519.
constexpr std::array<std::uint8_t, 32> kSpakeM = {
    0xd0, 0x48, 0x03, 0x2c, 0x6e, 0xa0, 0xb6, 0xd6, 0x97, 0xdd, 0xc2, 0xe8, 0x6b, 0xda, 0x85, 0xa3,
    0x3a, 0xda, 0xc9, 0x20, 0xf1, 0xbf, 0x18, 0xe1, 0xb0, 0xc6, 0xd1, 0x66, 0xa5, 0xce, 0xcd, 0xaf};
constexpr std::array<std::uint8_t, 32> kSpakeN = {
    0xd3, 0xbf, 0xb5, 0x18, 0xf4, 0x4f, 0x34, 0x30, 0xf2, 0x9d, 0x0c, 0x92, 0xaf, 0x50, 0x38, 0x65,
    0xa1, 0xed, 0x32, 0x81, 0xdc, 0x69, 0xb3, 0x5d, 0xd8, 0x68, 0xba, 0x85, 0xf8, 0x86, 0xc4, 0xab};
constexpr std::uint8_t kCofactor = 8;

std::uint8_t side_letter(PairSide side) { return side == PairSide::Offering ? 'A' : 'B'; }

std::string_view own_identity(PairSide side) {
  return side == PairSide::Offering ? kOfferingIdentity : kReceivingIdentity;
}
std::string_view peer_identity(PairSide side) {
  return side == PairSide::Offering ? kReceivingIdentity : kOfferingIdentity;
}

void transcript_part(crypto::Sha256& h, std::span<const std::uint8_t> part) {
  std::array<std::uint8_t, 8> length{};
  std::uint64_t n = part.size();
  for (auto& b : length) {
    b = static_cast<std::uint8_t>(n);
    n >>= 8;
  }
  h.update(length);
  h.update(part);
}

SecretBytes expand(std::span<const std::uint8_t> shared, std::string_view prefix,
                   std::string_view identity) {
  std::string info = std::string(prefix) + std::string(identity);
  SecretBytes out(32);
  // Extract with the salt, then one Expand block: 32 bytes never exceed HKDF's limit.
  if (!crypto::hkdf_sha256(shared, as_bytes(kPairSealAad), as_bytes(info), out.span())) {
    out.clear();
  }
  return out;
}

}  // namespace

bool spake2_start(PairSide side, std::string_view code, std::span<const std::uint8_t, 64> random,
                  Spake2State& state) {
  crypto::ensure_initialized();
  state.side = side;
  state.secret_scalar = SecretBytes(crypto_core_ed25519_SCALARBYTES);
  state.password_scalar = SecretBytes(crypto_core_ed25519_SCALARBYTES);
  crypto_core_ed25519_scalar_reduce(state.secret_scalar.data(), random.data());
  SecretBytes hashed(crypto_hash_sha512_BYTES);
  crypto_hash_sha512(hashed.data(), reinterpret_cast<const unsigned char*>(code.data()),
                     code.size());
  crypto_core_ed25519_scalar_reduce(state.password_scalar.data(), hashed.data());

  std::array<std::uint8_t, 32> own{};
  // w·M or w·N: with the public message it gives away X or Y.
  std::array<std::uint8_t, 32> blind{};
  const WipeOnExit wipe_own(own);
  const WipeOnExit wipe_blind(blind);
  const auto& mask = side == PairSide::Offering ? kSpakeM : kSpakeN;
  if (crypto_scalarmult_ed25519_base_noclamp(own.data(), state.secret_scalar.data()) != 0 ||
      crypto_scalarmult_ed25519_noclamp(blind.data(), state.password_scalar.data(), mask.data()) !=
          0) {
    return false;
  }
  state.message[0] = side_letter(side);
  return crypto_core_ed25519_add(state.message.data() + 1, own.data(), blind.data()) == 0;
}

bool spake2_finish(const Spake2State& state, std::span<const std::uint8_t> peer,
                   SecretBytes& shared) {
  const PairSide peer_side =
      state.side == PairSide::Offering ? PairSide::Receiving : PairSide::Offering;
  if (peer.size() != kSpake2MessageBytes || peer[0] != side_letter(peer_side)) return false;
  const std::uint8_t* peer_point = peer.data() + 1;
  if (crypto_core_ed25519_is_valid_point(peer_point) != 1) return false;

  const auto& peer_mask = state.side == PairSide::Offering ? kSpakeN : kSpakeM;
  std::array<std::uint8_t, 32> unblind{};
  const WipeOnExit wipe_unblind(unblind);
  SecretBytes base(32);
  SecretBytes scalar(32);
  SecretBytes k(32);
  std::array<std::uint8_t, 32> cofactor{};
  cofactor[0] = kCofactor;
  if (crypto_scalarmult_ed25519_noclamp(unblind.data(), state.password_scalar.data(),
                                        peer_mask.data()) != 0 ||
      crypto_core_ed25519_sub(base.data(), peer_point, unblind.data()) != 0) {
    return false;
  }
  crypto_core_ed25519_scalar_mul(scalar.data(), state.secret_scalar.data(), cofactor.data());
  if (crypto_scalarmult_ed25519_noclamp(k.data(), scalar.data(), base.data()) != 0) return false;

  const std::span<const std::uint8_t> own_point(state.message.data() + 1, 32);
  const std::span<const std::uint8_t> p_a = state.side == PairSide::Offering
                                                ? own_point
                                                : std::span<const std::uint8_t>(peer_point, 32);
  const std::span<const std::uint8_t> p_b = state.side == PairSide::Offering
                                                ? std::span<const std::uint8_t>(peer_point, 32)
                                                : own_point;
  crypto::Sha256 h;
  transcript_part(h, as_bytes(kOfferingIdentity));
  transcript_part(h, as_bytes(kReceivingIdentity));
  transcript_part(h, p_a);
  transcript_part(h, p_b);
  transcript_part(h, k.span());
  transcript_part(h, state.password_scalar.span());
  Digest32 digest = h.finish();
  shared = SecretBytes(std::span<const std::uint8_t>(digest));
  sodium_memzero(digest.data(), digest.size());
  return true;
}

SecretBytes derive_pair_keys(PairSide side, std::span<const std::uint8_t> shared) {
  SecretBytes out;
  out.reserve(kPairKeyMaterialBytes);
  SecretBytes send = expand(shared, "send:", own_identity(side));
  SecretBytes receive = expand(shared, "send:", peer_identity(side));
  SecretBytes confirm = expand(shared, "confirm:", own_identity(side));
  SecretBytes expected = expand(shared, "confirm:", peer_identity(side));
  for (const SecretBytes* part : {&send, &receive, &confirm, &expected}) out.append(part->span());
  return out;
}

bool confirm_values_match(std::span<const std::uint8_t> received,
                          std::span<const std::uint8_t> expected) {
  if (received.size() != kConfirmationBytes || expected.size() != kConfirmationBytes) {
    return false;
  }
  return crypto::constant_time_equal(received, expected);
}

PairResult<SecretBytes> run_pair_handshake(PairChannel& channel, PairSide side,
                                           std::string_view code) {
  std::string canonical;
  // The canonical code is the password itself.
  const WipeOnExit wipe_canonical(canonical);
  if (!parse_pairing_code(code, canonical)) return pair_failure(kCheckCodeText);

  SecretBytes random(64);
  crypto::random_bytes(random.span());
  Spake2State state;
  if (!spake2_start(side, canonical, std::span<const std::uint8_t, 64>(random.data(), 64), state)) {
    return pair_failure(kCodeMismatchText);
  }
  random.clear();

  if (auto sent = send_pair_frame(channel, state.message); !sent) {
    return std::unexpected(std::move(sent).error());
  }
  auto peer = receive_pair_frame(channel, kPairFrameWait);
  if (!peer) return std::unexpected(std::move(peer).error());
  SecretBytes shared;
  if (!spake2_finish(state, peer->span(), shared)) return pair_failure(kCodeMismatchText);
  SecretBytes keys = derive_pair_keys(side, shared.span());
  shared.clear();
  if (keys.size() != kPairKeyMaterialBytes) return pair_failure(kCodeMismatchText);

  if (auto sent = send_pair_frame(channel, keys.span().subspan(64, 32)); !sent) {
    return std::unexpected(std::move(sent).error());
  }
  auto confirmation = receive_pair_frame(channel, kPairFrameWait);
  if (!confirmation) return std::unexpected(std::move(confirmation).error());
  if (!confirm_values_match(confirmation->span(), keys.span().subspan(96, 32))) {
    return pair_failure(kCodeMismatchText);
  }
  channel.key_material = keys.clone();
  channel.authenticated = true;
  return keys;
}

}  // namespace tamberlyn::pair
