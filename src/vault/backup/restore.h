// Restore: bringing the content of a backup into this device's vault. Into the same vault the
// backup's records, folders, settings and display name replace the current ones while the vault
// keeps its identity, keys and audit log; as a new vault the content gets a new identity with
// its history and AI permissions reset. Either way whatever the document said about AI access
// is cleared, the epoch moves the way the rollback anchor accepts, and a `restore` audit entry
// is appended. Before the stored vault is replaced it is preserved: by the "restore" reason
// backup when its files are intact, otherwise by a damaged-store snapshot.
//
// Everything runs on the calling command's thread under the vault mutex, the key derivation of
// the backup's unlock included.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "vault/file/envelope.h"
#include "vault/model/error.h"

namespace tamberlyn::vault {

struct VaultDocument;
struct VaultManager;
struct VaultSession;

// Audit targets of restores, passed in by the calling commands.
inline constexpr std::string_view kRestoreTargetInternal = "encrypted-backup";
inline constexpr std::string_view kRestoreTargetExternal = "external-encrypted-backup";
inline constexpr std::string_view kRestoreTargetDamagedVault = "damaged-vault-backup";
inline constexpr std::string_view kRestoreTargetPrimaryRecovery = "external-primary-recovery";
inline constexpr std::string_view kRestoreTargetNewVault = "new-vault-from-backup";

enum class RestoreRun { Apply, DryRun };

// Restores a backup of the open vault into it. The backup (and its extraction directory) is
// consumed. A backup of another vault, or one that does not open with `password` under the
// manager's KDF policy, is recorded in the live vault as user / denied / "restore" /
// "wrong-vault" or "auth-failed" and answered with RestoreFailed (or the recording's error).
// InvalidFormat without a vault file; Locked without a session.
[[nodiscard]] std::expected<void, VaultError> restore_from_backup(
    VaultManager& manager, VaultEnvelope backup, std::span<const std::uint8_t> password,
    std::string_view target);

// Replaces the stored vault with the backup's content. `live` is a copy of the session (its
// document and the vault's keys), `backup` the unlocked backup; both are consumed and released.
// The restored document keeps the live vault's identity, format, creation time, tombstones,
// merge points, audit log and kept unknown members, takes the backup's display name, folders,
// records and settings, has an empty AI state, new field revisions, no shared values, the epoch
// one higher (RestoreFailed on overflow), freshly encrypted attachments and the entry
// user / restore / `target` / "ok". With DryRun all of that is prepared and nothing on disk or in
// the manager changes. Otherwise the stored vault file must still be the cached one
// (RestoreFailed), the stored state is preserved (reason backup or snapshot), the document is
// saved under the live keys and the idle auto-lock takes the restored setting. Nothing in the
// vault directory but the attachments' staging files is written before the stored state is
// preserved; the session keeps its document on every failure before the save.
[[nodiscard]] std::expected<void, VaultError> replace_store_from_backup(VaultManager& manager,
                                                                        VaultSession live,
                                                                        VaultSession backup,
                                                                        std::string_view target,
                                                                        RestoreRun run);

// The sanitising of a recovered copy of the primary vault file, in place: empty AI state, no
// shared values, new field revisions, the epoch one higher (RestoreFailed on overflow) and the
// entry user / restore / "external-primary-recovery" / "ok".
[[nodiscard]] std::expected<void, VaultError> reset_ai_state_after_recovery(
    VaultDocument& document);

// A new vault's document from a backup's (consumed): format 14, epoch 1, created now, no
// tombstones, merge points or AI state, an empty audit log whose first entry is
// user / restore / "new-vault-from-backup" / "permissions-reset"; the backup's display name,
// folders, records, settings (with new_fields_ai_enabled off) and unknown members; every field
// with AI access off, nothing shared and a new revision. Its audit key is zero until the new
// vault's keys re-key the log.
[[nodiscard]] std::expected<VaultDocument, VaultError> new_document_from_backup(
    VaultDocument backup);

}  // namespace tamberlyn::vault
