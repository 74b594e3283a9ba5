#include "pair/receive.h"

#include <poll.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "common/fs.h"
#include "common/json.h"
#include "common/record_codec.h"
#include "pair/code.h"
#include "pair/conflict_json.h"
#include "pair/handshake.h"
#include "pair/offer.h"
#include "pair/received_snapshot.h"

namespace tamberlyn::pair {

namespace {

// While the import runs (the password's key derivation, the save), watches the connection: an
// offering device that drops it after its commit (it quit or crashed) ends the transfer before
// anything is written here. Sets `commit_flag` then, and also when the transfer's own flag is
// set, so that the import's re-checks see either.
class PeerWatch {
 public:
  PeerWatch(PairChannel& channel, const CancelFlag& transfer_flag)
      : commit_flag_(std::make_shared<std::atomic<bool>>(false)) {
    int fd = -1;
    if (auto socket = channel.socket.lock()) fd = (*socket)->get();
    try {
      thread_ = std::thread([this, fd, transfer_flag] { watch(fd, transfer_flag); });
    } catch (const std::system_error&) {
      // Without a watcher the import still stops for the transfer's own flag.
      commit_flag_ = transfer_flag;
    }
  }
  PeerWatch(const PeerWatch&) = delete;
  PeerWatch& operator=(const PeerWatch&) = delete;
  ~PeerWatch() { stop(); }

