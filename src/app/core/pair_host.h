// The application's side of the pairing flows (pair/host.h) over AppState: the transfer slot,
// the vault mutex with the checks of the command frame, the merge point of an adoption on the
// offering device, the commit of a received vault (adoption or merge through the hand-over
// functions, the conflicts kept as the pending resolution) and the page's events.
#pragma once

#include <functional>
#include <memory>

#include "app/core/app_handle.h"
#include "app/core/state.h"
#include "pair/adoption.h"
#include "pair/host.h"

namespace tamberlyn::commands {

// The hand-over of a verified received vault, under the vault mutex: adoption on a device
// without a vault, a merge otherwise. real_pair_import gives the pairing library's
// adopt_received_vault and merge_received_vault.
struct PairImport {
  std::function<std::expected<void, vault::VaultError>(
      vault::VaultManager&, std::string_view device, const pair::ReceivedVault&,
      std::span<const std::uint8_t> password, const PairGuardContext&)>
      adopt;
  std::function<std::expected<pair::MergeOutcome, VaultOrRefusal>(
      vault::VaultManager&, std::string_view device, const pair::ReceivedVault&,
      std::span<const std::uint8_t> password, std::uint64_t remote_base, const pair::MergeChoices&,
      const PairGuardContext&)>
      merge;
};
[[nodiscard]] PairImport real_pair_import();

// The host of the flows for the application `app`; its members fetch the state from the handle
// (an offer thread that outlives the application finds none and stops).
[[nodiscard]] std::shared_ptr<pair::PairHost> make_pair_host(
    const AppHandle& app, PairImport import = real_pair_import(),
    const pair::PairEnvironment& environment = {});

}  // namespace tamberlyn::commands
