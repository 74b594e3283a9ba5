// What the pairing flows (offer.h, receive.h) need of the application that runs them: the
// current transfer's cancel flag, the checks that the vault and the login session are still as
// they were, the merge point an adoption records on the offering device, the import of a
// received vault, and the events the page hears. The desktop application implements it over its
// state and vault mutex; each member says which lock it takes. Also what the flows take from
// outside: the peers they accept, the clock of their deadlines, and a stand-in device identifier.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/time.h"
#include "common/uuid.h"
#include "pair/channel.h"
#include "pair/discovery.h"
#include "pair/merge_types.h"
#include "pair/messages.h"
#include "pair/received_vault.h"
#include "pair/texts.h"

namespace tamberlyn::pair {

// What the receiving flow noted at its start: the vault's lock epoch and the login session's
// generation, which the commit compares, and this device's identifier.
struct ReceiveSession {
  std::uint64_t lock_epoch = 0;
  std::uint64_t generation = 0;
  std::string device_id;
  // Where the received attachments are written: the vault directory, whose opening removes
  // what a killed receive leaves; the system's temporary directory when empty.
  std::filesystem::path extract_dir;
};

// What an import did: adopted the vault, or merged it with these counts and conflicts.
struct PairImported {
  bool adopted = false;
  MergeOutcome merge;
};

class PairHost {
 public:
  virtual ~PairHost() = default;

  // A share of the cancel flag of the transfer `id` while it is the current one; kCancelledText
  // when another one or none is, kSlotPoisonedText when the slot cannot be read. Takes the slot's
  // mutex alone.
  [[nodiscard]] virtual PairResult<CancelFlag> transfer_flag(const Uuid& id) = 0;

  // ---- the offering device (the offer thread calls these; none waits on the network)

  // Under the vault mutex: whether the offer may start, with the vault's lock epoch still
  // `lock_epoch`, the login session's generation still `generation` and the session unlocked,
  // and the application not quitting. kVaultCheckFailedText when the vault cannot be checked.
  [[nodiscard]] virtual PairResult<bool> offer_still_current(std::uint64_t lock_epoch,
                                                             std::uint64_t generation) = 0;
  // Under the vault mutex: none while the vault's lock epoch is still `lock_epoch`; otherwise
  // why the offer stops (kOfferVaultLockedText, or kVaultCheckFailedText).
  [[nodiscard]] virtual std::optional<std::string> offer_stop_reason(std::uint64_t lock_epoch) = 0;
  // Under the vault mutex, after the receiving device adopted the vault: its merge point
  // recorded and saved, when the vault is still the one sent (lock epoch, unlocked, the stored
  // envelope's JSON text byte for byte); whether it was.
  [[nodiscard]] virtual bool record_merge_point(std::uint64_t lock_epoch,
                                                std::string_view envelope_json,
                                                std::string_view device) = 0;
  // The offer's one event ("tamberlyn://pair-offer-done") with its payload; a failure to send
  // it is dropped.
  virtual void offer_done(std::string_view payload) = 0;
  // How far the offer has come once a receiving device is connected
  // ("tamberlyn://pair-offer-progress"); dropped when it cannot be sent.
  virtual void offer_progress(std::string_view payload) { (void)payload; }

  // ---- the receiving device (the accept command calls these on its own thread)

  // The session check at the start, which needs neither a vault nor an unlocked one: quitting
  // refused, the login session's guard applied under the vault mutex (the lock clean-up after
  // it when it locked the vault), and what the commit needs noted.
  [[nodiscard]] virtual PairResult<ReceiveSession> begin_receive() = 0;
  // The commit, under the vault mutex for its whole run: kCommitChangedText when the lock epoch,
  // the login session or the quitting flag moved since `session`; then adoption (no vault here)
  // or a merge of `received` as `offer`'s device sent it, whose conflicts it keeps for the
  // user's choices; the adoption's or the merge's error text otherwise. The lock clean-up runs
  // after it when the save had to lock the vault. `password` is the caller's to wipe.
  [[nodiscard]] virtual PairResult<PairImported> import_received(
      const ReceiveSession& session, const Uuid& transfer_id, const CancelFlag& flag,
      const PairOffer& offer, std::shared_ptr<const ReceivedVault> received,
      std::span<const std::uint8_t> password) = 0;
  // "tamberlyn://records-changed" with no payload; a failure to send it is dropped.
  virtual void records_changed() = 0;
};

// What the flows take from outside: the program uses the defaults; tests accept the peers the
// sandbox's network has.
struct PairEnvironment {
  PeerAddressRule peer_rule = private_lan_rule();
  // Every deadline of the flows; it outlives them.
  const MonotonicClock* clock = &system_monotonic_clock();
  // Replaces the device's own identifier (tests running both sides in one process).
  std::optional<std::string> device_id;
};

}  // namespace tamberlyn::pair
