// The `human` role: the terminal client for a person. It shows the vault's status, lists its
// items without values, reveals one text value, or writes an encrypted export, without the
// window. It opens the vault storage itself, in the application's directory and under the same
// exclusive `vault.lock`, so it works only while the application (or another client) is not
// running. The master password comes only from the controlling terminal with echo off;
// passwords offered in arguments or the environment are refused before anything else. Every
// session it unlocks is closed again ("manual") before it returns.
//
// Single-threaded and blocking; lives above the vault, the commands and the records libraries,
// which the bridge executable never links.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "cli/messages.h"
#include "cli/terminal.h"
#include "common/bytes.h"
#include "common/uuid.h"
#include "platform/data_dirs.h"
#include "platform/keychain.h"
#include "vault/manager/manager.h"

namespace tamberlyn::cli {

inline constexpr std::string_view kHumanCloseReason = "manual";

// The variables whose mere presence (even empty) refuses every subcommand.
inline constexpr std::string_view kRefusedPasswordVariables[] = {
    "TAMBERLYN_PASSWORD", "TAMBERLYN_MASTER_PASSWORD", "TAMBERLYN_PW"};

// True for an argument after `human` that offers a password: after ASCII lowercasing, exactly
// "-p", or beginning with "--password", "--master-password", "password=" or "--pass=".
[[nodiscard]] bool is_password_argument(std::string_view argument);

// What the client needs of the process; the tests bring their own.
struct HumanServices {
  platform::DirsEnvironment dirs;
  std::shared_ptr<platform::Keychain> keychain;
  std::function<std::expected<SecretBytes, PromptFailure>(std::string_view prompt)> prompt;
  // Whether standard input and standard output are both terminals.
  std::function<bool()> interactive;
  // Whether an environment variable is set.
  std::function<bool(std::string_view name)> variable_set;
  int out_fd = 1;
  int err_fd = 2;
  // The language of every message and of the listing's words ("ko" as written).
  std::string language = "ko";

  // The process's environment, the Secret Service, /dev/tty and the standard streams.
  static HumanServices from_process();
};

// The vault storage opened as the application opens it at start (directory 0700, the legacy
// file name, vault.lock under an exclusive lock, the journal, the vault file when there is one,
// the throttle from the journal) and a locked manager over it. AlreadyOpen while another
// process holds vault.lock.
[[nodiscard]] std::expected<std::unique_ptr<vault::VaultManager>, vault::VaultError>
open_human_vault(const std::filesystem::path& vault_dir,
                 std::shared_ptr<platform::Keychain> keychain);

// The subcommands on an opened, locked manager; each returns the exit code and closes every
// session it opens.
[[nodiscard]] int list_vault_items_cli(vault::VaultManager& manager, HumanServices& services);
[[nodiscard]] int reveal_field_cli(vault::VaultManager& manager, HumanServices& services,
                                   const Uuid& field_id);
[[nodiscard]] int export_vault_cli(vault::VaultManager& manager, HumanServices& services,
                                   const std::filesystem::path& destination);

// `args` are those after `human`; returns the exit code.
[[nodiscard]] int run_human(std::span<const std::string> args, HumanServices& services);
// The same with the process's services: the program's `human` role.
[[nodiscard]] int human_command(std::span<const std::string> args);

}  // namespace tamberlyn::cli
