#include "pair/channel.h"

#include <sys/socket.h>

#include <cerrno>
#include <exception>
#include <optional>
#include <string>

#include "common/crypto.h"
#include "common/json.h"
#include "common/record_codec.h"

namespace tamberlyn::pair {

namespace {

// What one socket call's result means for the frame loop.
enum class IoStep { Advanced, Retry };

PairResult<IoStep> judge_socket_call(ssize_t n, int err) {
  if (n > 0) return IoStep::Advanced;
  if (n == 0) return pair_failure(kPeerClosedText);
  if (err == EAGAIN || err == EWOULDBLOCK || err == ETIMEDOUT || err == EINTR) {
    return IoStep::Retry;
  }
  return pair_failure(kChannelBrokenText);
}

// The checks before every socket call of a frame.
PairResult<void> before_socket_call(const PairChannel& channel, MonoTime deadline) {
  if (channel.cancel_flag && channel.cancel_flag->load()) return pair_failure(kCancelledText);
  if (channel.clock->now() >= deadline) return pair_failure(kPeerSilentText);
  return {};
}

PairResult<void> send_pair_bytes(const PairChannel& channel, int fd,
                                 std::span<const std::uint8_t> bytes, MonoTime deadline) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (auto ok = before_socket_call(channel, deadline); !ok) return ok;
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    const int err = errno;
    auto step = judge_socket_call(n, err);
    if (!step) return std::unexpected(std::move(step).error());
    if (*step == IoStep::Advanced) done += static_cast<std::size_t>(n);
  }
  return {};
}

// Reads exactly `out.size()` bytes before the deadline.
PairResult<void> receive_pair_bytes(const PairChannel& channel, int fd, std::span<std::uint8_t> out,
                                    MonoTime deadline) {
  std::size_t done = 0;
  while (done < out.size()) {
    if (auto ok = before_socket_call(channel, deadline); !ok) return ok;
    const ssize_t n = ::recv(fd, out.data() + done, out.size() - done, 0);
    const int err = errno;
    auto step = judge_socket_call(n, err);
    if (!step) return std::unexpected(std::move(step).error());
    if (*step == IoStep::Advanced) done += static_cast<std::size_t>(n);
  }
  return {};
}

// The messages: objects only, every member required, unknown members skipped.
constexpr json::Member<PairHello> kHelloMembers[] = {
    json::field<&PairHello::device>("device", json::text),
};
constexpr json::Record<PairHello> kHelloRecord{
    "struct PairHello", kHelloMembers, json::UnknownKeys::Skip, json::RecordForm::ObjectOnly};

// An Opening's members after its "kind".
constexpr json::Member<PairOffer> kOfferMembers[] = {
    json::field<&PairOffer::device>("device", json::text),
    json::field<&PairOffer::vault>("vault", json::text),
    json::field<&PairOffer::base>("base", json::u64),
    json::field<&PairOffer::bytes>("bytes", json::u64),
};
constexpr json::Record<PairOffer> kOfferRecord{
    "struct PairOffer", kOfferMembers, json::UnknownKeys::Skip, json::RecordForm::ObjectOnly};

constexpr json::Member<PairStop> kStopMembers[] = {
    json::field<&PairStop::reason>("reason", json::text),
};
constexpr json::Record<PairStop> kStopRecord{"struct PairStop", kStopMembers,
                                             json::UnknownKeys::Skip, json::RecordForm::ObjectOnly};

constexpr json::Member<PairOutcome> kOutcomeMembers[] = {
    json::field<&PairOutcome::device>("device", json::text),
    json::field<&PairOutcome::adopted>("adopted", json::boolean),
    json::field<&PairOutcome::added>("added", json::u64),
    json::field<&PairOutcome::updated>("updated", json::u64),
    json::field<&PairOutcome::removed>("removed", json::u64),
    json::field<&PairOutcome::conflicts>("conflicts", json::u64),
    json::field<&PairOutcome::peer_notified>("peer_notified", json::boolean),
};
constexpr json::Record<PairOutcome> kOutcomeRecord{
    "struct PairOutcome", kOutcomeMembers, json::UnknownKeys::Skip, json::RecordForm::ObjectOnly};

