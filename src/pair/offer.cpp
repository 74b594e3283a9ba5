#include "pair/offer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "common/crypto.h"
#include "common/json.h"
#include "common/record_codec.h"
#include "common/threads.h"
#include "pair/code.h"
#include "pair/handshake.h"
#include "vault/backup/backup.h"

namespace tamberlyn::pair {

namespace {

using vault::VaultError;

constexpr std::chrono::milliseconds kOfferAcceptPoll{100};
// How long a receiving device that stopped reading may take to say why.
constexpr std::chrono::seconds kPeerLastWordWait{2};

}  // namespace

std::expected<fs::UniqueFd, VaultError> create_unnamed_temporary_file(std::string_view prefix) {
  std::error_code ec;
  const auto temp = std::filesystem::temp_directory_path(ec);
  if (ec) return std::unexpected(VaultError::storage(ec, "temporary directory"));
  auto dir = fs::open_directory(temp);
  if (!dir) return std::unexpected(VaultError::from_fs(dir.error()));
  auto fd = fs::create_unnamed_file_at(dir->get(), prefix);
  if (!fd) return std::unexpected(VaultError::from_fs(fd.error()));
  return std::move(*fd);
}

namespace {

// Everything the offer thread owns.
struct OfferSession {
  std::shared_ptr<PairHost> host;
  std::string code;
  OfferSnapshot snapshot;
  OfferListener listener;
  std::uint64_t snapshot_bytes = 0;
  Uuid transfer_id;
  PairEnvironment environment;
};

// The page's records of an offer, members in ascending order: its end (failed or served) and
// its progress.
struct OfferFailure {
  std::string message;
  bool ok = false;
  Uuid transfer_id;
};
constexpr json::Member<OfferFailure> kOfferFailureMembers[] = {
    json::field<&OfferFailure::message>("message", json::text),
    json::field<&OfferFailure::ok>("ok", json::boolean),
    json::field<&OfferFailure::transfer_id>("transfer_id", json::uuid),
};
constexpr json::Record<OfferFailure> kOfferFailureRecord{"struct OfferFailure",
                                                         kOfferFailureMembers};

struct OfferServed {
  std::uint64_t added = 0;
  bool adopted = false;
  bool based = false;
  std::uint64_t conflicts = 0;
  std::string device;
  bool ok = true;
  std::uint64_t removed = 0;
  Uuid transfer_id;
  std::uint64_t updated = 0;
};
constexpr json::Member<OfferServed> kOfferServedMembers[] = {
    json::field<&OfferServed::added>("added", json::u64),
    json::field<&OfferServed::adopted>("adopted", json::boolean),
    json::field<&OfferServed::based>("based", json::boolean),
    json::field<&OfferServed::conflicts>("conflicts", json::u64),
    json::field<&OfferServed::device>("device", json::text),
    json::field<&OfferServed::ok>("ok", json::boolean),
    json::field<&OfferServed::removed>("removed", json::u64),
    json::field<&OfferServed::transfer_id>("transfer_id", json::uuid),
    json::field<&OfferServed::updated>("updated", json::u64),
};
constexpr json::Record<OfferServed> kOfferServedRecord{"struct OfferServed", kOfferServedMembers};

// "sending" while the chunks go out, "opening" once they are all out and the receiving device
// opens the vault.
struct OfferProgress {
  std::uint64_t sent = 0;
  std::string stage;
  std::uint64_t total = 0;
  Uuid transfer_id;
};
constexpr json::Member<OfferProgress> kOfferProgressMembers[] = {
    json::field<&OfferProgress::sent>("sent", json::u64),
    json::field<&OfferProgress::stage>("stage", json::text),
    json::field<&OfferProgress::total>("total", json::u64),
    json::field<&OfferProgress::transfer_id>("transfer_id", json::uuid),
};
constexpr json::Record<OfferProgress> kOfferProgressRecord{"struct OfferProgress",
                                                           kOfferProgressMembers};

template <class T>
std::string payload_json(const T& payload, const json::Record<T>& record) {
  json::Writer w;
  json::write_record(w, payload, record);
  SecretString text = w.take();
  return std::string(text.data(), text.size());
}

std::string offer_failure_payload(const Uuid& transfer_id, std::string_view message) {
  return payload_json(
      OfferFailure{.message = std::string(message), .ok = false, .transfer_id = transfer_id},
      kOfferFailureRecord);
}

std::string offer_success_payload(const Uuid& transfer_id, const PairOutcome& outcome, bool based) {
  return payload_json(OfferServed{.added = outcome.added,
                                  .adopted = outcome.adopted,
                                  .based = based,
                                  .conflicts = outcome.conflicts,
                                  .device = outcome.device,
                                  .ok = true,
                                  .removed = outcome.removed,
                                  .transfer_id = transfer_id,
                                  .updated = outcome.updated},
                      kOfferServedRecord);
}

void report_progress(OfferSession& session, std::string_view stage, std::uint64_t sent) {
  const std::string text = payload_json(OfferProgress{.sent = sent,
                                                      .stage = std::string(stage),
                                                      .total = session.snapshot_bytes,
                                                      .transfer_id = session.transfer_id},
                                        kOfferProgressRecord);
  session.host->offer_progress(text);
}

// What this device says when the receiving device took nothing: its own words for the
// reasons it knows, never the peer's text.
std::string refusal_text(std::string_view reason) {
  if (reason == kPasswordMismatchText) return std::string(kPeerPasswordMismatchText);
  if (reason == kCancelledText) return std::string(kPeerCancelledText);
  return std::string(kPeerImportFailedText);
}

// The one connection from a qualifying peer, before the code expires.
PairResult<fs::UniqueFd> accept_receiver(OfferSession& session) {
  const CancelFlag& flag = session.listener.cancel_flag;
  const MonotonicClock& clock = *session.environment.clock;
  while (true) {
    if (auto ok = check_transfer_cancelled(flag); !ok)
      return std::unexpected(std::move(ok).error());
    if (clock.now() >= session.listener.code_deadline) return pair_failure(kCodeExpiredText);
    sockaddr_storage peer{};
    socklen_t peer_len = sizeof peer;
    const int fd = ::accept4(session.listener.socket.get(), reinterpret_cast<sockaddr*>(&peer),
                             &peer_len, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) {
        std::this_thread::sleep_for(kOfferAcceptPoll);
        continue;
      }
      return std::unexpected(pair_network_error());
    }
    fs::UniqueFd connection(fd);
    if (peer.ss_family == AF_INET &&
        session.environment.peer_rule(reinterpret_cast<const sockaddr_in&>(peer).sin_addr)) {
      return connection;
    }
    // A peer outside the local network is dropped without a word.
    connection.reset();
    std::this_thread::sleep_for(kOfferAcceptPoll);
  }
}

// A send that failed while the receiving device was still to read: when it said why before its
// socket went (it cancelled, say), that word is already here to read.
PairResult<void> sending_ended(PairChannel& channel, std::string error) {
  if (error == kCancelledText) return std::unexpected(std::move(error));  // this device's own
  auto frame = receive_pair_frame(channel, kPeerLastWordWait);
  if (frame) {
    auto reply = read_pair_reply(channel.receive_key(), frame->span());
    if (reply && reply->refused) return std::unexpected(refusal_text(reply->refused->reason));
  }
  return std::unexpected(std::move(error));
}

PairResult<void> stream_snapshot(OfferSession& session, PairChannel& channel) {
  SecretBytes buffer(kMaxSnapshotChunkBytes);
  std::uint64_t offset = 0;
  while (offset < session.snapshot_bytes) {
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>(kMaxSnapshotChunkBytes, session.snapshot_bytes - offset));
    const std::span<std::uint8_t> chunk = buffer.span().first(n);
    if (!fs::read_exact_at(session.snapshot.file.get(), chunk, offset)) {
      return pair_failure(kSnapshotReadText);
    }
    auto sealed = seal_pair_message(channel.send_key(), chunk);
    if (!sealed) return std::unexpected(std::move(sealed).error());
    if (auto sent = send_pair_frame(channel, *sealed); !sent) {
      return sending_ended(channel, std::move(sent).error());
    }
    offset += n;
    report_progress(session, "sending", offset);
  }
  return {};
}

