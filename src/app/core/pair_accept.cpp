#include "app/core/pair_accept.h"

#include <utility>

#include "app/core/pair_commands.h"

namespace tamberlyn::commands {

std::expected<pair::PairAcceptResult, std::string> run_pair_accept(
    const AppHandle& app, AppState& state, const Uuid& transfer_id, std::string_view typed_code,
    SecretBytes password, const PairImport& import, const pair::PairEnvironment& environment) {
  (void)state;  // the host reaches the state through the handle
  std::shared_ptr<pair::PairHost> host = make_pair_host(app, import, environment);
  return pair::receive_pair_transfer(*host, transfer_id, typed_code, std::move(password),
                                     environment);
}

CommandReply pair_accept_command(CommandCall& call, const Uuid& transfer_id, SecretBytes code,
                                 SecretBytes password) {
  auto result = run_pair_accept(call.app, call.state, transfer_id, code.view(), std::move(password),
                                real_pair_import());
  if (!result) return std::unexpected(std::move(result).error());
  return pair::write_pair_accept_result(*result);
}

}  // namespace tamberlyn::commands
