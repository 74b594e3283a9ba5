// Importing a project's .env file as one group record: reading the picked file, parsing its
// NAME=value lines, marking the names that look like public settings (for the preview, which
// holds names but no values), and creating the group with one text field per variable.
//
// The text is outside input and holds secrets: every buffer of it and every parsed value is
// wiped when released. Reading and parsing take no lock; apply_env_import requires the vault
// mutex held by the caller, after the command frame's access check.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/time.h"
#include "common/uuid.h"
#include "records/messages.h"
#include "vault/model/error.h"

namespace tamberlyn::vault {
struct VaultManager;
}  // namespace tamberlyn::vault

namespace tamberlyn::records {

inline constexpr std::size_t kMaxEnvFileBytes = 1'048'576;
inline constexpr std::size_t kMaxEnvEntries = 500;
inline constexpr std::size_t kMaxEnvNameBytes = 128;

struct EnvEntry {
  std::string name;
  SecretBytes value;
};

struct ParsedEnvText {
  std::vector<EnvEntry> entries;  // in the order of each name's first appearance
  std::uint64_t skipped_lines = 0;
};

struct EnvPreviewEntry {
  std::string name;
  bool public_candidate = false;
  bool empty = false;
};

// What the page shows before an import: no values.
struct EnvImportPreview {
  std::string group_name;
  std::vector<EnvPreviewEntry> entries;
  std::uint64_t skipped_lines = 0;
};

// The picked file's text (symbolic links followed): a regular file of at most 1 MiB holding
// UTF-8. The error is the Korean sentence the page shows.
[[nodiscard]] std::expected<SecretBytes, Refusal> read_env_file(const std::filesystem::path& path);

// NAME=value lines in the usual .env dialect (export prefix, comments, single and double
// quotes, values over several lines); at most 500 names. Never fails: lines it cannot use
// are counted.
[[nodiscard]] ParsedEnvText parse_env_text(std::string_view text);

// Whether a variable looks like a public setting (a port, a host, a flag, a prefixed public
// name) rather than a secret.
[[nodiscard]] bool is_public_env_candidate(std::string_view name, std::string_view value);

// Parses, classifies and wipes the values.
[[nodiscard]] EnvImportPreview classify_env_entries(std::string_view text,
                                                    std::string_view group_name);

// Appends {"group_name","entries":[{"name","public_candidate","empty"}],"skipped_lines"}, every
// member written.
void write_env_preview_json(const EnvImportPreview& preview, SecretString& out);

// "folder file" from the path's last two names when both are UTF-8, else the file name, else
// ".env".
[[nodiscard]] std::string default_env_group_name(const std::filesystem::path& path);

// Creates the group `group_name` in `folder` (none: the first folder) with one text field per
// variable of `text`, and shares by value the fields whose name is one of `public_names`
// (exactly). A refused record is audited (denied / "record" / "failed") before its error
// returns. Requires the vault mutex and a passed access check. Returns the record's id.
[[nodiscard]] std::expected<Uuid, vault::VaultError> apply_env_import(
    vault::VaultManager& manager, std::string_view text, std::string_view group_name,
    const std::optional<Uuid>& folder, std::span<const std::string_view> public_names);

}  // namespace tamberlyn::records
