// One change of the vault document whose refusal is itself recorded: the change runs on a staged
// copy and appends its own success entry; when it refuses (or that entry cannot be appended) the
// copy is dropped and the refusal is audited user / denied / `failure_target` / "failed" on a
// fresh copy. A successful change passes the document checks and is saved; a failed save is not
// audited and leaves the session's document as it was.
//
// Requires the vault mutex held by the caller, which has run the frame's access check.
#pragma once

#include <expected>
#include <string_view>
#include <type_traits>
#include <utility>

#include "records/staged_save.h"
#include "vault/manager/manager.h"
#include "vault/model/document.h"
#include "vault/model/error.h"

namespace tamberlyn::records {

template <class Change>
auto run_audited_change(vault::VaultManager& manager, std::string_view failure_target,
                        Change&& change) -> std::invoke_result_t<Change&, vault::VaultDocument&> {
  using Result = std::invoke_result_t<Change&, vault::VaultDocument&>;
  auto working = vault::begin_staged_change(manager);
  if (!working) return std::unexpected(std::move(working).error());
  vault::VaultSessionRelease release(*working);
  Result result = change(working->document);
  if (!result) {
    vault::release_vault_session(*working);
    return std::unexpected(audit_refusal(manager, failure_target, std::move(result).error()));
  }
  if (auto saved = save_checked(manager, std::move(*working)); !saved) {
    return std::unexpected(std::move(saved).error());
  }
  return result;
}

// The same without any audit entry, for a change that is saved silently.
template <class Change>
auto run_silent_change(vault::VaultManager& manager, Change&& change)
    -> std::invoke_result_t<Change&, vault::VaultDocument&> {
  auto working = vault::begin_staged_change(manager);
  if (!working) return std::unexpected(std::move(working).error());
  vault::VaultSessionRelease release(*working);
  auto result = change(working->document);
  if (!result) return result;
  if (auto saved = save_checked(manager, std::move(*working)); !saved) {
    return std::unexpected(std::move(saved).error());
  }
  return result;
}

}  // namespace tamberlyn::records
