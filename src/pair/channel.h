// The pairing channel: one TCP connection between the offering and the receiving device,
// carrying length-prefixed frames (4-byte big-endian length, 1 byte to 4 MiB of payload).
// The handshake's two exchanges go in plain frames; every later frame holds one sealed message
// (XChaCha20-Poly1305 under the sender's send key, a fresh random nonce in front).
//
// Order on one connection: SPAKE2 messages both ways, confirmations both ways (the channel is
// then authenticated), Hello (receiving to offering), Opening, snapshot chunks, Outcome. One
// connection carries one transfer; after any failure it is never used again.
//
// Thread safety: one thread drives a channel. The socket sits behind a mutex only so that a
// frame is always written or read whole; the cancel flag may be set from any thread and stops
// a wait within about half a second (the socket's time-outs).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/fs.h"
#include "common/poison_mutex.h"
#include "common/time.h"
#include "pair/texts.h"

namespace tamberlyn::pair {

inline constexpr std::uint32_t kMaxPairFrameBytes = 4'194'304;       // 4 MiB
inline constexpr std::size_t kMaxSnapshotChunkBytes = 2'097'152;     // 2 MiB
inline constexpr std::uint64_t kMaxPairSnapshotBytes = 2'147'483'648;  // 2 GiB
inline constexpr std::chrono::seconds kPairFrameWait{180};
inline constexpr std::string_view kPairSealAad = "tamberlyn-pairing-v1";
inline constexpr std::size_t kSealOverheadBytes = 40;  // nonce and tag
inline constexpr std::size_t kPairKeyMaterialBytes = 128;

struct PairChannel {
  // Connected, TCP_NODELAY on, 500 ms send and receive time-outs (setup_pair_connection).
  PoisonMutex<fs::UniqueFd> socket;
  // The latest end of any frame wait while the channel is not authenticated.
  MonoTime code_deadline{};
  CancelFlag cancel_flag;
  bool authenticated = false;
  // Send key (0..31), receive key (32..63), own and expected confirmation values (64..127),
  // from the handshake; wiped when the channel goes.
  SecretBytes key_material;
  // The clock of every deadline of this channel; it outlives the channel.
  const MonotonicClock* clock = &system_monotonic_clock();

