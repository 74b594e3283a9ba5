// The relay's answer to the two project commands of the execution channel: `projects` (the
// folders granted to this connection in this vault session) and `project` (one list, read,
// write, edit, run, result or stop in one granted folder). Changing requests (write, edit, run)
// are remembered by request id, so a retried request gets the first answer instead of running
// twice.
//
// Thread-safe: the vault mutex and then the project state's lock are held for the whole
// request, file work and command start included; the lock clean-up runs after both are
// released.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "broker/receipt.h"
#include "broker/request.h"
#include "common/bytes.h"
#include "common/poison_mutex.h"
#include "common/time.h"
#include "relay/tool/project_runs.h"
#include "vault/manager/locked_vault.h"
#include "vault/manager/manager.h"

namespace tamberlyn::relay::project {

inline constexpr std::string_view kProjectPlatform = "linux";
inline constexpr std::string_view kProjectShell = "/bin/sh";
inline constexpr std::size_t kProjectReadPage = 8'192;
inline constexpr std::size_t kProjectListPage = 16;
inline constexpr std::size_t kProjectPartLimit = 8'192;
inline constexpr std::size_t kMaxProjectCommands = 4;

inline constexpr std::string_view kProjectAccessOff =
    "Project access is off. Ask the user to allow this connection and folder in Tamberlyn "
    "Settings > AI > Projects";
inline constexpr std::string_view kInvalidProjectRequest = "Invalid project request";
inline constexpr std::string_view kRequestIdReused = "request_id was already used with different input";
inline constexpr std::string_view kHistoryFull =
    "Project request history is full. Revoke and allow the project again before starting new "
    "work";
inline constexpr std::string_view kCouldNotList = "Could not list this folder";
inline constexpr std::string_view kCouldNotInspectEntry = "Could not inspect a file";
inline constexpr std::string_view kReadChanged = "File changed. Read again from offset 0 before editing";
inline constexpr std::string_view kBadOffset = "Use a byte offset returned by the previous read";
inline constexpr std::string_view kEditingOff = "File editing is not allowed for this project";
inline constexpr std::string_view kWriteTooLarge =
    "Write accepts at most 8192 UTF-8 bytes; use edit for an existing larger file";
inline constexpr std::string_view kWriteChanged = "File changed or already exists. Read it before writing";
inline constexpr std::string_view kEditParts = "Use one nonempty match and at most 8192 UTF-8 bytes per edit part";
inline constexpr std::string_view kEditChanged = "File changed. Read it again before editing";
inline constexpr std::string_view kEditMatch = "old_text must match exactly once";
inline constexpr std::string_view kEditTooLarge = "Edited file would exceed 1 MiB";
inline constexpr std::string_view kRunOff = "Command execution is not allowed for this project";
inline constexpr std::string_view kTooManyCommands = "Four project commands are already running";
inline constexpr std::string_view kRunBounds = "Use an absolute executable path and bounded arguments";
inline constexpr std::string_view kRunCwd = "The working directory must be a project folder";
inline constexpr std::string_view kResultUnavailable = "Result is unavailable for this project session";

using ProjectStateLock = PoisonMutex<tool::ProjectState>;

struct ProjectRequestScope {
  vault::SharedVault& vault;
  // Called with the new lock epoch, with no lock held; may be empty.
  vault::FinishVaultLock lock_cleanup;
  ProjectStateLock& project_state;
  const MonotonicClock& clock = system_monotonic_clock();
};

// Answers a `projects` or `project` command of a connection the dispatcher authorised: OK with
// `project` holding the answer, DENIED with an English sentence for a refusal, or the receipt of
// UNAVAILABLE (a poisoned lock), EXPIRED (the deadline reached before or after the work) or
// DENIED (another lock epoch, a connection that does not verify). Any other command: INVALID_REQUEST.
[[nodiscard]] broker::ExecutionReceipt handle_project_request(
    const ProjectRequestScope& scope, const broker::ExecutionRequest& request,
    const Digest32& token_digest, const std::optional<MonoTime>& deadline);

}  // namespace tamberlyn::relay::project
