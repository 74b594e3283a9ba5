// The listings of the vault screens and the access-record tab (list_audit, list_records,
// list_folders) and add_data, which stores one text value as a new standalone record.
//
// The listings only read the vault and record no activity, so looking at the window never keeps
// the vault from locking itself. No secret value leaves through them: field values are masked
// and only a text value that the user shared with AI travels; the audit listing carries no MAC.
//
// The *_json functions are the bodies: they require the vault mutex held by the caller (the
// command frame holds it). The command functions run them inside the frame.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "app/core/app_handle.h"
#include "common/bytes.h"
#include "common/json.h"
#include "common/uuid.h"
#include "vault/model/error.h"

namespace tamberlyn::vault {
struct VaultManager;
}

namespace tamberlyn::commands {

struct AppState;

// The gate (no activity recorded), then the queued relay entries flushed into the log (a failed
// flush keeps them queued and is not reported; one that closed the session answers Locked),
// then one object per held event, oldest first: sequence, timestamp_ms, actor, action,
// target_handle, result.
[[nodiscard]] std::expected<SecretString, vault::VaultError> list_audit_json(
    vault::VaultManager& manager);

// The masked record views as the page reads them (vault/manager/record_views.h).
[[nodiscard]] std::expected<SecretString, vault::VaultError> list_records_json(
    vault::VaultManager& manager);

// The gate (no activity recorded), then one {id, name} per folder in document order.
[[nodiscard]] std::expected<SecretString, vault::VaultError> list_folders_json(
    vault::VaultManager& manager);

[[nodiscard]] std::expected<SecretString, std::string> list_audit(const AppHandle& app,
                                                                  AppState& state);
[[nodiscard]] std::expected<SecretString, std::string> list_records(const AppHandle& app,
                                                                    AppState& state);
[[nodiscard]] std::expected<SecretString, std::string> list_folders(const AppHandle& app,
                                                                    AppState& state);

// add_data: `field` read as a FieldInput (a malformed one is the argument error of the command,
// before the frame), built into a text field, then inside the frame the access check (activity
// recorded) and store_field_as_new_record into `folder`. Answers the new record's id as a JSON
// string. The input's value is wiped on every path.
[[nodiscard]] std::expected<SecretString, std::string> add_data(const AppHandle& app,
                                                                AppState& state,
                                                                const json::Value& field,
                                                                std::optional<Uuid> folder);

}  // namespace tamberlyn::commands
