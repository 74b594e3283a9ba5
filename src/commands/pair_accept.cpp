#include "commands/pair_accept.h"

#include <array>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "commands/frame.h"
#include "commands/lock.h"
#include "commands/status.h"
#include "common/crypto.h"
#include "common/fs.h"
#include "common/json.h"
#include "pair/channel.h"
#include "pair/code.h"
#include "pair/discovery.h"
#include "pair/handshake.h"
#include "pair/received_snapshot.h"
#include "vault/manager/manager.h"

namespace tamberlyn::commands {

namespace {

using vault::VaultManager;

// What the accept flow noted at its start and carries to the commit.
struct AcceptContext {
  const AppHandle& app;
  AppState& state;
  Uuid transfer_id;
  pair::CancelFlag flag;
  std::uint64_t generation = 0;
  std::uint64_t lock_epoch = 0;
  std::string device_id;
  SecretBytes password;
  const PairImport& import;
  // The flow's own pending slot: carries a merge's conflicts back to the reply.
  PoisonMutex<std::optional<PendingPairResolution>> flow_pending;
};

struct SessionNote {
  std::uint64_t lock_epoch = 0;
  std::string device_id;
};

// The session check at the start: neither a vault nor an unlocked one is needed to receive.
std::expected<SessionNote, std::string> check_pair_accept_session(
    const AppHandle& app, AppState& state, const PairEnvironment& environment) {
  if (state.quitting.load()) return std::unexpected(std::string(kQuittingText));
  const std::uint64_t generation = state.session_generation.load();
  std::expected<SessionNote, std::string> result;
  std::uint64_t noted = 0;
  std::uint64_t after = 0;
  {
    auto vault = state.vault->lock();
    if (!vault) return std::unexpected(std::string(kVaultPoisonedText));
    if (state.quitting.load()) return std::unexpected(std::string(kQuittingText));
    VaultManager& manager = **vault;
    noted = manager.lock_epoch;
    if (state.session_generation.load() != generation || !app.os_session().session_unlocked()) {
      (void)vault::close_vault_session(manager, kSessionGuardReason);
      result = std::unexpected(std::string(kOsLockedText));
    } else if (auto device = pair_device_id(manager, environment); !device) {
      result = std::unexpected(std::move(device).error());
    } else {
      result = SessionNote{noted, std::move(*device)};
    }
    after = manager.lock_epoch;
  }
  if (after != noted) finish_vault_lock(app, state, after);
  return result;
}

// The receive store: a private temporary file, removed when released.
class ReceiveStore {
 public:
  ReceiveStore(std::filesystem::path path, fs::UniqueFd fd)
      : path_(std::move(path)), fd_(std::move(fd)) {}
  ReceiveStore(const ReceiveStore&) = delete;
  ReceiveStore& operator=(const ReceiveStore&) = delete;
  ~ReceiveStore() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  int fd() const { return fd_.get(); }

