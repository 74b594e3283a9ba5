#include "commands/pair_offer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "commands/frame.h"
#include "commands/lock.h"
#include "commands/status.h"
#include "common/crypto.h"
#include "common/fs.h"
#include "common/json.h"
#include "common/threads.h"
#include "pair/channel.h"
#include "pair/code.h"
#include "pair/discovery.h"
#include "pair/handshake.h"
#include "pair/merge.h"
#include "vault/backup/backup.h"
#include "vault/file/envelope.h"
#include "vault/manager/manager.h"
#include "vault/manager/save.h"

namespace tamberlyn::commands {

namespace {

using vault::VaultError;
using vault::VaultErrorKind;
using vault::VaultManager;

constexpr std::chrono::milliseconds kOfferAcceptPoll{100};

// The snapshot file, open but already without its name in the temporary directory, so that a
// process that ends mid-offer leaves no copy of the vault behind; closed when released.
class OfferSnapshotFile {
 public:
  explicit OfferSnapshotFile(fs::UniqueFd fd) : fd_(std::move(fd)) {}
  OfferSnapshotFile(const OfferSnapshotFile&) = delete;
  OfferSnapshotFile& operator=(const OfferSnapshotFile&) = delete;
  int fd() const { return fd_.get(); }

 private:
  fs::UniqueFd fd_;
};

// What the preparation under the vault mutex gives the offer.
struct OfferPreparation {
  std::unique_ptr<OfferSnapshotFile> snapshot;
  std::string envelope_json;
  std::vector<std::pair<std::string, std::uint64_t>> merge_bases;
  std::uint64_t lock_epoch = 0;
  std::optional<Uuid> vault_id;
  std::string device_id;
};

std::string random_suffix() {
  static constexpr std::string_view kLetters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::array<std::uint8_t, 6> bytes{};
  crypto::random_bytes(bytes);
  std::string out;
  for (std::uint8_t b : bytes) out.push_back(kLetters[b % kLetters.size()]);
  return out;
}

// A new private file (0600) made in the temporary directory, open for reading and writing.
std::expected<std::unique_ptr<OfferSnapshotFile>, VaultError> create_offer_snapshot_file() {
  std::error_code ec;
  const auto temp = std::filesystem::temp_directory_path(ec);
  if (ec) return std::unexpected(VaultError::storage(ec, "temporary directory"));
  auto dir = fs::open_directory(temp);
  if (!dir) return std::unexpected(VaultError::from_fs(dir.error()));
  for (int attempt = 0;; ++attempt) {
    const std::string name = std::string(kOfferSnapshotPrefix) + random_suffix();
    auto fd = fs::create_private_at(dir->get(), name, true, fs::Access::ReadWrite);
    if (fd) {
      if (::unlinkat(dir->get(), name.c_str(), 0) != 0) {
        return std::unexpected(VaultError::storage_errno(errno, "temporary directory"));
      }
      return std::make_unique<OfferSnapshotFile>(std::move(*fd));
    }
    if (fd.error().err != EEXIST || attempt == 8) {
      return std::unexpected(VaultError::from_fs(fd.error()));
    }
  }
}

// The stored envelope as a ZIP archive in a new temporary file, flushed and rewound.
std::expected<std::unique_ptr<OfferSnapshotFile>, VaultError> write_encrypted_snapshot(
    const vault::VaultEnvelope& envelope) {
  auto file = create_offer_snapshot_file();
  if (!file) return file;
  if (auto written = vault::write_vault_snapshot_zip(envelope, (*file)->fd()); !written) {
    return std::unexpected(std::move(written).error());
  }
  if (auto synced = fs::fsync_fd((*file)->fd()); !synced) {
    return std::unexpected(VaultError::from_fs(synced.error()));
  }
  if (auto rewound = fs::seek((*file)->fd(), 0, SEEK_SET); !rewound) {
    return std::unexpected(VaultError::from_fs(rewound.error()));
  }
  return file;
}

std::expected<OfferPreparation, std::string> prepare_offer_snapshot(
    const AppHandle& app, AppState& state, const PairEnvironment& environment) {
  return run_in_frame(
      app, state, [&](VaultManager& manager) -> std::expected<OfferPreparation, CommandError> {
        OfferPreparation out;
        out.lock_epoch = manager.lock_epoch;
        if (auto gate = vault::check_vault_access_and_touch(manager); !gate) {
          return std::unexpected(CommandError(std::move(gate).error()));
        }
        if (auto gate = vault::require_unlocked_vault(manager, manager.monotonic_clock->now());
            !gate) {
          return std::unexpected(CommandError(std::move(gate).error()));
        }
        if (!manager.envelope) {
          return std::unexpected(CommandError(VaultError(VaultErrorKind::InvalidFormat)));
        }
        auto snapshot = write_encrypted_snapshot(*manager.envelope);
        if (!snapshot) return std::unexpected(CommandError(std::move(snapshot).error()));
        out.snapshot = std::move(*snapshot);
        auto json = vault::write_vault_envelope_json(*manager.envelope);
        if (!json) return std::unexpected(CommandError(std::move(json).error()));
        out.envelope_json = std::move(*json);
        out.vault_id = build_vault_status(manager).vault_id;
        if (!manager.session) {
          return std::unexpected(CommandError(VaultError(VaultErrorKind::Locked)));
        }
        for (const vault::MergePoint& point : manager.session->document.merge_points) {
          out.merge_bases.emplace_back(point.peer, point.at_ms);
        }
        auto device = pair_device_id(manager, environment);
        if (!device) return std::unexpected(CommandError(std::move(device).error()));
        out.device_id = std::move(*device);
        return out;
      });
}

// Everything the offer thread owns.
struct OfferSession {
  AppHandle app;
  std::shared_ptr<SharedVault> vault;
  std::string code;
  OfferPreparation prepared;
  pair::OfferListener listener;
  std::uint64_t snapshot_bytes = 0;
  Uuid transfer_id;
  PairEnvironment environment;
};

std::string offer_failure_payload(const Uuid& transfer_id, std::string_view message) {
  json::Writer w;
  w.begin_object();
  w.key("message");
  w.string(message);
  w.key("ok");
  w.boolean(false);
  w.key("transfer_id");
  w.string(transfer_id.to_string());
  w.end_object();
  SecretString text = w.take();
  return std::string(text.data(), text.size());
}

std::string offer_success_payload(const Uuid& transfer_id, const pair::PairOutcome& outcome,
                                  bool based) {
  json::Writer w;
  w.begin_object();
  w.key("added");
  w.u64(outcome.added);
  w.key("adopted");
  w.boolean(outcome.adopted);
  w.key("based");
  w.boolean(based);
  w.key("conflicts");
  w.u64(outcome.conflicts);
  w.key("device");
  w.string(outcome.device);
  w.key("ok");
  w.boolean(true);
  w.key("removed");
  w.u64(outcome.removed);
  w.key("transfer_id");
  w.string(transfer_id.to_string());
  w.key("updated");
  w.u64(outcome.updated);
  w.end_object();
  SecretString text = w.take();
  return std::string(text.data(), text.size());
}

// The one connection from a qualifying peer, before the code expires.
pair::PairResult<fs::UniqueFd> accept_receiver(OfferSession& session) {
  const pair::CancelFlag& flag = session.listener.cancel_flag;
  const MonotonicClock& clock = *session.environment.clock;
  while (true) {
    if (auto ok = pair::check_transfer_cancelled(flag); !ok) {
      return std::unexpected(std::move(ok).error());
    }
    if (clock.now() >= session.listener.code_deadline) {
      return pair::pair_failure(kCodeExpiredText);
    }
    sockaddr_storage peer{};
    socklen_t peer_len = sizeof peer;
    const int fd = ::accept4(session.listener.socket.get(), reinterpret_cast<sockaddr*>(&peer),
                             &peer_len, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) {
        std::this_thread::sleep_for(kOfferAcceptPoll);
        continue;
      }
      return std::unexpected(pair::pair_network_error());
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

// The epoch test before anything of the vault is sent: a reason to stop, or none.
std::optional<std::string> vault_changed_reason(const OfferSession& session) {
  auto vault = session.vault->lock();
  if (!vault) return std::string(kVaultCheckFailedText);
  if ((*vault)->lock_epoch != session.prepared.lock_epoch) {
    return std::string(kOfferVaultLockedText);
  }
  return std::nullopt;
}

pair::PairResult<void> stream_snapshot(OfferSession& session, pair::PairChannel& channel) {
  SecretBytes buffer(pair::kMaxSnapshotChunkBytes);
  std::uint64_t offset = 0;
  while (offset < session.snapshot_bytes) {
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>(pair::kMaxSnapshotChunkBytes, session.snapshot_bytes - offset));
    const std::span<std::uint8_t> chunk = buffer.span().first(n);
    if (!fs::read_exact_at(session.prepared.snapshot->fd(), chunk, offset)) {
      return pair::pair_failure(kSnapshotReadText);
    }
    auto sealed = pair::seal_pair_message(channel.send_key(), chunk);
    if (!sealed) return std::unexpected(std::move(sealed).error());
    if (auto sent = pair::send_pair_frame(channel, *sealed); !sent) return sent;
    offset += n;
  }
  return {};
}

// Under the vault mutex: the merge point for the device that adopted this vault, saved; false
// when the vault is no longer the one that was sent.
bool record_offer_merge_point(OfferSession& session, const std::string& device) {
  auto vault = session.vault->lock();
  if (!vault) return false;
  VaultManager& manager = **vault;
  if (manager.lock_epoch != session.prepared.lock_epoch) return false;
  if (!vault::require_unlocked_vault(manager, manager.monotonic_clock->now())) return false;
  if (!manager.envelope) return false;
  auto json = vault::write_vault_envelope_json(*manager.envelope);
  if (!json || *json != session.prepared.envelope_json) return false;
  if (!manager.session) return false;
  auto working = vault::begin_staged_change(manager);
  if (!working) return false;
  vault::VaultSessionRelease release(*working);
  pair::record_peer_merge_point(working->document, device, *manager.wall_clock);
  return vault::save_unlocked_vault(manager, std::move(*working)).has_value();
}

// Steps 2 to 12 of the offer after the connection: the outcome and whether it is based.
pair::PairResult<std::pair<pair::PairOutcome, bool>> serve_receiver(OfferSession& session,
                                                                    fs::UniqueFd connection) {
  auto channel = pair::setup_pair_connection(std::move(connection), session.listener.cancel_flag,
                                             session.listener.code_deadline,
                                             session.environment.clock);
  // One offer serves one receiving device, whatever happens next.
  pair::shutdown_offer_listener(session.listener);
  if (!channel) return std::unexpected(std::move(channel).error());
  pair::PairChannel& ch = **channel;
  struct ForgetKeys {
    pair::PairChannel& ch;
    ~ForgetKeys() { ch.forget_keys(); }
  } forget{ch};

  auto keys = pair::run_pair_handshake(ch, pair::PairSide::Offering, session.code);
  if (!keys) return std::unexpected(std::move(keys).error());
  keys->clear();

  if (session.snapshot_bytes < 1 || session.snapshot_bytes > pair::kMaxPairSnapshotBytes) {
    return pair::pair_failure(kSnapshotTooLargeText);
  }
  auto hello_frame = pair::receive_pair_frame(ch, pair::kPairFrameWait);
  if (!hello_frame) return std::unexpected(std::move(hello_frame).error());
  auto hello = pair::read_hello(ch.receive_key(), hello_frame->span());
  if (!hello) return std::unexpected(std::move(hello).error());

  if (auto reason = vault_changed_reason(session)) {
    pair::PairOpening stop;
    stop.stop = pair::PairStop{*reason};
    if (auto sealed = pair::write_opening(ch.send_key(), stop)) {
      (void)pair::send_pair_frame(ch, *sealed);
    }
    return pair::pair_failure(*reason);
  }

  pair::PairOffer offer;
  offer.device = session.prepared.device_id;
  offer.vault = session.prepared.vault_id ? session.prepared.vault_id->to_string() : "";
  for (const auto& [peer, at_ms] : session.prepared.merge_bases) {
    if (peer == hello->device) {
      offer.base = at_ms;
      break;
    }
  }
  offer.bytes = session.snapshot_bytes;
  pair::PairOpening opening;
  opening.offer = std::move(offer);
  auto sealed = pair::write_opening(ch.send_key(), opening);
  if (!sealed) return std::unexpected(std::move(sealed).error());
  if (auto sent = pair::send_pair_frame(ch, *sealed); !sent) {
    return std::unexpected(std::move(sent).error());
  }
  if (auto streamed = stream_snapshot(session, ch); !streamed) {
    return std::unexpected(std::move(streamed).error());
  }
  auto outcome_frame = pair::receive_pair_frame(ch, pair::kPairFrameWait);
  if (!outcome_frame) return std::unexpected(std::move(outcome_frame).error());
  auto outcome = pair::read_pair_outcome(ch.receive_key(), outcome_frame->span());
  if (!outcome) return std::unexpected(std::move(outcome).error());
  ch.forget_keys();
  // The connection closes before the vault is touched again.
  if (auto socket = ch.socket.lock()) (*socket)->reset();

  bool based = true;
  if (outcome->adopted) based = record_offer_merge_point(session, outcome->device);
  return std::make_pair(std::move(*outcome), based);
}

// The thread's body. The session (the vault's share, the listener, the snapshot file) is
// released before the event goes out, so that a page that sees the event sees the offer gone.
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
  const AppHandle app = session.app;
  owned.reset();
  (void)emit_app_event(app, kPairOfferDoneEvent, payload);
}

SecretString code_reply(const std::string& shown) {
  json::Writer w;
  w.begin_object();
  w.key("code");
  w.string(shown);
  w.end_object();
  return w.take();
}

}  // namespace

std::expected<SecretString, std::string> pair_start_offer(const AppHandle& app, AppState& state,
                                                          const Uuid& transfer_id,
                                                          const PairEnvironment& environment) {
  const std::uint64_t generation = state.session_generation.load();
  auto prepared = prepare_offer_snapshot(app, state, environment);
  if (!prepared) return std::unexpected(std::move(prepared).error());
  if (!prepared->vault_id) return std::unexpected(std::string(kNoVaultText));
  auto size = fs::stat_fd(prepared->snapshot->fd());
  if (!size || size->st_size < 0) return std::unexpected(std::string(kSnapshotSizeText));
  auto code = pair::generate_pairing_code();
  if (!code) return std::unexpected(std::move(code).error());

  auto flag = current_transfer_flag(state, transfer_id);
  if (!flag) return std::unexpected(std::move(flag).error());
  if (auto ok = pair::check_transfer_cancelled(*flag); !ok) return std::unexpected(ok.error());

  auto listener = pair::start_offer_listener(*flag, environment.clock);
  if (!listener) return std::unexpected(std::move(listener).error());
  auto session = std::unique_ptr<OfferSession>(new OfferSession{
      app, state.vault, std::move(*code), std::move(*prepared), std::move(*listener),
      static_cast<std::uint64_t>(size->st_size), transfer_id, environment});

  // From here every failure drops the session: the listener goes, the snapshot file too.
  auto fail_cancelled = [&](std::string text) -> std::expected<SecretString, std::string> {
    (*flag)->store(true);
    return std::unexpected(std::move(text));
  };
  {
    auto again = current_transfer_flag(state, transfer_id);
    if (!again) {
      if (again.error() == pair::kCancelledText) return fail_cancelled(again.error());
      return std::unexpected(std::move(again).error());
    }
  }
  if (auto ok = pair::check_transfer_cancelled(*flag); !ok) return std::unexpected(ok.error());
  {
    auto vault = state.vault->lock();
    if (!vault) return std::unexpected(std::string(kVaultCheckFailedText));
    if (auto ok = pair::check_transfer_cancelled(*flag); !ok) return std::unexpected(ok.error());
    const bool unchanged = (*vault)->lock_epoch == session->prepared.lock_epoch &&
                           state.session_generation.load() == generation &&
                           !state.quitting.load() && app.os_session().session_unlocked();
    if (!unchanged) {
      vault.reset();
      return fail_cancelled(std::string(kOfferVaultLockedText));
    }
  }
  const std::string shown = pair::format_shown_code(session->listener.slot, session->code);
  try {
    // std::function needs a copyable body; the first run takes the session over.
    auto shared = std::make_shared<std::unique_ptr<OfferSession>>(std::move(session));
    std::thread thread = spawn_named_thread(
        "tamberlyn-pair-offer", [shared] { run_offer_session(std::move(*shared)); });
    thread.detach();
  } catch (...) {
    return std::unexpected(std::string(kPairStartFailedText));
  }
  return code_reply(shown);
}

}  // namespace tamberlyn::commands