  [[nodiscard]] std::span<const std::uint8_t, 32> send_key() const {
    return std::span<const std::uint8_t, 32>(key_material.data(), 32);
  }
  [[nodiscard]] std::span<const std::uint8_t, 32> receive_key() const {
    return std::span<const std::uint8_t, 32>(key_material.data() + 32, 32);
  }
  // Wipes the keys; the channel can no longer seal or open.
  void forget_keys() noexcept { key_material.clear(); }
};

// The instant at which a wait of `seconds` that starts now must end: cut to the code deadline
// while the channel is not authenticated.
[[nodiscard]] MonoTime pair_frame_deadline(const PairChannel& channel,
                                           std::chrono::nanoseconds wait);

// One frame. Fails with the frame layer's texts; nothing is written for a payload outside
// 1 byte to 4 MiB.
[[nodiscard]] PairResult<void> send_pair_frame(PairChannel& channel,
                                               std::span<const std::uint8_t> payload);
// One frame's payload, header and payload within one deadline. An announced length outside
// 1..4 MiB fails before anything is allocated.
[[nodiscard]] PairResult<SecretBytes> receive_pair_frame(PairChannel& channel,
                                                         std::chrono::nanoseconds wait =
                                                             kPairFrameWait);

// The 24-byte random nonce, then ciphertext and tag of `plaintext` under `key` with the
// associated data "tamberlyn-pairing-v1".
[[nodiscard]] PairResult<std::vector<std::uint8_t>> seal_pair_message(
    std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> plaintext);
// The plaintext; "불러오기 통로가 닫혔습니다" for 24 bytes or fewer or a tag that does not verify.
[[nodiscard]] PairResult<SecretBytes> open_pair_message(std::span<const std::uint8_t, 32> key,
                                                        std::span<const std::uint8_t> sealed);

struct PairHello {
  std::string device;
};

struct PairOffer {
  std::string device;
  std::string vault;  // hyphenated lower-case UUID text, read but not acted on
  std::uint64_t base = 0;
  std::uint64_t bytes = 0;
};

struct PairStop {
  std::string reason;
};

struct PairOpening {
  // Exactly one is set.
  std::optional<PairOffer> offer;
  std::optional<PairStop> stop;
};

struct PairOutcome {
  std::string device;
  bool adopted = false;
  std::uint64_t added = 0;
  std::uint64_t updated = 0;
  std::uint64_t removed = 0;
  std::uint64_t conflicts = 0;
  bool peer_notified = true;
};

// The compact JSON of each message, every member written, in the order of the structs (the
// Opening's "kind" first).
[[nodiscard]] std::string hello_json(const PairHello& hello);
[[nodiscard]] std::string opening_json(const PairOpening& opening);
[[nodiscard]] std::string outcome_json(const PairOutcome& outcome);

// The plaintext parsers: every member required, unknown ones ignored, numbers non-negative
// integers of 64 bits, nothing after the value; "불러오기 내용을 읽지 못했습니다" otherwise.
[[nodiscard]] PairResult<PairHello> parse_hello(std::span<const std::uint8_t> plaintext);
[[nodiscard]] PairResult<PairOpening> parse_opening(std::span<const std::uint8_t> plaintext);
[[nodiscard]] PairResult<PairOutcome> parse_outcome(std::span<const std::uint8_t> plaintext);

// The writers: the message's JSON sealed with the send key.
[[nodiscard]] PairResult<std::vector<std::uint8_t>> write_hello(
    std::span<const std::uint8_t, 32> send_key, const PairHello& hello);
[[nodiscard]] PairResult<std::vector<std::uint8_t>> write_opening(
    std::span<const std::uint8_t, 32> send_key, const PairOpening& opening);
[[nodiscard]] PairResult<std::vector<std::uint8_t>> write_pair_outcome(
    std::span<const std::uint8_t, 32> send_key, const PairOutcome& outcome);
// Sends a sealed Outcome, or passes the sealing failure on without sending.
[[nodiscard]] PairResult<void> send_pair_outcome(
    const PairResult<std::vector<std::uint8_t>>& sealed, PairChannel& channel);

// The readers: open with the receive key, parse, and wipe the plaintext either way.
[[nodiscard]] PairResult<PairHello> read_hello(std::span<const std::uint8_t, 32> receive_key,
                                               std::span<const std::uint8_t> payload);
[[nodiscard]] PairResult<PairOpening> read_opening(
    std::span<const std::uint8_t, 32> receive_key, std::span<const std::uint8_t> payload);
[[nodiscard]] PairResult<PairOutcome> read_pair_outcome(
    std::span<const std::uint8_t, 32> receive_key, std::span<const std::uint8_t> payload);

// What the receiving device sends after the last chunk: {"kind":"ready"} once it holds the whole
// snapshot checked and only waits for the offering device's word to take it in; its Outcome
// (a receiver that does not ask first); or, when it takes nothing, why, in the form of the
// Opening's stop ({"kind":"stop","reason":…}). A peer that knows only the Outcome reads the
// other two as unreadable, never as a success.
struct PairReply {
  // Exactly one is set.
  bool ready = false;
  std::optional<PairOutcome> outcome;
  std::optional<PairStop> refused;
};
[[nodiscard]] PairResult<PairReply> read_pair_reply(std::span<const std::uint8_t, 32> receive_key,
                                                    std::span<const std::uint8_t> payload);
[[nodiscard]] PairResult<std::vector<std::uint8_t>> write_pair_refusal(
    std::span<const std::uint8_t, 32> send_key, std::string_view reason);
[[nodiscard]] PairResult<std::vector<std::uint8_t>> write_pair_ready(
    std::span<const std::uint8_t, 32> send_key);

// The offering device's word on a ready receiver: {"kind":"commit"} (take it in) or a stop with
// the reason it ends the transfer.
struct PairVerdict {
  bool commit = false;
  std::optional<PairStop> stop;
};
[[nodiscard]] PairResult<PairVerdict> read_pair_verdict(
    std::span<const std::uint8_t, 32> receive_key, std::span<const std::uint8_t> payload);
[[nodiscard]] PairResult<std::vector<std::uint8_t>> write_pair_commit(
    std::span<const std::uint8_t, 32> send_key);

}  // namespace tamberlyn::pair
