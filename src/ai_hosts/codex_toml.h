// The TOML side of Codex's registration: `config.toml` read as a document and the comparison
// of server entries. This header pulls in toml++; include it from .cpp files only.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include <toml++/toml.h>

#include "ai_hosts/host_files.h"
#include "common/bytes.h"
#include "common/uuid.h"
#include "vault/model/error.h"

namespace tamberlyn::ai_hosts {

struct CodexConfig {
  HostFileBytes file;
  toml::table document;
};

// read_host_file, then the bytes as UTF-8 TOML whose `mcp_servers`, when present, is a table.
// A missing file reads as an empty document. Fails with kCodexConfigMessage.
[[nodiscard]] std::expected<CodexConfig, vault::VaultError> read_codex_config(
    const std::filesystem::path& path);

// The same rules over bytes already read.
[[nodiscard]] std::expected<toml::table, vault::VaultError> parse_codex_config(
    std::span<const std::uint8_t> bytes);

// {command = bridge, args = ["mcp", "--connection", id]}; a bridge path that is not UTF-8 fails
// with kCodexConfigMessage.
[[nodiscard]] std::expected<toml::table, vault::VaultError> codex_server_entry(
    const std::filesystem::path& bridge, const Uuid& connection_id);

// TOML equality: same type and value; tables with the same keys, arrays element by element; an
// integer never equals a floating-point number, and nan equals nan (the value was kept).
[[nodiscard]] bool toml_equal(const toml::node& a, const toml::node& b);

// An entry as Codex may have rewritten it: as toml_equal, except that an `args` holding an
// empty array counts as absent, and `startup_timeout_sec` and `tool_timeout_sec` match across
// integer and floating-point forms of the same value (up to 2^53, the float finite).
[[nodiscard]] bool codex_entry_equivalent(const toml::node& before, const toml::node& after);

// The document as TOML text, keys in sorted order.
[[nodiscard]] SecretString write_codex_config(const toml::table& document);

}  // namespace tamberlyn::ai_hosts
