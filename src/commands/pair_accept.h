// The receiving side of a pairing transfer: pair_accept finds the offer of the typed slot on
// the local network, runs the handshake, sends Hello, receives the Opening and the snapshot
// into a private temporary file, has it verified, and hands the received vault to adoption (no
// vault here) or to a merge. It tells the offering device the Outcome and answers the page with
// PairAcceptResult. A merge that leaves conflicts keeps the received vault as the pending
// resolution for pair_resolve.
//
// Runs synchronously in its command task and holds no lock across a network wait; its own
// session checks replace the command frame's.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/app_handle.h"
#include "commands/pair_merge.h"
#include "commands/pair_transfer.h"
#include "commands/state.h"
#include "common/bytes.h"
#include "common/uuid.h"

namespace tamberlyn::commands {

inline constexpr std::string_view kPairPendingStoreText = "불러오기 상태를 저장하지 못했습니다";
inline constexpr std::string_view kReceiveTooLargeText = "받을 수 있는 크기를 넘는 금고입니다";
inline constexpr std::string_view kReceiveStoreText = "받을 금고를 저장하지 못했습니다";
inline constexpr std::string_view kReceivedReadText = "받은 금고를 읽지 못했습니다";
inline constexpr std::string_view kChunkSizeText = "보낸 크기와 받은 크기가 다릅니다";
inline constexpr std::string_view kCommitVaultText = "금고를 잠글 수 없습니다";
inline constexpr std::string_view kCommitChangedText =
    "금고 또는 계정이 바뀌어 불러오기를 멈췄습니다";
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
// "kind","here","there"}]}, every member written, in that order.
[[nodiscard]] SecretString write_pair_accept_result(const PairAcceptResult& result);

// The hand-over of a verified received vault, under the vault mutex: adoption on a device
// without a vault, a merge otherwise. real_pair_import gives adopt_received_vault and
// merge_received_vault.
struct PairImport {
  std::function<std::expected<void, vault::VaultError>(
      vault::VaultManager&, std::string_view device, const pair::ReceivedVault&,
      std::span<const std::uint8_t> password, const PairGuardContext&)>
      adopt;
  std::function<std::expected<MergeOutcome, vault::VaultError>(
      vault::VaultManager&, std::string_view device, const pair::ReceivedVault&,
      std::span<const std::uint8_t> password, std::uint64_t remote_base, const MergeChoices&,
      const PairGuardContext&)>
      merge;
};
[[nodiscard]] PairImport real_pair_import();

// The command. `password` is wiped before it returns.
[[nodiscard]] std::expected<PairAcceptResult, std::string> run_pair_accept(
    const AppHandle& app, AppState& state, const Uuid& transfer_id, std::string_view typed_code,
    SecretBytes password, const PairImport& import,
    const PairEnvironment& environment = PairEnvironment{});

}  // namespace tamberlyn::commands