// The "kind" of a tagged message, read alone.
struct MessageKind {
  std::string kind;
};
constexpr json::Member<MessageKind> kKindMembers[] = {
    json::field<&MessageKind::kind>("kind", json::text),
};
constexpr json::Record<MessageKind> kKindRecord{
    "struct MessageKind", kKindMembers, json::UnknownKeys::Skip, json::RecordForm::ObjectOnly};

// The parsed value, or none when the text is not JSON.
std::optional<json::Value> parse_message(std::span<const std::uint8_t> plaintext) {
  auto value = json::parse(plaintext);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// The message of `record` in a parsed value, or none when it is not one.
template <class T>
std::optional<T> read_message(const std::optional<json::Value>& value,
                              const json::Record<T>& record) {
  if (!value) return std::nullopt;
  T out{};
  if (!json::read_record_into(*value, out, record)) return std::nullopt;
  return out;
}

std::string to_plain(SecretString text) { return std::string(text.data(), text.size()); }

// Seals a message's JSON text and wipes the text.
PairResult<std::vector<std::uint8_t>> seal_json(std::span<const std::uint8_t, 32> key,
                                                std::string text) {
  auto sealed = seal_pair_message(key, as_bytes(text));
  drop_zeroizing_bytes(text);
  return sealed;
}

template <class Message, class Parse>
PairResult<Message> open_and_parse(std::span<const std::uint8_t, 32> key,
                                   std::span<const std::uint8_t> payload, Parse parse) {
  auto plaintext = open_pair_message(key, payload);
  if (!plaintext) return std::unexpected(std::move(plaintext).error());
  auto message = parse(plaintext->span());
  plaintext->clear();
  return message;
}

}  // namespace

MonoTime pair_frame_deadline(const PairChannel& channel, std::chrono::nanoseconds wait) {
  const MonoTime end = channel.clock->now() + wait;
  if (!channel.authenticated && channel.code_deadline < end) return channel.code_deadline;
  return end;
}

PairResult<void> send_pair_frame(PairChannel& channel, std::span<const std::uint8_t> payload) {
  if (payload.empty() || payload.size() > kMaxPairFrameBytes) return pair_failure(kSendSizeText);
  auto socket = channel.socket.lock();
  if (!socket) return pair_failure(kChannelClosedText);
  const MonoTime deadline = pair_frame_deadline(channel, kPairFrameWait);
  const auto n = static_cast<std::uint32_t>(payload.size());
  const std::array<std::uint8_t, 4> header{static_cast<std::uint8_t>(n >> 24),
                                           static_cast<std::uint8_t>(n >> 16),
                                           static_cast<std::uint8_t>(n >> 8),
                                           static_cast<std::uint8_t>(n)};
  const int fd = (*socket)->get();
  if (auto ok = send_pair_bytes(channel, fd, header, deadline); !ok) return ok;
  return send_pair_bytes(channel, fd, payload, deadline);
}

PairResult<SecretBytes> receive_pair_frame(PairChannel& channel, std::chrono::nanoseconds wait) {
  auto socket = channel.socket.lock();
  if (!socket) return pair_failure(kChannelClosedText);
  const MonoTime deadline = pair_frame_deadline(channel, wait);
  const int fd = (*socket)->get();
  std::array<std::uint8_t, 4> header{};
  if (auto ok = receive_pair_bytes(channel, fd, header, deadline); !ok) {
    return std::unexpected(std::move(ok).error());
  }
  const std::uint32_t n = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                          (std::uint32_t{header[2]} << 8) | std::uint32_t{header[3]};
  if (n == 0 || n > kMaxPairFrameBytes) return pair_failure(kReceiveSizeText);
  SecretBytes payload(n);
  if (auto ok = receive_pair_bytes(channel, fd, payload.span(), deadline); !ok) {
    return std::unexpected(std::move(ok).error());
  }
  return payload;
}

