// VaultError: the one error type of all vault work. Each kind has a stable code (recorded in
// the security journal, read by the page), a Korean message (the page's translation key) and a
// debug form. format_vault_error_json gives the string a failed command returns to the page.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "vault/model/messages.h"

namespace tamberlyn::fs {
struct FsError;
}  // namespace tamberlyn::fs

namespace tamberlyn::vault {

enum class VaultErrorKind {
  AuthenticationFailed,
  UnlockThrottled,
  AuditCorrupt,
  SecurityJournalCorrupt,
  SecurityJournalUnavailable,
  Locked,
  FieldNotFound,
  FieldAmbiguous,
  AgentAccessDisabled,
  InvalidFormat,
  InvalidKdf,
  InvalidInput,
  UnsafePath,
  AlreadyOpen,
  AnchorUnavailable,
  AnchorMissing,
  RollbackDetected,
  RestoreFailed,
  SecurityResetNotApplied,
  SecurityResetIncomplete,
  SecurityResetUncertain,
  Storage,
  Serialization,
  Crypto,
};

// The cause owned by Storage (an I/O error) and Serialization (a JSON error).
struct VaultErrorSource {
  enum class Type { Io, Json };
  Type type = Type::Io;
  std::error_code code;  // set for Io
  std::string message;   // what the underlying error said; never shown to the user
};

class [[nodiscard]] VaultError {
 public:
  // Kinds without payload. Use the factories below for the others.
  explicit VaultError(VaultErrorKind kind) : kind_(kind) {}

  static VaultError unlock_throttled(std::uint64_t retry_after_seconds);
  // `detail` is a fixed Korean sentence chosen where the error is raised, never user input; at
  // most a folder the user chose follows it after ": ", so the sentence can name it.
  static VaultError invalid_input(std::string_view detail);
  static VaultError storage(std::error_code code, std::string message = {});
  static VaultError storage_errno(int err, std::string_view context);
  // UnsafePath where a symbolic link stands for our own file or directory, Storage otherwise.
  static VaultError from_fs(const fs::FsError& error);
  static VaultError serialization(std::string message);

  VaultErrorKind kind() const noexcept { return kind_; }
  std::uint64_t retry_after_seconds() const noexcept { return retry_after_seconds_; }
  const std::string& detail() const noexcept { return detail_; }
  const std::optional<VaultErrorSource>& source() const noexcept { return source_; }

  bool operator==(VaultErrorKind k) const noexcept { return kind_ == k; }

 private:
  VaultErrorKind kind_;
  std::uint64_t retry_after_seconds_ = 0;
  std::string detail_;
  std::optional<VaultErrorSource> source_;
};

// The stable kebab-case code of a kind.
std::string_view vault_error_code(VaultErrorKind kind) noexcept;
inline std::string_view vault_error_code(const VaultError& e) noexcept {
  return vault_error_code(e.kind());
}
// The display text: the kind's message; for InvalidInput the fixed prefix and the detail.
std::string display_vault_error(const VaultError& e);
// The kind's name with its payload, for diagnostics only.
std::string debug_vault_error(const VaultError& e);
// The underlying cause: set for Storage and Serialization only.
const VaultErrorSource* vault_error_source(const VaultError& e) noexcept;
// The compact JSON error string: code, message and, for UnlockThrottled only,
// retry_after_seconds.
std::string format_vault_error_json(const VaultError& e);

// kUntrustedPathMessage, ": " and the component that fs::resolve_trusted_links refused.
[[nodiscard]] std::string untrusted_path_detail(const std::filesystem::path& refused);

}  // namespace tamberlyn::vault