 private:
  std::filesystem::path path_;
  fs::UniqueFd fd_;
};

std::unique_ptr<ReceiveStore> create_receive_store() {
  static constexpr std::string_view kLetters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::error_code ec;
  const auto temp = std::filesystem::temp_directory_path(ec);
  if (ec) return nullptr;
  auto dir = fs::open_directory(temp);
  if (!dir) return nullptr;
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::array<std::uint8_t, 6> bytes{};
    crypto::random_bytes(bytes);
    std::string name(kReceiveStorePrefix);
    for (std::uint8_t b : bytes) name.push_back(kLetters[b % kLetters.size()]);
    auto fd = fs::create_private_at(dir->get(), name, true, fs::Access::ReadWrite);
    if (fd) return std::make_unique<ReceiveStore>(temp / name, std::move(*fd));
    if (fd.error().err != EEXIST) return nullptr;
  }
  return nullptr;
}

struct ImportResult {
  bool adopted = false;
  MergeOutcome merge;
};

// Verifies the store, then, under the vault mutex, adopts or merges. Changes nothing on this
// device before the commit checks pass.
pair::PairResult<ImportResult> import_received_snapshot(AcceptContext& ctx,
                                                        const pair::PairOffer& offer,
                                                        int store_fd) {
  auto read = pair::read_received_snapshot(store_fd);
  if (!read) return pair::pair_failure(kReceivedReadText);
  auto received = std::make_shared<const pair::ReceivedVault>(std::move(*read));

  {
    auto flag = current_transfer_flag(ctx.state, ctx.transfer_id);
    if (!flag) return std::unexpected(std::move(flag).error());
    if (*flag != ctx.flag || ctx.flag->load()) return pair::pair_failure(pair::kCancelledText);
  }

  pair::PairResult<ImportResult> result;
  std::uint64_t epoch_after = ctx.lock_epoch;
  {
    auto vault = ctx.state.vault->lock();
    if (!vault) return pair::pair_failure(kCommitVaultText);
    VaultManager& manager = **vault;
    if (manager.lock_epoch != ctx.lock_epoch || ctx.state.quitting.load() ||
        ctx.state.session_generation.load() != ctx.generation ||
        !ctx.app.os_session().session_unlocked()) {
      return pair::pair_failure(kCommitChangedText);
    }
    const PairGuardContext guard{ctx.flag, ctx.state, ctx.app, ctx.generation};
    if (!build_vault_status(manager).initialized) {
      auto adopted = ctx.import.adopt(manager, offer.device, *received,
                                          ctx.password.span(), guard);
      if (adopted) {
        result = ImportResult{true, {}};
      } else {
        result = std::unexpected(command_error_text(CommandError(std::move(adopted).error())));
      }
    } else {
      auto merged = ctx.import.merge(manager, offer.device, *received, ctx.password.span(),
                                         offer.base, MergeChoices{}, guard);
      if (!merged) {
        result = std::unexpected(command_error_text(CommandError(std::move(merged).error())));
      } else {
        std::optional<PendingPairResolution> pending;
        if (!merged->conflicts.empty()) {
          pending = PendingPairResolution{ctx.transfer_id, offer.device,    received,
                                          merged->conflicts, manager.lock_epoch, offer.base};
        }
        auto flow = ctx.flow_pending.lock();
        if (!flow) {
          result = pair::pair_failure(kPairPendingStoreText);
        } else {
          **flow = pending;
          auto shared = ctx.state.pending_pair.lock();
          if (!shared) {
            result = pair::pair_failure(kPairPendingStoreText);
          } else {
            // A merge without conflicts clears what an earlier transfer left.
            std::optional<PendingPairResolution> replaced = std::move(**shared);
            **shared = std::move(pending);
            result = ImportResult{false, std::move(*merged)};
          }
        }
      }
    }
    epoch_after = manager.lock_epoch;
  }
  // A save that had to lock the vault still gets the lock path's clean-up.
  if (epoch_after != ctx.lock_epoch) finish_vault_lock(ctx.app, ctx.state, epoch_after);
  return result;
}

pair::PairResult<pair::PairOutcome> receive_snapshot(pair::PairChannel& channel,
                                                     AcceptContext& ctx) {
  auto hello = pair::write_hello(channel.send_key(), pair::PairHello{ctx.device_id});
  if (!hello) return std::unexpected(std::move(hello).error());
  if (auto sent = pair::send_pair_frame(channel, *hello); !sent) {
    return std::unexpected(std::move(sent).error());
  }
  auto opening_frame = pair::receive_pair_frame(channel, pair::kPairFrameWait);
  if (!opening_frame) return std::unexpected(std::move(opening_frame).error());
  auto opening = pair::read_opening(channel.receive_key(), opening_frame->span());
  if (!opening) return std::unexpected(std::move(opening).error());
  if (opening->stop) return pair::pair_failure(opening->stop->reason);
  const pair::PairOffer& offer = *opening->offer;
  if (offer.bytes == 0 || offer.bytes > pair::kMaxPairSnapshotBytes) {
    return pair::pair_failure(kReceiveTooLargeText);
  }

  auto store = create_receive_store();
  if (!store) return pair::pair_failure(kReceiveStoreText);
  std::uint64_t total = 0;
  while (total < offer.bytes) {
    auto frame = pair::receive_pair_frame(channel, pair::kPairFrameWait);
    if (!frame) return std::unexpected(std::move(frame).error());
    auto chunk = pair::open_pair_message(channel.receive_key(), frame->span());
    if (!chunk) return std::unexpected(std::move(chunk).error());
    if (chunk->empty() || chunk->size() > pair::kMaxSnapshotChunkBytes ||
        chunk->size() > offer.bytes - total) {
      return pair::pair_failure(kChunkSizeText);
    }
    if (!fs::write_all(store->fd(), chunk->span())) return pair::pair_failure(kReceiveStoreText);
    total += chunk->size();
    chunk->clear();
  }
  if (!fs::fsync_fd(store->fd())) return pair::pair_failure(kReceiveStoreText);
  if (!fs::seek(store->fd(), 0, SEEK_SET)) return pair::pair_failure(kReceivedReadText);

  auto imported = import_received_snapshot(ctx, offer, store->fd());
  if (!imported) return std::unexpected(std::move(imported).error());

  pair::PairOutcome outcome;
  outcome.device = ctx.device_id;
  outcome.adopted = imported->adopted;
  outcome.added = imported->merge.added;
  outcome.updated = imported->merge.updated;
  outcome.removed = imported->merge.removed;
  outcome.conflicts = imported->merge.conflicts.size();
  outcome.peer_notified = true;
  auto sealed = pair::write_pair_outcome(channel.send_key(), outcome);
  // The import stands whether or not the peer hears of it.
  if (!pair::send_pair_outcome(sealed, channel)) outcome.peer_notified = false;
  return outcome;
}

}  // namespace