PairResult<std::vector<std::uint8_t>> seal_pair_message(std::span<const std::uint8_t, 32> key,
                                                        std::span<const std::uint8_t> plaintext) {
  std::vector<std::uint8_t> out;
  try {
    out.resize(plaintext.size() + kSealOverheadBytes);
    crypto::random_bytes(std::span(out).first(crypto::kXChaChaNonceBytes));
  } catch (...) {
    return pair_failure(kChannelClosedText);
  }
  const std::span<const std::uint8_t, 24> nonce(out.data(), 24);
  if (!crypto::xchacha20poly1305_encrypt(key, nonce, as_bytes(kPairSealAad), plaintext,
                                         std::span(out).subspan(crypto::kXChaChaNonceBytes))) {
    return pair_failure(kChannelClosedText);
  }
  return out;
}

PairResult<SecretBytes> open_pair_message(std::span<const std::uint8_t, 32> key,
                                          std::span<const std::uint8_t> sealed) {
  if (sealed.size() < kSealOverheadBytes) return pair_failure(kChannelClosedText);
  const std::span<const std::uint8_t, 24> nonce(sealed.data(), 24);
  SecretBytes plaintext(sealed.size() - kSealOverheadBytes);
  if (!crypto::xchacha20poly1305_decrypt(key, nonce, as_bytes(kPairSealAad),
                                         sealed.subspan(crypto::kXChaChaNonceBytes),
                                         plaintext.span())) {
    return pair_failure(kChannelClosedText);
  }
  return plaintext;
}

std::string hello_json(const PairHello& hello) {
  json::Writer w;
  json::write_record(w, hello, kHelloRecord);
  return to_plain(w.take());
}

std::string opening_json(const PairOpening& opening) {
  json::Writer w;
  w.begin_object();
  w.key("kind");
  if (opening.offer) {
    w.string("offer");
    json::write_record_members(w, *opening.offer, kOfferRecord);
  } else {
    w.string("stop");
    json::write_record_members(w, opening.stop.value_or(PairStop{}), kStopRecord);
  }
  w.end_object();
  return to_plain(w.take());
}

std::string outcome_json(const PairOutcome& outcome) {
  json::Writer w;
  json::write_record(w, outcome, kOutcomeRecord);
  return to_plain(w.take());
}

PairResult<PairHello> parse_hello(std::span<const std::uint8_t> plaintext) {
  auto hello = read_message(parse_message(plaintext), kHelloRecord);
  if (!hello) return pair_failure(kMessageUnreadableText);
  return std::move(*hello);
}

PairResult<PairOpening> parse_opening(std::span<const std::uint8_t> plaintext) {
  const auto value = parse_message(plaintext);
  const auto kind = read_message(value, kKindRecord);
  if (!kind) return pair_failure(kMessageUnreadableText);
  PairOpening opening;
  if (kind->kind == "offer") {
    opening.offer = read_message(value, kOfferRecord);
    if (!opening.offer) return pair_failure(kMessageUnreadableText);
  } else if (kind->kind == "stop") {
    opening.stop = read_message(value, kStopRecord);
    if (!opening.stop) return pair_failure(kMessageUnreadableText);
  } else {
    return pair_failure(kMessageUnreadableText);
  }
  return opening;
}

PairResult<PairOutcome> parse_outcome(std::span<const std::uint8_t> plaintext) {
  auto outcome = read_message(parse_message(plaintext), kOutcomeRecord);
  if (!outcome) return pair_failure(kMessageUnreadableText);
  return std::move(*outcome);
}

PairResult<std::vector<std::uint8_t>> write_hello(std::span<const std::uint8_t, 32> send_key,
                                                  const PairHello& hello) {
  return seal_json(send_key, hello_json(hello));
}

PairResult<std::vector<std::uint8_t>> write_opening(std::span<const std::uint8_t, 32> send_key,
                                                    const PairOpening& opening) {
  return seal_json(send_key, opening_json(opening));
}

