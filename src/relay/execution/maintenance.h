// Building the relay's context at start-up, and the maintenance task that runs on its runtime
// every 500 ms: under the vault mutex and then the project state's lock it sweeps the project
// runs, and it runs the lock clean-up when the vault's lock epoch moved meanwhile.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "relay/execution/context.h"

namespace tamberlyn::relay::execution {

inline constexpr std::chrono::milliseconds kMaintenanceInterval{500};

// One sweep of the project state, called under the vault mutex and the project state's lock.
using ProjectSweep = std::function<void(tool::ProjectState&, vault::VaultManager&)>;

// One maintenance step. A poisoned vault mutex makes it do nothing; a poisoned project state
// skips the sweep but the lock epoch is still compared. The clean-up runs after both locks are
// released.
void tick_relay_maintenance(vault::SharedVault& vault, const LockCleanup& lock_cleanup,
                            ProjectStateTable& project_state, const ProjectSweep& sweep);

// The relay's own sweep: stale grants dropped, finished project commands collected.
void sweep_relay_projects(tool::ProjectState& state, vault::VaultManager& manager);

struct RuntimeOptions {
  ProjectSweep sweep = sweep_relay_projects;  // empty: no sweep
  std::chrono::milliseconds maintenance_interval = kMaintenanceInterval;
};

// At start-up, before the relay starts, with the vault's lock held (no other live process uses
// this runtime directory): ends what runs of an earlier, killed start left (their processes and
// carrier folders), then keeps a record of this start's runs there. Names the data folder (the
// runtime directory's parent) and the carrier folder as private to every sandboxed program.
void recover_runs_of_earlier_start(const std::filesystem::path& runtime_dir);

// Builds the runtime (two workers and the blocking pool), starts the maintenance task on it and
// returns the context with empty tables, four free execution slots and the two callbacks. An
// error when the runtime cannot be started.
[[nodiscard]] std::expected<std::shared_ptr<RelayContext>, std::string> start_execution_runtime(
    std::shared_ptr<vault::SharedVault> vault, LockCleanup lock_cleanup,
    ApprovalNotifier notify_approval, RuntimeOptions options = {});

}  // namespace tamberlyn::relay::execution