  void stop() {
    stopping_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  [[nodiscard]] const CancelFlag& commit_flag() const { return commit_flag_; }
  [[nodiscard]] bool peer_gone() const { return gone_.load(); }

 private:
  void watch(int fd, const CancelFlag& transfer_flag) {
    constexpr int kPollMs = 100;
    while (!stopping_.load()) {
      if (transfer_flag && transfer_flag->load()) commit_flag_->store(true);
      if (fd < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        continue;
      }
      pollfd p{fd, POLLRDHUP, 0};
      const int n = ::poll(&p, 1, kPollMs);
      if (n > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0) {
        gone_.store(true);
        commit_flag_->store(true);
        return;
      }
      // Anything else the peer sent early stays queued; nothing more is expected from it now.
      if (n > 0) std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
  }

  CancelFlag commit_flag_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> gone_{false};
  std::thread thread_;
};

// Has the host commit the checked store. Changes nothing on this device before the commit
// checks pass.
PairResult<PairImported> import_received_snapshot(PairHost& host, const ReceiveSession& session,
                                                  const Uuid& transfer_id, const CancelFlag& flag,
                                                  const CancelFlag& commit_flag,
                                                  const PairOffer& offer,
                                                  std::shared_ptr<const ReceivedVault> received,
                                                  std::span<const std::uint8_t> password) {
  {
    auto current = host.transfer_flag(transfer_id);
    if (!current) return std::unexpected(std::move(current).error());
    if (*current != flag || flag->load()) return pair_failure(kCancelledText);
  }
  return host.import_received(session, transfer_id, commit_flag, offer, std::move(received),
                              password);
}

// Tells the offering device why it gets no Outcome; it may already be gone. Sent also when this
// device's own transfer was cancelled (the one small frame goes out at once), so that the other
// window says the receiver cancelled rather than that the connection closed.
void send_refusal(PairChannel& channel, std::string_view reason) {
  auto refusal = write_pair_refusal(channel.send_key(), reason);
  if (!refusal) return;
  CancelFlag flag = std::exchange(channel.cancel_flag, nullptr);
  (void)send_pair_frame(channel, *refusal);
  channel.cancel_flag = std::move(flag);
}

// A frame of the offer or its snapshot. This device's own cancel is said before the socket goes,
// so that the offering device, which may be sending by now, can tell who stopped.
PairResult<SecretBytes> receive_transfer_frame(PairChannel& channel) {
  auto frame = receive_pair_frame(channel, kPairFrameWait);
  if (!frame && frame.error() == kCancelledText) send_refusal(channel, kCancelledText);
  return frame;
}

// After the offer: the offering device closing the connection (in order, or with a reset when
// this device's word reached a socket it had closed) means it stopped the transfer, and nothing
// has been taken in here yet.
std::string offer_ended(std::string reason) {
  if (reason == kPeerClosedText || reason == kChannelBrokenText) {
    return std::string(kOfferClosedText);
  }
  return reason;
}

// Holds the whole snapshot, checked: says so and waits for the offering device's word. Only a
// commit lets the vault in; a stop, a Close there or the connection ending leaves this device as
// it was.
PairResult<void> await_commit(PairChannel& channel) {
  auto ready = write_pair_ready(channel.send_key());
  if (!ready) return std::unexpected(std::move(ready).error());
  if (auto sent = send_pair_frame(channel, *ready); !sent) {
    return pair_failure(offer_ended(std::move(sent).error()));
  }
  auto frame = receive_pair_frame(channel, kPairFrameWait);
  if (!frame) {
    if (frame.error() == kCancelledText) send_refusal(channel, kCancelledText);
    return pair_failure(offer_ended(std::move(frame).error()));
  }
  auto verdict = read_pair_verdict(channel.receive_key(), frame->span());
  if (!verdict) return std::unexpected(std::move(verdict).error());
  if (verdict->stop) {
    if (verdict->stop->reason == kCancelledText) return pair_failure(kOfferClosedText);
    return pair_failure(verdict->stop->reason);
  }
  return {};
}

PairResult<std::pair<PairOutcome, PairImported>> receive_snapshot(
    PairHost& host, PairChannel& channel, const ReceiveSession& session, const Uuid& transfer_id,
    const CancelFlag& flag, std::span<const std::uint8_t> password) {
  auto hello = write_hello(channel.send_key(), PairHello{session.device_id});
  if (!hello) return std::unexpected(std::move(hello).error());
  if (auto sent = send_pair_frame(channel, *hello); !sent) {
    return std::unexpected(std::move(sent).error());
  }
  auto opening_frame = receive_transfer_frame(channel);
  if (!opening_frame) return std::unexpected(std::move(opening_frame).error());
  auto opening = read_opening(channel.receive_key(), opening_frame->span());
  if (!opening) return std::unexpected(std::move(opening).error());
  if (opening->stop) return pair_failure(opening->stop->reason);
  const PairOffer& offer = *opening->offer;
  if (offer.bytes == 0 || offer.bytes > kMaxPairSnapshotBytes) {
    return pair_failure(kReceiveTooLargeText);
  }

  // Without a name from the start, like the offer's snapshot: nothing outlives the process.
  auto store = create_unnamed_temporary_file(kReceiveStorePrefix);
  if (!store) return pair_failure(kReceiveStoreText);
  std::uint64_t total = 0;
  while (total < offer.bytes) {
    auto frame = receive_transfer_frame(channel);
    if (!frame) return pair_failure(offer_ended(std::move(frame).error()));
    auto chunk = open_pair_message(channel.receive_key(), frame->span());
    if (!chunk) return std::unexpected(std::move(chunk).error());
    if (chunk->empty() || chunk->size() > kMaxSnapshotChunkBytes ||
        chunk->size() > offer.bytes - total) {
      return pair_failure(kChunkSizeText);
    }
    if (!fs::write_all(store->get(), chunk->span())) return pair_failure(kReceiveStoreText);
    total += chunk->size();
    chunk->clear();
  }
  if (!fs::fsync_fd(store->get())) return pair_failure(kReceiveStoreText);
  if (!fs::seek(store->get(), 0, SEEK_SET)) return pair_failure(kReceivedUnreadableText);
  auto read = session.extract_dir.empty()
                  ? read_received_snapshot(store->get())
                  : read_received_snapshot(store->get(), session.extract_dir);
  if (!read) {
    send_refusal(channel, kReceivedUnreadableText);
    return pair_failure(kReceivedUnreadableText);
  }
  auto received = std::make_shared<const ReceivedVault>(std::move(*read));
  if (auto committed = await_commit(channel); !committed) {
    return std::unexpected(std::move(committed).error());
  }

  PairResult<PairImported> imported = [&]() -> PairResult<PairImported> {
    PeerWatch watch(channel, flag);
    auto result = import_received_snapshot(host, session, transfer_id, flag, watch.commit_flag(),
                                           offer, std::move(received), password);
    watch.stop();
    if (result) return result;
    // The import's own re-check names a stopped transfer a locked vault: say which side stopped.
    if (watch.peer_gone()) return pair_failure(kOfferClosedText);
    if (flag->load()) return pair_failure(kCancelledText);
    return result;
  }();
  if (!imported) {
    if (imported.error() != kOfferClosedText) send_refusal(channel, imported.error());
    return std::unexpected(std::move(imported).error());
  }

  PairOutcome outcome;
  outcome.device = session.device_id;
  outcome.adopted = imported->adopted;
  outcome.added = imported->merge.added;
  outcome.updated = imported->merge.updated;
  outcome.removed = imported->merge.removed;
  outcome.conflicts = imported->merge.conflicts.size();
  outcome.peer_notified = true;
  auto sealed = write_pair_outcome(channel.send_key(), outcome);
  // The import stands whether or not the peer hears of it.
  if (!send_pair_outcome(sealed, channel)) outcome.peer_notified = false;
  return std::make_pair(std::move(outcome), std::move(*imported));
}

// The page's record of a transfer taken in; only written.
constexpr json::Member<PairAcceptResult> kAcceptResultMembers[] = {
    json::field<&PairAcceptResult::transfer_id>("transfer_id", json::uuid),
    json::field<&PairAcceptResult::adopted>("adopted", json::boolean),
    json::field<&PairAcceptResult::peer_notified>("peer_notified", json::boolean),
    json::field<&PairAcceptResult::added>("added", json::u64),
    json::field<&PairAcceptResult::updated>("updated", json::u64),
    json::field<&PairAcceptResult::removed>("removed", json::u64),
    json::field<&PairAcceptResult::conflicts>("conflicts",
                                              json::list(json::record<kConflictRecord>)),
};
constexpr json::Record<PairAcceptResult> kAcceptResultRecord{"struct PairAcceptResult",
                                                             kAcceptResultMembers};

}  // namespace

SecretString write_pair_accept_result(const PairAcceptResult& result) {
  json::Writer w;
  json::write_record(w, result, kAcceptResultRecord);
  return w.take();
}

PairResult<PairAcceptResult> receive_pair_transfer(PairHost& host, const Uuid& transfer_id,
                                                   std::string_view typed_code,
                                                   SecretBytes password,
                                                   const PairEnvironment& environment) {
  TypedPairingCode typed;
  const WipeOnExit wipe_code(typed.code);
  if (!parse_typed_pairing_code(typed_code, typed)) return pair_failure(kCheckCodeText);
  auto flag = host.transfer_flag(transfer_id);
  if (!flag) return std::unexpected(std::move(flag).error());
  if (auto ok = check_transfer_cancelled(*flag); !ok) return std::unexpected(ok.error());
  auto session = host.begin_receive();
  if (!session) return std::unexpected(std::move(session).error());

  auto channel = browse_pairing_offers(typed.slot, *flag, environment.peer_rule, environment.clock);
  if (!channel) return std::unexpected(std::move(channel).error());
  struct ForgetKeys {
    PairChannel& ch;
    ~ForgetKeys() { ch.forget_keys(); }
  } forget{**channel};

  auto keys = run_pair_handshake(**channel, PairSide::Receiving, typed.code);
  if (!keys) return std::unexpected(std::move(keys).error());
  keys->clear();
  auto received = receive_snapshot(host, **channel, *session, transfer_id, *flag, password.span());
  if (!received) return std::unexpected(std::move(received).error());
  const auto& [outcome, imported] = *received;

  host.records_changed();
  PairAcceptResult result;
  result.transfer_id = transfer_id;
  result.adopted = outcome.adopted;
  result.peer_notified = outcome.peer_notified;
  result.added = outcome.added;
  result.updated = outcome.updated;
  result.removed = outcome.removed;
  result.conflicts = imported.merge.conflicts;
  return result;
}

}  // namespace tamberlyn::pair
