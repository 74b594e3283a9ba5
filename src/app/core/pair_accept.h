// The command pair_accept: the receiving flow (pair/receive.h) with the application as its host,
// whose import hands the received vault to adoption or a merge (PairImport) and keeps a merge's
// conflicts as the pending resolution for pair_resolve. It does not run in the command frame:
// the flow's own session checks replace it.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "app/core/app_handle.h"
#include "app/core/pair_host.h"
#include "app/core/state.h"
#include "common/bytes.h"
#include "common/uuid.h"
#include "pair/receive.h"

namespace tamberlyn::commands {

// The flow for the transfer `transfer_id`. `password` is wiped before it returns.
[[nodiscard]] std::expected<pair::PairAcceptResult, std::string> run_pair_accept(
    const AppHandle& app, AppState& state, const Uuid& transfer_id, std::string_view typed_code,
    SecretBytes password, const PairImport& import, const pair::PairEnvironment& environment = {});

}  // namespace tamberlyn::commands