// The offer after the connection: the outcome and whether it is based.
PairResult<std::pair<PairOutcome, bool>> serve_receiver(OfferSession& session,
                                                        fs::UniqueFd connection) {
  auto channel = setup_pair_connection(std::move(connection), session.listener.cancel_flag,
                                       session.listener.code_deadline, session.environment.clock);
  // One offer serves one receiving device, whatever happens next.
  shutdown_offer_listener(session.listener);
  if (!channel) return std::unexpected(std::move(channel).error());
  PairChannel& ch = **channel;
  struct ForgetKeys {
    PairChannel& ch;
    ~ForgetKeys() { ch.forget_keys(); }
  } forget{ch};

  auto keys = run_pair_handshake(ch, PairSide::Offering, session.code);
  if (!keys) return std::unexpected(std::move(keys).error());
  keys->clear();

  if (session.snapshot_bytes < 1 || session.snapshot_bytes > kMaxPairSnapshotBytes) {
    return pair_failure(kSnapshotTooLargeText);
  }
  auto hello_frame = receive_pair_frame(ch, kPairFrameWait);
  if (!hello_frame) return std::unexpected(std::move(hello_frame).error());
  auto hello = read_hello(ch.receive_key(), hello_frame->span());
  if (!hello) return std::unexpected(std::move(hello).error());

  if (auto reason = session.host->offer_stop_reason(session.snapshot.lock_epoch)) {
    PairOpening stop;
    stop.stop = PairStop{*reason};
    if (auto sealed = write_opening(ch.send_key(), stop)) (void)send_pair_frame(ch, *sealed);
    return pair_failure(*reason);
  }

  PairOffer offer;
  offer.device = session.snapshot.device_id;
  offer.vault = session.snapshot.vault_id ? session.snapshot.vault_id->to_string() : "";
  for (const auto& [peer, at_ms] : session.snapshot.merge_bases) {
    if (peer == hello->device) {
      offer.base = at_ms;
      break;
    }
  }
  offer.bytes = session.snapshot_bytes;
  PairOpening opening;
  opening.offer = std::move(offer);
  auto sealed = write_opening(ch.send_key(), opening);
  if (!sealed) return std::unexpected(std::move(sealed).error());
  if (auto sent = send_pair_frame(ch, *sealed); !sent)
    return std::unexpected(std::move(sent).error());
  report_progress(session, "sending", 0);
  if (auto streamed = stream_snapshot(session, ch); !streamed) {
    return std::unexpected(std::move(streamed).error());
  }
  auto reply_frame = receive_pair_frame(ch, kPairFrameWait);
  if (!reply_frame) return std::unexpected(std::move(reply_frame).error());
  auto reply = read_pair_reply(ch.receive_key(), reply_frame->span());
  if (!reply) return std::unexpected(std::move(reply).error());
  if (reply->ready) {
    // The receiver holds the whole vault and takes it in only on this word: a Close or a lock
    // before it ends the transfer on both devices.
    if (auto ok = check_transfer_cancelled(ch.cancel_flag); !ok) {
      if (auto stop = write_pair_refusal(ch.send_key(), kCancelledText)) {
        (void)send_pair_frame(ch, *stop);
      }
      return std::unexpected(std::move(ok).error());
    }
    auto commit = write_pair_commit(ch.send_key());
    if (!commit) return std::unexpected(std::move(commit).error());
    if (auto sent = send_pair_frame(ch, *commit); !sent) {
      return std::unexpected(std::move(sent).error());
    }
    // From here the receiver may take the vault in: this device waits to hear how it went,
    // whatever its window does, so that what it says is true.
    ch.cancel_flag = std::make_shared<std::atomic<bool>>(false);
    report_progress(session, "opening", session.snapshot_bytes);
    reply_frame = receive_pair_frame(ch, kPairFrameWait);
    if (!reply_frame) return std::unexpected(std::move(reply_frame).error());
    reply = read_pair_reply(ch.receive_key(), reply_frame->span());
    if (!reply) return std::unexpected(std::move(reply).error());
    if (reply->ready) return pair_failure(kMessageUnreadableText);
  }
  if (reply->refused) return std::unexpected(refusal_text(reply->refused->reason));
  std::optional<PairOutcome> outcome = std::move(reply->outcome);
  ch.forget_keys();
  // The connection closes before the vault is touched again.
  if (auto socket = ch.socket.lock()) (*socket)->reset();

  bool based = true;
  if (outcome->adopted) {
    based = session.host->record_merge_point(session.snapshot.lock_epoch,
                                             session.snapshot.envelope_json, outcome->device);
  }
  return std::make_pair(std::move(*outcome), based);
}

