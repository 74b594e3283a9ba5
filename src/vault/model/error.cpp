#include "vault/model/error.h"

#include <array>
#include <cstring>

#include "common/fs.h"
#include "common/json.h"
#include "vault/model/messages.h"

namespace tamberlyn::vault {
namespace {

struct KindInfo {
  std::string_view name;
  std::string_view code;
  std::string_view message;
};

// Indexed by VaultErrorKind, in declaration order.
constexpr std::array<KindInfo, 24> kKinds = {{
    {"AuthenticationFailed", "authentication-failed", kAuthenticationFailedErrorMessage},
    {"UnlockThrottled", "unlock-throttled", kUnlockThrottledErrorMessage},
    {"AuditCorrupt", "integrity-failed", kAuditCorruptErrorMessage},
    {"SecurityJournalCorrupt", "integrity-failed", kSecurityJournalCorruptErrorMessage},
    {"SecurityJournalUnavailable", "security-store-unavailable",
     kSecurityJournalUnavailableErrorMessage},
    {"Locked", "locked", kLockedErrorMessage},
    {"FieldNotFound", "not-found", kFieldNotFoundErrorMessage},
    {"FieldAmbiguous", "ambiguous", kFieldAmbiguousErrorMessage},
    {"AgentAccessDisabled", "ai-disabled", kAgentAccessDisabledErrorMessage},
    {"InvalidFormat", "invalid-request", kInvalidFormatErrorMessage},
    {"InvalidKdf", "invalid-request", kInvalidKdfErrorMessage},
    {"InvalidInput", "invalid-request", kInvalidInputPrefix},
    {"UnsafePath", "unsafe-path", kUnsafePathErrorMessage},
    {"AlreadyOpen", "already-open", kAlreadyOpenErrorMessage},
    {"AnchorUnavailable", "security-store-unavailable", kAnchorUnavailableErrorMessage},
    {"AnchorMissing", "anchor-missing", kAnchorMissingErrorMessage},
    {"RollbackDetected", "rollback-detected", kRollbackDetectedErrorMessage},
    {"RestoreFailed", "restore-failed", kRestoreFailedErrorMessage},
    {"SecurityResetNotApplied", "security-reset-not-applied", kSecurityResetNotAppliedErrorMessage},
    {"SecurityResetIncomplete", "security-reset-incomplete", kSecurityResetIncompleteErrorMessage},
    {"SecurityResetUncertain", "security-reset-uncertain", kSecurityResetUncertainErrorMessage},
    {"Storage", "operation-failed", kStorageErrorMessage},
    {"Serialization", "operation-failed", kSerializationErrorMessage},
    {"Crypto", "operation-failed", kCryptoErrorMessage},
}};

const KindInfo& info(VaultErrorKind kind) noexcept {
  return kKinds[static_cast<std::size_t>(kind)];
}

void append_json_string(std::string& out, std::string_view s) {
  SecretString literal;
  json::append_string_literal(literal, s);
  out.append(literal.data(), literal.size());
}

}  // namespace

VaultError VaultError::unlock_throttled(std::uint64_t retry_after_seconds) {
  VaultError e(VaultErrorKind::UnlockThrottled);
  e.retry_after_seconds_ = retry_after_seconds;
  return e;
}

VaultError VaultError::invalid_input(std::string_view detail) {
  VaultError e(VaultErrorKind::InvalidInput);
  e.detail_ = std::string(detail);
  return e;
}

VaultError VaultError::storage(std::error_code code, std::string message) {
  VaultError e(VaultErrorKind::Storage);
  if (message.empty()) message = code.message();
  e.source_ = VaultErrorSource{VaultErrorSource::Type::Io, code, std::move(message)};
  return e;
}

VaultError VaultError::storage_errno(int err, std::string_view context) {
  std::error_code code(err, std::generic_category());
  std::string message(context);
  if (!message.empty()) message += ": ";
  message += code.message();
  return storage(code, std::move(message));
}

VaultError VaultError::from_fs(const fs::FsError& error) {
  if (error.is_symlink()) return VaultError(VaultErrorKind::UnsafePath);
  return storage_errno(error.err, error.context);
}

VaultError VaultError::serialization(std::string message) {
  VaultError e(VaultErrorKind::Serialization);
  e.source_ = VaultErrorSource{VaultErrorSource::Type::Json, {}, std::move(message)};
  return e;
}

std::string_view vault_error_code(VaultErrorKind kind) noexcept { return info(kind).code; }

std::string display_vault_error(const VaultError& e) {
  std::string text(info(e.kind()).message);
  if (e.kind() == VaultErrorKind::InvalidInput) text += e.detail();
  return text;
}

std::string debug_vault_error(const VaultError& e) {
  std::string text(info(e.kind()).name);
  switch (e.kind()) {
    case VaultErrorKind::UnlockThrottled:
      text += "{ retry_after_seconds: " + std::to_string(e.retry_after_seconds()) + " }";
      break;
    case VaultErrorKind::InvalidInput:
      text += "(\"" + e.detail() + "\")";
      break;
    case VaultErrorKind::Storage:
    case VaultErrorKind::Serialization:
      if (e.source()) text += "(" + e.source()->message + ")";
      break;
    default:
      break;
  }
  return text;
}

const VaultErrorSource* vault_error_source(const VaultError& e) noexcept {
  return e.source() ? &*e.source() : nullptr;
}

std::string format_vault_error_json(const VaultError& e) {
  std::string out = "{\"code\":";
  append_json_string(out, vault_error_code(e.kind()));
  out += ",\"message\":";
  append_json_string(out, display_vault_error(e));
  if (e.kind() == VaultErrorKind::UnlockThrottled) {
    out += ",\"retry_after_seconds\":";
    out += std::to_string(e.retry_after_seconds());
  }
  out.push_back('}');
  return out;
}

std::string untrusted_path_detail(const std::filesystem::path& refused) {
  return std::string(kUntrustedPathMessage) + ": " + refused.string();
}

}  // namespace tamberlyn::vault
