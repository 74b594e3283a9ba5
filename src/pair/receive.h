// The receiving side of a pairing transfer: finds the offer of the typed slot on the local
// network, runs the handshake, sends Hello, receives the Opening and the snapshot into a private
// temporary file, has it verified, and hands the received vault to the application's import
// (adoption when there is no vault here, a merge otherwise). It tells the offering device the
// Outcome and answers with PairAcceptResult.
//
// Runs synchronously on the caller's thread and holds no lock across a network wait; the host's
// session check at the start and its commit checks stand in for the command frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/uuid.h"
#include "pair/host.h"
#include "pair/messages.h"

namespace tamberlyn::pair {

inline constexpr std::string_view kReceiveStorePrefix = "tamberlyn-encrypted-receive-";

struct PairAcceptResult {
  Uuid transfer_id;
  bool adopted = false;
  bool peer_notified = false;
  std::uint64_t added = 0;
  std::uint64_t updated = 0;
  std::uint64_t removed = 0;
  std::vector<PairConflict> conflicts;
};

// {"transfer_id","adopted","peer_notified","added","updated","removed","conflicts":[{"id",
// "kind","here","there","here_change","here_at","there_change","there_at"}]}, every member
// written, in that order.
[[nodiscard]] SecretString write_pair_accept_result(const PairAcceptResult& result);

// The transfer `transfer_id` received with the typed code. `password` is wiped before it
// returns.
[[nodiscard]] PairResult<PairAcceptResult> receive_pair_transfer(
    PairHost& host, const Uuid& transfer_id, std::string_view typed_code, SecretBytes password,
    const PairEnvironment& environment = {});

}  // namespace tamberlyn::pair
