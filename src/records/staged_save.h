// The end of every record and field change: the staged copy passes the model's document checks
// before it is saved, so that no change can store a document that the next unlock would refuse
// as an invalid format (the save itself does not look). Also the audit entry of a refused
// change, saved on a fresh copy.
//
// Every function requires the vault mutex held by the caller and an open session.
#pragma once

#include <expected>
#include <string_view>

#include "vault/model/error.h"
#include "vault/model/audit_log.h"
#include "vault/file/vault_crypto.h"

namespace tamberlyn::vault {
struct VaultManager;
}  // namespace tamberlyn::vault

namespace tamberlyn::records {

// validate_vault_document on the working copy (which may fold its audit log and gain the
// default folder, as an unlock would), then save_unlocked_vault. A refused copy is released
// with nothing written and the session unchanged.
[[nodiscard]] std::expected<void, vault::VaultError> save_checked(vault::VaultManager& manager,
                                                                  vault::VaultSession working);

// Appends the audit entry to the working copy, then save_checked.
[[nodiscard]] std::expected<void, vault::VaultError> commit_checked(vault::VaultManager& manager,
                                                                    vault::VaultSession working,
                                                                    vault::AuditAction action,
                                                                    std::string_view target,
                                                                    std::string_view result);

// After a refused change: on a fresh copy of the session's document, the entry user / denied /
// `target` / "failed", saved. Returns `refusal`, or the error of this append or save instead.
[[nodiscard]] vault::VaultError audit_refusal(vault::VaultManager& manager, std::string_view target,
                                              vault::VaultError refusal);

}  // namespace tamberlyn::records
