#include "pair/channel.h"

#include <sys/socket.h>

#include <cerrno>
#include <exception>
#include <optional>
#include <string>

#include "common/crypto.h"
#include "common/json.h"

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

std::string_view member_text(const json::Value& v) {
  const auto& s = v.get_ref<const SecretString&>();
  return {s.data(), s.size()};
}

// The parsed object, or none when the text is not one JSON object.
std::optional<json::Value> parse_object(std::span<const std::uint8_t> plaintext) {
  auto value = json::parse(plaintext);
  if (!value || !value->is_object()) return std::nullopt;
  return std::move(*value);
}

bool read_text(const json::Value& object, std::string_view key, std::string& out) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return false;
  out = std::string(member_text(*it));
  return true;
}

bool read_u64(const json::Value& object, std::string_view key, std::uint64_t& out) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_unsigned()) return false;
  out = it->get<std::uint64_t>();
  return true;
}

bool read_bool(const json::Value& object, std::string_view key, bool& out) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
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
  w.begin_object();
  w.key("device");
  w.string(hello.device);
  w.end_object();
  return to_plain(w.take());
}

std::string opening_json(const PairOpening& opening) {
  json::Writer w;
  w.begin_object();
  if (opening.offer) {
    w.key("kind");
    w.string("offer");
    w.key("device");
    w.string(opening.offer->device);
    w.key("vault");
    w.string(opening.offer->vault);
    w.key("base");
    w.u64(opening.offer->base);
    w.key("bytes");
    w.u64(opening.offer->bytes);
  } else {
    w.key("kind");
    w.string("stop");
    w.key("reason");
    w.string(opening.stop ? opening.stop->reason : std::string());
  }
  w.end_object();
  return to_plain(w.take());
}

std::string outcome_json(const PairOutcome& outcome) {
  json::Writer w;
  w.begin_object();
  w.key("device");
  w.string(outcome.device);
  w.key("adopted");
  w.boolean(outcome.adopted);
  w.key("added");
  w.u64(outcome.added);
  w.key("updated");
  w.u64(outcome.updated);
  w.key("removed");
  w.u64(outcome.removed);
  w.key("conflicts");
  w.u64(outcome.conflicts);
  w.key("peer_notified");
  w.boolean(outcome.peer_notified);
  w.end_object();
  return to_plain(w.take());
}

PairResult<PairHello> parse_hello(std::span<const std::uint8_t> plaintext) {
  auto object = parse_object(plaintext);
  PairHello hello;
  if (!object || !read_text(*object, "device", hello.device)) {
    return pair_failure(kMessageUnreadableText);
  }
  return hello;
}

PairResult<PairOpening> parse_opening(std::span<const std::uint8_t> plaintext) {
  auto object = parse_object(plaintext);
  std::string kind;
  if (!object || !read_text(*object, "kind", kind)) return pair_failure(kMessageUnreadableText);
  PairOpening opening;
  if (kind == "offer") {
    PairOffer offer;
    if (!read_text(*object, "device", offer.device) || !read_text(*object, "vault", offer.vault) ||
        !read_u64(*object, "base", offer.base) || !read_u64(*object, "bytes", offer.bytes)) {
      return pair_failure(kMessageUnreadableText);
    }
    opening.offer = std::move(offer);
  } else if (kind == "stop") {
    PairStop stop;
    if (!read_text(*object, "reason", stop.reason)) return pair_failure(kMessageUnreadableText);
    opening.stop = std::move(stop);
  } else {
    return pair_failure(kMessageUnreadableText);
  }
  return opening;
}

PairResult<PairOutcome> parse_outcome(std::span<const std::uint8_t> plaintext) {
  auto object = parse_object(plaintext);
  PairOutcome o;
  if (!object || !read_text(*object, "device", o.device) ||
      !read_bool(*object, "adopted", o.adopted) || !read_u64(*object, "added", o.added) ||
      !read_u64(*object, "updated", o.updated) || !read_u64(*object, "removed", o.removed) ||
      !read_u64(*object, "conflicts", o.conflicts) ||
      !read_bool(*object, "peer_notified", o.peer_notified)) {
    return pair_failure(kMessageUnreadableText);
  }
  return o;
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
  auto object = parse_object(plaintext);
  std::string kind;
  if (!object || !read_text(*object, "kind", kind)) return std::nullopt;
  return kind;
}

PairResult<std::vector<std::uint8_t>> seal_kind(std::span<const std::uint8_t, 32> key,
                                                std::string_view kind) {
  json::Writer w;
  w.begin_object();
  w.key("kind");
  w.string(kind);
  w.end_object();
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