PairResult<std::vector<std::uint8_t>> write_pair_outcome(
    std::span<const std::uint8_t, 32> send_key, const PairOutcome& outcome) {
  return seal_json(send_key, outcome_json(outcome));
}

PairResult<void> send_pair_outcome(const PairResult<std::vector<std::uint8_t>>& sealed,
                                   PairChannel& channel) {
  if (!sealed) return std::unexpected(sealed.error());
  return send_pair_frame(channel, *sealed);
}

PairResult<PairHello> read_hello(std::span<const std::uint8_t, 32> receive_key,
                                 std::span<const std::uint8_t> payload) {
  return open_and_parse<PairHello>(receive_key, payload, parse_hello);
}

PairResult<PairOpening> read_opening(std::span<const std::uint8_t, 32> receive_key,
                                     std::span<const std::uint8_t> payload) {
  return open_and_parse<PairOpening>(receive_key, payload, parse_opening);
}

PairResult<PairOutcome> read_pair_outcome(std::span<const std::uint8_t, 32> receive_key,
                                          std::span<const std::uint8_t> payload) {
  return open_and_parse<PairOutcome>(receive_key, payload, parse_outcome);
}

namespace {

// The "kind" of a small tagged message, when it is one.
std::optional<std::string> message_kind(std::span<const std::uint8_t> plaintext) {
  auto kind = read_message(parse_message(plaintext), kKindRecord);
  if (!kind) return std::nullopt;
  return std::move(kind->kind);
}

PairResult<std::vector<std::uint8_t>> seal_kind(std::span<const std::uint8_t, 32> key,
                                                std::string_view kind) {
  json::Writer w;
  json::write_record(w, MessageKind{std::string(kind)}, kKindRecord);
  return seal_json(key, to_plain(w.take()));
}

}  // namespace

PairResult<PairReply> read_pair_reply(std::span<const std::uint8_t, 32> receive_key,
                                      std::span<const std::uint8_t> payload) {
  auto plaintext = open_pair_message(receive_key, payload);
  if (!plaintext) return std::unexpected(std::move(plaintext).error());
  PairReply reply;
  if (auto outcome = parse_outcome(plaintext->span())) {
    reply.outcome = std::move(*outcome);
  } else if (message_kind(plaintext->span()) == "ready") {
    reply.ready = true;
  } else if (auto opening = parse_opening(plaintext->span()); opening && opening->stop) {
    reply.refused = std::move(*opening->stop);
  }
  plaintext->clear();
  if (!reply.ready && !reply.outcome && !reply.refused) {
    return pair_failure(kMessageUnreadableText);
  }
  return reply;
}

PairResult<std::vector<std::uint8_t>> write_pair_refusal(std::span<const std::uint8_t, 32> send_key,
                                                         std::string_view reason) {
  PairOpening stop;
  stop.stop = PairStop{std::string(reason)};
  return write_opening(send_key, stop);
}

PairResult<std::vector<std::uint8_t>> write_pair_ready(std::span<const std::uint8_t, 32> send_key) {
  return seal_kind(send_key, "ready");
}

PairResult<PairVerdict> read_pair_verdict(std::span<const std::uint8_t, 32> receive_key,
                                          std::span<const std::uint8_t> payload) {
  auto plaintext = open_pair_message(receive_key, payload);
  if (!plaintext) return std::unexpected(std::move(plaintext).error());
  PairVerdict verdict;
  if (message_kind(plaintext->span()) == "commit") {
    verdict.commit = true;
  } else if (auto opening = parse_opening(plaintext->span()); opening && opening->stop) {
    verdict.stop = std::move(*opening->stop);
  }
  plaintext->clear();
  if (!verdict.commit && !verdict.stop) return pair_failure(kMessageUnreadableText);
  return verdict;
}

PairResult<std::vector<std::uint8_t>> write_pair_commit(
    std::span<const std::uint8_t, 32> send_key) {
  return seal_kind(send_key, "commit");
}

}  // namespace tamberlyn::pair