SecretString write_pair_accept_result(const PairAcceptResult& result) {
  json::Writer w;
  w.begin_object();
  w.key("transfer_id");
  w.string(result.transfer_id.to_string());
  w.key("adopted");
  w.boolean(result.adopted);
  w.key("peer_notified");
  w.boolean(result.peer_notified);
  w.key("added");
  w.u64(result.added);
  w.key("updated");
  w.u64(result.updated);
  w.key("removed");
  w.u64(result.removed);
  w.key("conflicts");
  w.begin_array();
  for (const PairConflict& conflict : result.conflicts) {
    w.begin_object();
    w.key("id");
    w.string(conflict.id.to_string());
    w.key("kind");
    w.string(pair::pair_conflict_kind_name(conflict.kind));
    w.key("here");
    w.string(conflict.here);
    w.key("there");
    w.string(conflict.there);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return w.take();
}

std::expected<PairAcceptResult, std::string> run_pair_accept(const AppHandle& app,
                                                             AppState& state,
                                                             const Uuid& transfer_id,
                                                             std::string_view typed_code,
                                                             SecretBytes password,
                                                             const PairImport& import,
                                                             const PairEnvironment& environment) {
  pair::TypedPairingCode typed;
  if (!pair::parse_typed_pairing_code(typed_code, typed)) {
    return std::unexpected(std::string(pair::kCheckCodeText));
  }
  auto flag = current_transfer_flag(state, transfer_id);
  if (!flag) return std::unexpected(std::move(flag).error());
  if (auto ok = pair::check_transfer_cancelled(*flag); !ok) return std::unexpected(ok.error());
  const std::uint64_t generation = state.session_generation.load();
  auto note = check_pair_accept_session(app, state, environment);
  if (!note) return std::unexpected(std::move(note).error());

  AcceptContext ctx{app,           state, transfer_id, *flag, generation, note->lock_epoch,
                    note->device_id, std::move(password), import, {}};
  auto channel =
      pair::browse_pairing_offers(typed.slot, *flag, environment.peer_rule, environment.clock);
  if (!channel) return std::unexpected(std::move(channel).error());
  struct ForgetKeys {
    pair::PairChannel& ch;
    ~ForgetKeys() { ch.forget_keys(); }
  } forget{**channel};

  auto keys = pair::run_pair_handshake(**channel, pair::PairSide::Receiving, typed.code);
  if (!keys) return std::unexpected(std::move(keys).error());
  keys->clear();
  auto outcome = receive_snapshot(**channel, ctx);
  if (!outcome) return std::unexpected(std::move(outcome).error());

  PairAcceptResult result;
  {
    auto flow = ctx.flow_pending.lock();
    if (!flow) return std::unexpected(std::string(kPairPendingStoreText));
    if (**flow) result.conflicts = (*flow)->value().conflicts;
    (*flow)->reset();
  }
  (void)emit_app_event(app, kRecordsChangedEvent);
  result.transfer_id = transfer_id;
  result.adopted = outcome->adopted;
  result.peer_notified = outcome->peer_notified;
  result.added = outcome->added;
  result.updated = outcome->updated;
  result.removed = outcome->removed;
  return result;
}

}  // namespace tamberlyn::commands