// The thread's body. The session (the listener, the snapshot file) is released before the event
// goes out, so that a page that sees the event sees the offer gone.
void run_offer_session(std::unique_ptr<OfferSession> owned) {
  OfferSession& session = *owned;
  std::string payload;
  auto connection = accept_receiver(session);
  if (!connection) {
    payload = offer_failure_payload(session.transfer_id, connection.error());
  } else {
    auto served = serve_receiver(session, std::move(*connection));
    payload = served ? offer_success_payload(session.transfer_id, served->first, served->second)
                     : offer_failure_payload(session.transfer_id, served.error());
  }
  std::shared_ptr<PairHost> host = session.host;
  owned.reset();
  host->offer_done(payload);
}

}  // namespace

std::expected<fs::UniqueFd, VaultError> write_encrypted_snapshot(
    const vault::VaultEnvelope& envelope) {
  auto file = create_unnamed_temporary_file(kOfferSnapshotPrefix);
  if (!file) return file;
  if (auto written = vault::write_vault_snapshot_zip(envelope, file->get()); !written) {
    return std::unexpected(std::move(written).error());
  }
  if (auto synced = fs::fsync_fd(file->get()); !synced) {
    return std::unexpected(VaultError::from_fs(synced.error()));
  }
  if (auto rewound = fs::seek(file->get(), 0, SEEK_SET); !rewound) {
    return std::unexpected(VaultError::from_fs(rewound.error()));
  }
  return file;
}

