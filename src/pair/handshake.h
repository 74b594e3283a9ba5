// The pairing handshake: SPAKE2 over the edwards25519 group on the eight-character code, then
// an HKDF-SHA-256 key schedule and a key confirmation both ways. Nothing of it is sealed; a
// wrong code shows only in the confirmation, and both ends see the same mismatch.
//
// SPAKE2 here (as in RFC 9382, edwards25519 with SHA-256): w = SHA-512(code) reduced modulo
// the group order; side A sends X + w*M, side B sends Y + w*N, with M and N the RFC's points;
// K = h*x*(pB - w*N) on side A, h*y*(pA - w*M) on side B, with the cofactor h = 8; the shared
// secret is SHA-256 of the transcript: the identities of A and B, pA, pB, K and w, each
// preceded by its length as 8 bytes little-endian.
//
// Runs on the caller's thread and holds no lock of the application.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "pair/channel.h"

namespace tamberlyn::pair {

enum class PairSide { Offering, Receiving };

inline constexpr std::string_view kOfferingIdentity = "tamberlyn-pair-offering";
inline constexpr std::string_view kReceivingIdentity = "tamberlyn-pair-receiving";
inline constexpr std::size_t kSpake2MessageBytes = 33;
inline constexpr std::size_t kConfirmationBytes = 32;

// One side's state between sending its message and finishing. Its scalars are wiped when it
// goes.
struct Spake2State {
  PairSide side = PairSide::Offering;
  SecretBytes secret_scalar;    // x or y
  SecretBytes password_scalar;  // w
  std::array<std::uint8_t, kSpake2MessageBytes> message{};
};

// Starts SPAKE2 for `side` with the code's bytes and 64 random bytes for the secret scalar.
// False only when the group arithmetic refuses (a scalar of zero).
[[nodiscard]] bool spake2_start(PairSide side, std::string_view code,
                                std::span<const std::uint8_t, 64> random, Spake2State& state);
// The 32-byte shared secret from the peer's message; false for a message of the wrong length,
// side letter or point encoding.
[[nodiscard]] bool spake2_finish(const Spake2State& state, std::span<const std::uint8_t> peer,
                                 SecretBytes& shared);

// The 128 bytes of key material for `side` from the shared secret: send key, receive key, own
// confirmation value, expected peer confirmation value.
[[nodiscard]] SecretBytes derive_pair_keys(PairSide side, std::span<const std::uint8_t> shared);

// Both exchanges on a connected, unauthenticated channel; on success the channel keeps its key
// material and is authenticated, and the caller gets a copy. "불러오기 코드를 확인하세요" for a
// code that does not parse (nothing sent), "불러오기 코드가 맞지 않습니다" for a bad peer message
// or confirmation, and the frame layer's texts unchanged.
[[nodiscard]] PairResult<SecretBytes> run_pair_handshake(PairChannel& channel, PairSide side,
                                                         std::string_view code);

// Equal exactly when both are 32 bytes with the same content; the time does not depend on where
// they differ.
[[nodiscard]] bool confirm_values_match(std::span<const std::uint8_t> received,
                                        std::span<const std::uint8_t> expected);

}  // namespace tamberlyn::pair
