// Codex's registration of the bridge: the table `mcp_servers` of `config.toml` (in $CODEX_HOME,
// else ~/.codex) holds it under the name "tamberlyn-" + the connection id. When the `codex`
// tool is found, entries are added and removed by running it (`codex mcp add/remove`), which
// keeps the rest of the file byte for byte; otherwise the program rewrites the file itself with
// a standard TOML writer (values survive, comments and layout do not). Either way the file is
// backed up first, checked unchanged just before the change and verified after it.
//
// Runs in a command's own task without the vault mutex; a tool run blocks it for up to 15 s.
#pragma once

#include <expected>
#include <filesystem>

#include "ai_hosts/host_files.h"
#include "common/uuid.h"
#include "vault/model/error.h"

namespace tamberlyn::ai_hosts {

enum class CodexChange { Add, Remove };

inline constexpr std::string_view kCodexServersKey = "mcp_servers";

// "tamberlyn-" + the connection id: the only name of the program's entry in Codex.
[[nodiscard]] std::string codex_entry_name(const Uuid& connection_id);

// The Codex executable: in ~/.local/bin, then in each absolute PATH folder, `codex` resolved to
// its canonical path. A regular file not ending in ".js" is the result; an npm launcher script
// ending in ".js" names the package root (the parent of its folder); a candidate that does not
// resolve names the package root `node_modules/@openai/codex` in that folder. In a package root
// the native executable of this machine is looked for in the platform package and then in the
// root's own `vendor` folder. kCodexCliMissingMessage when no folder yields one.
[[nodiscard]] std::expected<std::filesystem::path, vault::VaultError> find_codex_cli();

// `config.toml` in $CODEX_HOME (when set) or ~/.codex, canonical when that folder exists and as
// given when it does not. The folder must be absolute and not empty (kCodexConfigMessage).
[[nodiscard]] std::expected<std::filesystem::path, vault::VaultError> codex_config_path();

// Adds or removes the connection's entry by running `codex` with CODEX_HOME set to the
// configuration's folder. Add: an equal entry is success without a run, another entry of that
// name fails. Remove: no entry is success without a run; an entry with the expected command and
// args (other keys may differ) is removed; any other fails. After the run the entry must be as
// asked, every top-level key must still be there (the servers table itself may go with its last
// entry), and every other server entry must be unchanged. Fails with kCodexConfigMessage.
[[nodiscard]] std::expected<void, vault::VaultError> run_codex_mcp_command(
    const std::filesystem::path& codex, const std::filesystem::path& config_path,
    const std::filesystem::path& bridge, const Uuid& connection_id, CodexChange change,
    const HostOptions& options = {});

// The same change made without the tool: the document rewritten (a servers table left empty
// is dropped), replaced atomically (a new file 0666 before the umask, an existing one keeps its
// mode) unless the file changed since it was read, then verified with exact equality.
[[nodiscard]] std::expected<void, vault::VaultError> edit_codex_config(
    const std::filesystem::path& config_path, const std::filesystem::path& bridge,
    const Uuid& connection_id, CodexChange change, const HostOptions& options = {});

// Installs the skill and the bridge and adds the connection's entry: through `codex` when it is
// found (the configuration folder created 0700 when missing; an add that fails once `codex`
// ran removes the entry again, while an entry that stopped it before the run stays as it was),
// else by editing the file (the folder created with default permissions).
[[nodiscard]] std::expected<void, vault::VaultError> register_codex(
    const Uuid& connection_id, const HostOptions& options = {});

// Removes the connection's entry through `codex`; success without running anything when the
// file holds no such entry.
[[nodiscard]] std::expected<void, vault::VaultError> remove_codex_registration(
    const Uuid& connection_id, const HostOptions& options = {});

}  // namespace tamberlyn::ai_hosts
