// The accept command with the real hand-over. Kept apart from the flow so that the flow builds
// and runs (tests give it a hand-over of their own) without the adoption and merge.
#include "commands/pair_accept.h"
#include "commands/pair_commands.h"

namespace tamberlyn::commands {

PairImport real_pair_import() {
  // A first merge has no conflicts reported by an earlier one.
  auto merge = [](vault::VaultManager& manager, std::string_view device,
                  const pair::ReceivedVault& received, std::span<const std::uint8_t> password,
                  std::uint64_t remote_base, const pair::MergeChoices& choices,
                  const PairGuardContext& guard) {
    return merge_received_vault(manager, device, received, password, remote_base, choices, guard);
  };
  return PairImport{adopt_received_vault, merge};
}

CommandReply pair_accept_command(CommandCall& call) {
  SecretBytes code = call.args.take_secret("code");
  auto result = run_pair_accept(call.app, call.state, call.args.uuid("transferId"), code.view(),
                                call.args.take_secret("password"), real_pair_import());
  if (!result) return std::unexpected(std::move(result).error());
  return write_pair_accept_result(*result);
}

}  // namespace tamberlyn::commands
