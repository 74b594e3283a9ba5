// The command pair_start_offer: the encrypted snapshot of the stored vault (vault.tmbl and its
// attachment files, nothing decrypted) written under the vault mutex in the command frame, then
// the offer flow (pair/offer.h) with the application as its host.
#pragma once

#include <expected>
#include <string>

#include "app/core/app_handle.h"
#include "app/core/state.h"
#include "common/bytes.h"
#include "common/uuid.h"
#include "pair/host.h"

namespace tamberlyn::commands {

// {"code":"<slot>-<code>"} once the offer thread runs, or the first failure.
[[nodiscard]] std::expected<SecretString, std::string> pair_start_offer(
    const AppHandle& app, AppState& state, const Uuid& transfer_id,
    const pair::PairEnvironment& environment = {});

}  // namespace tamberlyn::commands