PairResult<std::string> start_pair_offer(std::shared_ptr<PairHost> host, const Uuid& transfer_id,
                                         OfferSnapshot snapshot, std::uint64_t generation,
                                         const PairEnvironment& environment) {
  if (!snapshot.vault_id) return pair_failure(kNoVaultText);
  auto size = fs::stat_fd(snapshot.file.get());
  if (!size || size->st_size < 0) return pair_failure(kSnapshotSizeText);
  auto code = generate_pairing_code();
  if (!code) return std::unexpected(std::move(code).error());

  auto flag = host->transfer_flag(transfer_id);
  if (!flag) return std::unexpected(std::move(flag).error());
  if (auto ok = check_transfer_cancelled(*flag); !ok) return std::unexpected(ok.error());

  auto listener = start_offer_listener(*flag, environment.clock);
  if (!listener) return std::unexpected(std::move(listener).error());
  const std::uint64_t lock_epoch = snapshot.lock_epoch;
  auto session = std::unique_ptr<OfferSession>(
      new OfferSession{host, std::move(*code), std::move(snapshot), std::move(*listener),
                       static_cast<std::uint64_t>(size->st_size), transfer_id, environment});

  // From here every failure drops the session: the listener goes, the snapshot file too.
  auto fail_cancelled = [&](std::string text) -> PairResult<std::string> {
    (*flag)->store(true);
    return std::unexpected(std::move(text));
  };
  if (auto again = host->transfer_flag(transfer_id); !again) {
    if (again.error() == kCancelledText) return fail_cancelled(again.error());
    return std::unexpected(std::move(again).error());
  }
  if (auto ok = check_transfer_cancelled(*flag); !ok) return std::unexpected(ok.error());
  auto current = host->offer_still_current(lock_epoch, generation);
  if (!current) return std::unexpected(std::move(current).error());
  if (auto ok = check_transfer_cancelled(*flag); !ok) return std::unexpected(ok.error());
  if (!*current) return fail_cancelled(std::string(kOfferVaultLockedText));

  std::string shown = format_shown_code(session->listener.slot, session->code);
  try {
    // std::function needs a copyable body; the first run takes the session over.
    auto shared = std::make_shared<std::unique_ptr<OfferSession>>(std::move(session));
    std::thread thread = spawn_named_thread("tamberlyn-pair-offer",
                                            [shared] { run_offer_session(std::move(*shared)); });
    thread.detach();
  } catch (...) {
    return pair_failure(kPairStartFailedText);
  }
  return shown;
}

}  // namespace tamberlyn::pair
