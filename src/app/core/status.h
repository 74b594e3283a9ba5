// The page command vault_status. The status itself (VaultStatus, its builder and its JSON form)
// is the vault manager's; the commands that answer with it use it under these names.
#pragma once

#include <expected>
#include <string>

#include "app/core/app_handle.h"
#include "common/bytes.h"
#include "vault/manager/status.h"

namespace tamberlyn::commands {

struct AppState;

using vault::build_vault_status;
using vault::serialize_vault_status;
using vault::VaultStatus;

// The page command: the stored storage error verbatim when the storage could not be opened
// (without the vault mutex), else build_vault_status inside the command frame.
[[nodiscard]] std::expected<SecretString, std::string> vault_status(const AppHandle& app,
                                                                    AppState& state);

}  // namespace tamberlyn::commands
