#include "relay/execution/maintenance.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include "common/sandbox.h"
#include "relay/execution/carriers.h"
#include "relay/project/state.h"
#include "relay/tool/run_records.h"
#include "vault/manager/locked_vault.h"

namespace tamberlyn::relay::execution {

namespace {

// The maintenance loop: it owns what a tick needs, never the context, so that releasing the
// context is what ends it.
struct MaintenanceTask : std::enable_shared_from_this<MaintenanceTask> {
  MaintenanceTask(asio::io_context& io, std::shared_ptr<vault::SharedVault> vault,
                  LockCleanup cleanup, std::shared_ptr<ProjectStateTable> project_state,
                  ProjectSweep sweep, std::chrono::milliseconds interval)
      : timer(io), vault(std::move(vault)), cleanup(std::move(cleanup)),
        project_state(std::move(project_state)), sweep(std::move(sweep)), interval(interval) {}

  void arm() {
    // The wait starts after the previous tick ended, so ticks are at least one interval apart.
    timer.expires_after(interval);
    timer.async_wait([self = shared_from_this()](const std::error_code& error) {
      if (error) return;
      tick_relay_maintenance(*self->vault, self->cleanup, *self->project_state, self->sweep);
      self->arm();
    });
  }

  asio::steady_timer timer;
  std::shared_ptr<vault::SharedVault> vault;
  LockCleanup cleanup;
  std::shared_ptr<ProjectStateTable> project_state;
  ProjectSweep sweep;
  std::chrono::milliseconds interval;
};

}  // namespace

void sweep_relay_projects(tool::ProjectState& state, vault::VaultManager& manager) {
  project::sweep_project_runs(state, manager);
}

void tick_relay_maintenance(vault::SharedVault& vault, const LockCleanup& lock_cleanup,
                            ProjectStateTable& project_state, const ProjectSweep& sweep) {
  auto locked = vault::LockedVault::lock(vault, lock_cleanup);
  if (!locked) return;
  if (auto state = project_state.lock()) {
    if (sweep) sweep(**state, **locked);
  }
}

std::expected<std::shared_ptr<RelayContext>, std::string> start_execution_runtime(
    std::shared_ptr<vault::SharedVault> vault, LockCleanup lock_cleanup,
    ApprovalNotifier notify_approval, RuntimeOptions options) {
  auto context = std::make_shared<RelayContext>();
  auto runtime = ExecutionRuntime::start();
  if (!runtime) return std::unexpected(std::move(runtime).error());
  context->vault = std::move(vault);
  context->lock_cleanup = std::move(lock_cleanup);
  context->notify_approval = std::move(notify_approval);
  context->runtime = std::move(*runtime);
  if (context->vault) {
    auto task = std::make_shared<MaintenanceTask>(
        context->runtime->io(), context->vault, context->lock_cleanup, context->project_state,
        std::move(options.sweep), options.maintenance_interval);
    asio::post(context->runtime->io(), [task] { task->arm(); });
  }
  return context;
}

void recover_runs_of_earlier_start(const std::filesystem::path& runtime_dir) {
  const std::filesystem::path folder = runtime_dir / tool::kRunRecordFolder;
  (void)tool::recover_run_records(folder);
  tool::set_run_record_folder(folder);
  // Out of sight of every program run for an assistant: the data folder (the vault, the
  // broker's record and socket, these records) and every run's carrier folder.
  std::vector<std::filesystem::path> hidden{runtime_dir.parent_path()};
  if (auto carriers = carrier_folder(secret_temp_root(std::getenv("XDG_RUNTIME_DIR")))) {
    hidden.push_back(*carriers);
  }
  sandbox::set_private_folders(std::move(hidden));
}

}  // namespace tamberlyn::relay::execution
